// What Quorvel does differently on Windows: ports named by number and opened as COM devices, the
// traffic log in the system's code page, profiles with CR LF line ends.
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <windows.h>

#include "qt/process/processsetup.h"
#include "qt/profile/profile.h"
#include "qt/port/qtport.h"
#include "qt/port/winport.h"
#include "serial/trafficlog.h"

using quorvel::QtPort;

namespace {

struct PortName
{
    const char *typed;
    const char *opened;
};

class PortNames : public ::testing::TestWithParam<PortName>
{
};

std::string readBytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace

TEST_P(PortNames, OpenTheComDevice)
{
    EXPECT_EQ(QtPort::systemName(GetParam().typed).toStdString(), GetParam().opened);
}

// QSerialPort opens a name that starts with "COM" as "\\.\COMn", which COM10 and above need.
INSTANTIATE_TEST_SUITE_P(
    Windows, PortNames,
    ::testing::Values(PortName{"3", "COM3"}, PortName{" 7 ", "COM7"}, PortName{"10", "COM10"},
                      PortName{"COM4", "COM4"}, PortName{"com12", "COM12"},
                      PortName{"\\\\.\\COM11", "\\\\.\\COM11"}, PortName{"COMX", "COMX"}),
    [](const auto &info) { return "row" + std::to_string(info.index); });

template <typename P> class WindowsPort : public ::testing::Test
{
};
using PortKinds = ::testing::Types<QtPort, quorvel::WinPort>;
TYPED_TEST_SUITE(WindowsPort, PortKinds);

TYPED_TEST(WindowsPort, MissingPortIsNamedAsTheTechnicianTypedIt)
{
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    for (const char *name : {"250", "COM251"}) {
        TypeParam port;
        std::string error;
        EXPECT_FALSE(port.open(name, error));
        EXPECT_EQ(error, std::string("Porta ") + name + " não encontrada");
        EXPECT_FALSE(port.isOpen());
    }
}

TEST(WinPortName, OpensTheComDeviceByItsFullPath)
{
    EXPECT_EQ(quorvel::WinPort::devicePath("3").toStdString(), "\\\\.\\COM3");
    EXPECT_EQ(quorvel::WinPort::devicePath("com12").toStdString(), "\\\\.\\COM12");
    EXPECT_EQ(quorvel::WinPort::devicePath("\\\\.\\COM11").toStdString(), "\\\\.\\COM11");
}

TEST(WindowsFiles, TrafficLogIsInTheSystemCodePage)
{
    if (GetACP() != 1252)
        GTEST_SKIP() << "checked for code page 1252; this system's is " << GetACP();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path folder = dir.path().toStdWString();
    quorvel::TrafficLog log({folder});
    // UTF-8 in: "Não" and a received byte 0xB0 read as Latin-1 ("°").
    ASSERT_TRUE(log.write({2024, 1, 31, 9, 0, 0, 0}, "09:00:00 N\xC3\xA3o; 25\xC2\xB0"));
    EXPECT_EQ(readBytes(folder / "quorvel_20240131.txt"), "09:00:00 N\xE3o; 25\xB0\r\n");
}

TEST(WindowsFiles, ProfileHasCrLfLinesAndLoadsBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("perfil.json"));
    quorvel::profile::Profile profile;
    profile.model = "KV4820";
    profile.reportMap = "FFFFFF";
    profile.small = {"BCK_VOLT"};
    profile.pids = {"0C"};
    ASSERT_EQ(quorvel::profile::saveProfile(profile, path), QString());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("{\r\n  \"model\": \"KV4820\",\r\n")) << bytes.constData();
    EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n"));

    const auto loaded = quorvel::profile::loadProfile(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
    EXPECT_EQ(loaded.profile, profile);
}

// Threads that matched a regular expression end without crashing: with Qt's JIT on, the first
// such thread to end took the process down (the PostgreSQL driver matches the server's version on
// quorvelctl's unit threads). Each test is a process of its own, so nothing compiled a pattern
// before this one could turn the JIT off.
TEST(WindowsThreads, ThreadsThatMatchedARegularExpressionEnd)
{
    quorvel::prepareQtProcess();
    std::atomic<int> matched = 0;
    for (int round = 0; round < 20; ++round) {
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&matched] {
                const QRegularExpression version(QStringLiteral("(\\d+)(?:\\.(\\d+))?"));
                if (version.match(QStringLiteral("PostgreSQL 15.3")).captured(1) == "15")
                    ++matched;
            });
        for (std::thread &t : threads)
            t.join();
    }
    EXPECT_EQ(matched, 80);
}
