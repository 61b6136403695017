// What a port name leads to on this machine: the device it opens, whether that device is the
// system's console or no serial device at all, and an identity that every name of one device
// shares (a link and its target), found without opening anything.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel::portidentity {

// On Windows a bare number names a COM port: "3" is COM3. Any other name, and every name
// elsewhere, stays as it is.
QString numberedPort(const QString &name);

// The device a port name opens: "3" is COM3 on Windows, "ttyUSB0" is /dev/ttyUSB0 elsewhere; a
// full path is taken as it is.
QString systemLocation(const QString &name);

// The same for every name of one device: its device numbers for a device node, else the path
// with links resolved, else the location itself.
QString deviceKey(const QString &name);

// Console names in a kernel command line ("console=ttyS0,115200" gives "ttyS0").
QStringList consolePorts(const QString &cmdline);

// The devices the system uses as its console: /dev/console, the kernel command line's console=
// entries and the consoles the kernel reports active.
QStringList consoleDevices();
bool isConsole(const QString &name);

// Tests name consoles of their own (a pseudo-terminal of theirs), never the machine's.
void setConsoleDevicesForTests(std::optional<QStringList> paths);

// Why the name must not be opened as a serial port: it is the console, or it exists and is no
// device at all (a regular file, a FIFO, a folder). "" when it may be tried; a device that is no
// serial port (/dev/null) is found out when it is opened.
QString refusal(const QString &name);

} // namespace quorvel::portidentity
