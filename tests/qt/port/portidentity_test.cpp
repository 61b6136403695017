// What a port name may open, with the real QSerialPort: the console never, things that are no
// serial port with a reason that says so, one device under two names recognised as one. Every
// device here is the test's own (a simulator's pseudo-terminal, nodes in a temporary folder).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "ptytracker.h"
#include "qt/port/portidentity.h"
#include "qt/port/qtport.h"

using namespace quorvel;
using quorvel::sim::PtyTracker;
using quorvel::sim::SimTracker;

namespace {

// Restores the machine's own console list when a test that named its own ends.
struct OwnConsoles
{
    explicit OwnConsoles(QStringList paths) { portidentity::setConsoleDevicesForTests(paths); }
    ~OwnConsoles() { portidentity::setConsoleDevicesForTests(std::nullopt); }
};

std::string openError(const QString &name)
{
    QtPort port;
    std::string error;
    EXPECT_FALSE(port.open(name.toStdString(), error)) << name.toStdString();
    EXPECT_FALSE(port.isOpen());
    return error;
}

} // namespace

TEST(PortIdentity, ConsoleNamesOfTheKernelCommandLine)
{
    EXPECT_EQ(portidentity::consolePorts("quiet console=ttyS0,115200n8 console=tty0 root=/dev/vda"),
              (QStringList{"ttyS0", "tty0"}));
    EXPECT_EQ(portidentity::consolePorts("xconsole=ttyS1 quiet"), QStringList());
}

// Looked up without opening anything: /dev/console, and a link to it, are the console.
TEST(PortIdentity, TheSystemConsoleIsKnownUnderAnyName)
{
    QTemporaryDir dir;
    const QString link = dir.filePath("serial-link");
    ASSERT_TRUE(QFile::link("/dev/console", link));
    EXPECT_TRUE(portidentity::isConsole("/dev/console"));
    EXPECT_TRUE(portidentity::isConsole(link));
    EXPECT_TRUE(portidentity::refusal(link).contains("console do sistema"));
    EXPECT_FALSE(portidentity::isConsole(dir.filePath("absent")));
}

TEST(PortIdentity, ConsoleIsRefusedOnEveryOpenUnderEveryName)
{
    PtyTracker unit(SimTracker("KV4820"));
    unit.start();
    const QString pty = QString::fromStdString(unit.devicePath());
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyLINK");
    ASSERT_TRUE(QFile::link(pty, link));
    {
        OwnConsoles consoles({pty});
        for (const QString &name : {pty, link})
            EXPECT_NE(openError(name).find("console do sistema"), std::string::npos);
    }
    QtPort port;
    std::string error;
    EXPECT_TRUE(port.open(pty.toStdString(), error)) << error; // not the console any more
}

TEST(PortIdentity, WhatIsNoSerialPortIsRefusedSayingSo)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("regular");
    QFile(file).open(QIODevice::WriteOnly);
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case
    {
        QString name;
        const char *kind;
    };
    const Case cases[] = {
        {file, "arquivo comum"},
        {fifo, "FIFO"},
        {dir.path(), "pasta"},
    };
    for (const Case &c : cases) {
        const std::string error = openError(c.name);
        EXPECT_NE(error.find("não é uma porta serial"), std::string::npos) << error;
        EXPECT_NE(error.find(c.kind), std::string::npos) << error;
    }
    EXPECT_NE(openError(dir.filePath("absent")).find("não encontrada"), std::string::npos);
}

TEST(PortIdentity, DeviceThatTakesNoLineSettingsIsNoSerialPort)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    QTemporaryDir dir;
    const QString node = dir.filePath("null");
    // The numbers of /dev/null, made in the test's own folder.
    ASSERT_EQ(::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0600, makedev(1, 3)), 0);
    const std::string error = openError(node);
    EXPECT_NE(error.find("não é uma porta serial"), std::string::npos) << error;
    EXPECT_EQ(error.find("No error"), std::string::npos) << error;
}

TEST(PortIdentity, NamesOfOneDeviceShareTheirKey)
{
    PtyTracker a(SimTracker("KV4820")), b(SimTracker("KV4820"));
    a.start();
    b.start();
    QTemporaryDir dir;
    const QString link = dir.filePath("unit-a");
    ASSERT_TRUE(QFile::link(QString::fromStdString(a.devicePath()), link));
    const QString keyA = portidentity::deviceKey(QString::fromStdString(a.devicePath()));
    EXPECT_EQ(portidentity::deviceKey(link), keyA);
    EXPECT_NE(portidentity::deviceKey(QString::fromStdString(b.devicePath())), keyA);
    EXPECT_EQ(portidentity::systemLocation("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(portidentity::systemLocation("/dev/pts/3"), "/dev/pts/3");
}
