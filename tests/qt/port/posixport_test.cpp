// The port's own reader over the terminal interface, on pseudo-terminals whose other end the test
// writes itself or the simulated unit holds: bytes whole and in order however they come, a
// lone byte not kept back, a pulled line reported once, and the reasons an open fails.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "ptytracker.h"
#include "qt/port/portidentity.h"
#include "qt/port/posixport.h"

using namespace quorvel;
using namespace std::chrono_literals;
using quorvel::sim::PtyTracker;
using quorvel::sim::SimTracker;

namespace {

bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = 5s)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The port on one end of a pseudo-terminal of the test's own; what the port hands over is
// gathered as the session gathers it, one readAll for each dataArrived.
struct Line
{
    int master = -1;
    std::string slave;
    PosixPort port;
    std::string received;
    int deliveries = 0;
    int failures = 0;

    Line()
    {
        int slaveFd = -1;
        char name[128] = {};
        EXPECT_EQ(openpty(&master, &slaveFd, name, nullptr, nullptr), 0);
        ::close(slaveFd); // the port opens the slave by name
        slave = name;
        std::string error;
        EXPECT_TRUE(port.open(slave, error)) << error;
        QObject::connect(&port, &PosixPort::dataArrived, [this] {
            ++deliveries;
            received += port.readAll();
        });
        QObject::connect(&port, &PosixPort::failed, [this] { ++failures; });
    }
    ~Line()
    {
        port.close();
        if (master >= 0)
            ::close(master);
    }
    void send(const std::string &bytes) const
    {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
};

std::string openError(const std::string &name)
{
    PosixPort port;
    std::string error;
    EXPECT_FALSE(port.open(name, error)) << name;
    EXPECT_FALSE(port.isOpen());
    return error;
}

} // namespace

// However the bytes come (a line at once, a byte at a time as at 9600 baud, CR and LF apart,
// lines back to back), they are handed over whole and in order, and not once a byte.
TEST(PosixPortLine, BytesComeWholeInOrderAndInBatches)
{
    Line line;
    std::string sent;
    const std::string report = "RES;STT;0;1;-23.550520;-46.633309;12;180;1;0\r\n";
    line.send(report);
    sent += report;
    for (char c : report) {
        line.send(std::string(1, c));
        ::usleep(1000);
    }
    sent += report;
    line.send("RES;123;03;04;01;1.03\r");
    ::usleep(1000);
    line.send("\n");
    sent += "RES;123;03;04;01;1.03\r\n";
    std::string many;
    for (int i = 0; i < 50; ++i)
        many += "$PST;" + std::to_string(i) + "\r\n";
    line.send(many);
    sent += many;
    ASSERT_TRUE(waitUntil([&] { return line.received.size() >= sent.size(); })) << line.received;
    EXPECT_EQ(line.received, sent);
    EXPECT_LT(line.deliveries, static_cast<int>(sent.size() / 8));
    EXPECT_EQ(line.failures, 0);

    // A command is on the line when write returns, with no event loop run.
    ASSERT_TRUE(line.port.write("AT^CMD;;03;01\r"));
    char buf[64] = {};
    const ssize_t got = ::read(line.master, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, got > 0 ? static_cast<std::size_t>(got) : 0), "AT^CMD;;03;01\r");
}

// A discard before a command hands over what came first, as the system port does when asked
// whether anything waits: a report that came whole while the event loop was busy (an overdue poll
// tick) is handled, not dropped with the rest. Only what nobody took is the discard's.
TEST(PosixPortLine, ADiscardHandsOverWhatCameBeforeIt)
{
    Line line;
    line.send("RES;STT;5001;FFFFBF\r\nRES;ST");
    // No event loop runs meanwhile: the reader takes the bytes in, the port's thread hears
    // nothing of them yet.
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(line.deliveries, 0);
    EXPECT_EQ(line.port.discardInput(), "");
    EXPECT_EQ(line.received, "RES;STT;5001;FFFFBF\r\nRES;ST");

    // With nobody reading on dataArrived, the discard takes the bytes itself, in order.
    QObject::disconnect(&line.port, &PosixPort::dataArrived, nullptr, nullptr);
    line.send("T;5001\r\nRES;");
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(line.port.discardInput(), "T;5001\r\nRES;");
    EXPECT_EQ(line.failures, 0);
}

// A byte with no line end after it is not kept back for one; nor is a stream that never ends a
// line kept back until it stops.
TEST(PosixPortLine, WhatEndsNoLineIsHandedOverAnyway)
{
    Line line;
    line.send("X");
    ASSERT_TRUE(waitUntil([&] { return !line.received.empty(); }));
    EXPECT_EQ(line.received, "X");

    std::atomic<bool> stop{false};
    std::atomic<int> written{0};
    std::thread writer([&] {
        // A byte a millisecond, for at most ten seconds: far longer than any batch waits.
        for (int i = 0; i < 10000 && !stop; ++i) {
            if (::write(line.master, "A", 1) == 1)
                ++written;
            ::usleep(1000);
        }
    });
    const bool handedOver = waitUntil([&] { return line.received.size() > 1; }, 10s);
    const bool whileStreaming = !stop && written < 10000;
    stop = true;
    writer.join();
    EXPECT_TRUE(handedOver);
    EXPECT_TRUE(whileStreaming);
    ASSERT_TRUE(waitUntil([&] { return line.received.size() == 1 + std::size_t(written); }));
    EXPECT_EQ(line.received, "X" + std::string(std::size_t(written), 'A'));
}

// The other end going away is said once, after the bytes that came before it; so is the
// simulated unit's pulled cable.
TEST(PosixPortLine, APulledLineIsReportedOnceAfterItsLastBytes)
{
    {
        Line line;
        line.send("RES;STT;9\r\nRES;ST");
        ::usleep(5000);
        ::close(std::exchange(line.master, -1));
        ASSERT_TRUE(waitUntil([&] { return line.failures > 0; }));
        EXPECT_EQ(line.received, "RES;STT;9\r\nRES;ST");
        waitUntil([] { return false; }, 300ms);
        EXPECT_EQ(line.failures, 1);
        line.port.write("AT^CMD;;03;01\r"); // fails on the line, and says nothing new
        waitUntil([] { return false; }, 100ms);
        EXPECT_EQ(line.failures, 1);
    }
    PtyTracker::Options options;
    options.unplugAfter = 1;
    options.replugDelay = 1h;
    PtyTracker unit(SimTracker("KV4820"), options);
    unit.start();
    PosixPort port;
    std::string error, received;
    int failures = 0;
    ASSERT_TRUE(port.open(unit.devicePath(), error)) << error;
    QObject::connect(&port, &PosixPort::dataArrived, [&] { received += port.readAll(); });
    QObject::connect(&port, &PosixPort::failed, [&] { ++failures; });
    ASSERT_TRUE(port.write("AT^$PSTRdy\r"));
    ASSERT_TRUE(waitUntil([&] { return failures > 0; }));
    EXPECT_EQ(received, "$PST;Rdy\r\n"); // the answer still came through
    waitUntil([] { return false; }, 300ms);
    EXPECT_EQ(failures, 1);
    port.close();
    EXPECT_FALSE(port.isOpen());
}

TEST(PosixPortOpen, RefusalsSayWhy)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath("regular").toStdString();
    QFile(QString::fromStdString(file)).open(QIODevice::WriteOnly);
    struct Case
    {
        std::string name;
        const char *says;
    };
    const Case cases[] = {
        {dir.filePath("absent").toStdString(), "não encontrada"},
        {"ttyQuorvelAbsent", "não encontrada"},
        {file, "não é uma porta serial"},
        {"/dev/null", "/dev/null não é uma porta serial"},
    };
    for (const Case &c : cases) {
        const std::string error = openError(c.name);
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
}

// Held by another program on Qt's serial port, or by another port of ours, the line is busy; once
// let go it opens again.
TEST(PosixPortOpen, AHeldPortIsBusyUntilLetGo)
{
    PtyTracker unit(SimTracker("KV4820"));
    unit.start();
    const std::string path = unit.devicePath();
    {
        QSerialPort other(QString::fromStdString(path));
        ASSERT_TRUE(other.open(QIODevice::ReadWrite)) << other.errorString().toStdString();
        EXPECT_NE(openError(path).find("em uso por outro programa"), std::string::npos);
    }
    PosixPort first;
    std::string error;
    ASSERT_TRUE(first.open(path, error)) << error;
    EXPECT_NE(openError(path).find("em uso por outro programa"), std::string::npos);
    QSerialPort other(QString::fromStdString(path));
    EXPECT_FALSE(other.open(QIODevice::ReadWrite));
    first.close();
    ASSERT_TRUE(first.open(path, error)) << error;

    // The console keeps its settings whatever opens it.
    portidentity::setConsoleDevicesForTests(QStringList{QString::fromStdString(path)});
    first.close();
    EXPECT_NE(openError(path).find("console do sistema"), std::string::npos);
    portidentity::setConsoleDevicesForTests(std::nullopt);
}
