// The port names a provisioning station watches: those matching shell-style patterns, expanded
// here without a shell ('/dev/ttyUSB*', 'ttyACM?', '/dev/serial/by-id/*'), or the system's USB
// serial adapters, never the machine's own serial ports. Nothing is opened to list them.
#pragma once

#include <QList>
#include <QSerialPortInfo>
#include <QString>
#include <QStringList>

#include <chrono>
#include <map>

namespace quorvel::ctl {

class PortWatch
{
public:
    // No patterns: the system's USB serial adapters.
    explicit PortWatch(QStringList patterns);

    // The ports there now, each with its device identity (the same for every name of one device,
    // another once the device was unplugged and a new one took the name).
    std::map<QString, QString> scan();

    // What is watched, as a message says it after "esperando unidades": "nos adaptadores USB do
    // sistema", "em /dev/ttyUSB*".
    QString describe() const;

private:
    QList<QSerialPortInfo> systemPorts();

    QStringList m_patterns;
    QList<QSerialPortInfo> m_system;
    long long m_devChanged = -1; // /dev's modification time, in nanoseconds
    std::chrono::steady_clock::time_point m_readAgainUntil;
};

// The existing paths a pattern with a folder matches, sorted; a pattern without wildcards gives
// itself when it exists.
QStringList expandPattern(const QString &pattern);

} // namespace quorvel::ctl
