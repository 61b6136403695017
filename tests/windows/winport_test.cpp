// The Windows port on a line: a pseudo-terminal linked into Wine's prefix as COM<QUORVEL_PORT_COM>,
// whose far end is line_test.py's "winport" case. The far end takes one command a line:
// "echo:<hex>" sends those bytes back paced as at 9600 baud (a byte a millisecond), "lone" sends
// one byte and no line end, "pull" hangs the line up (and plugs a new one in).
#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "qt/port/winport.h"

using quorvel::WinPort;

namespace {

class WinPortLine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char *com = std::getenv("QUORVEL_PORT_COM");
        if (!com || !*com)
            GTEST_SKIP() << "no line: line_test.py winport names one in QUORVEL_PORT_COM";
        m_com = com;
        std::string error;
        ASSERT_TRUE(m_port.open(m_com, error)) << error;
        QObject::connect(&m_port, &WinPort::dataArrived, [this] {
            ++m_arrivals;
            m_received += m_port.readAll();
        });
        QObject::connect(&m_port, &WinPort::failed, [this] { ++m_failures; });
    }

    // Runs the event loop until done() or 20 s; what it found.
    bool runUntil(const std::function<bool()> &done)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return done();
    }

    void runFor(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }

    static std::string hex(const std::string &bytes)
    {
        static const char digits[] = "0123456789ABCDEF";
        std::string out;
        for (const unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }

    int m_argc = 0;
    QCoreApplication m_app{m_argc, nullptr};
    std::string m_com;
    WinPort m_port;
    std::string m_received;
    int m_arrivals = 0;
    int m_failures = 0;
};

} // namespace

// Three reports' worth of lines, a byte a millisecond: every byte, in order, and a handful of
// wake-ups for them where a reader of each byte as it comes wakes hundreds of times.
TEST_F(WinPortLine, BurstsArriveWholeAndInOrder)
{
    std::string sent;
    for (int i = 0; i < 3; ++i) {
        sent += "RES;STT;" + std::to_string(i) + ";";
        for (int b = 0; b < 140; ++b)
            sent +=
                static_cast<char>(b % 2 ? 0x80 + b % 100 : 'A' + b % 26); // every byte value class
        sent += "\r\n";
    }
    ASSERT_TRUE(m_port.write("echo:" + hex(sent) + "\n"));
    EXPECT_TRUE(runUntil([&] { return m_received.size() >= sent.size(); }))
        << m_received.size() << " of " << sent.size() << " bytes";
    EXPECT_EQ(m_received, sent);
    EXPECT_LT(m_arrivals, static_cast<int>(sent.size()) / 10);
    EXPECT_EQ(m_failures, 0);
}

TEST_F(WinPortLine, ALoneByteWithNoLineEndArrives)
{
    ASSERT_TRUE(m_port.write("lone\n"));
    EXPECT_TRUE(runUntil([&] { return !m_received.empty(); }));
    EXPECT_EQ(m_received, "X");
}

// Said once, from the event loop, however many reads and writes then fail.
TEST_F(WinPortLine, APulledLineIsReportedOnce)
{
    ASSERT_TRUE(m_port.write("pull\n"));
    EXPECT_TRUE(runUntil([&] { return m_failures > 0; }));
    // Nothing goes out; the write is not refused, the loss is said once through failed().
    EXPECT_TRUE(m_port.write("AT^CMD;;03;01\r"));
    runFor(500);
    EXPECT_EQ(m_failures, 1);
    EXPECT_TRUE(m_port.isOpen()); // closing is the session's decision
    m_port.close();
    EXPECT_FALSE(m_port.isOpen());
}
