// The real QSerialPort on a pseudo-terminal whose other end the test writes itself.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <string>

#include "qt/port/qtport.h"

using namespace quorvel;

// A discard reads what the system holds. When the event loop had already seen those bytes
// waiting, the port's notifier used to find nothing left and report a read error: the line
// was taken for lost in the middle of a write.
TEST(QtPortLine, ADiscardOfWaitingBytesIsNoLostLine)
{
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave); // the port opens the slave by name
    QtPort port;
    std::string error;
    ASSERT_TRUE(port.open(name, error)) << error;
    int failures = 0;
    QObject::connect(&port, &QtPort::failed, [&failures] { ++failures; });

    std::string dropped;
    for (int i = 0; i < 40; ++i) {
        const std::string line = "RES;STT;" + std::to_string(i) + "\r\n";
        ASSERT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        ::usleep(2000); // the bytes reach the slave before the loop looks
        // The discard runs from a timer, as the poll tick's does, in the same turn of the loop
        // that sees the bytes.
        QTimer::singleShot(0, [&port, &dropped] { dropped += port.discardInput(); });
        QElapsedTimer turn;
        turn.start();
        while (turn.elapsed() < 20)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        dropped += port.readAll();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(port.isOpen());
    EXPECT_NE(dropped.find("RES;STT;39\r\n"), std::string::npos); // every byte still read
    port.close();
    ::close(master);
}

// A command is on the line when write returns, not when the event loop next runs: the session
// blocks in its pauses, and two commands used to leave together, one pause late.
TEST(QtPortLine, AWriteLeavesWithoutTheEventLoop)
{
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    QtPort port;
    std::string error;
    ASSERT_TRUE(port.open(name, error)) << error;

    ASSERT_TRUE(port.write("AT^CMD;;03;01\r"));
    ::usleep(20000); // no event loop runs meanwhile
    char buf[64] = {};
    const int flags = ::fcntl(master, F_GETFL);
    ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
    const ssize_t got = ::read(master, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, got > 0 ? static_cast<std::size_t>(got) : 0), "AT^CMD;;03;01\r");
    port.close();
    ::close(master);
}
