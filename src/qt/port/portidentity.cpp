/*
 * Turns a port name into the device path it opens, and into a key that links and their target
 * share. It decides whether a name is the system console by comparing keys against the console
 * list, read from /proc and /sys unless a test has set its own list. refusal puts these together
 * into the one sentence the technician is shown.
 */
#include "qt/port/portidentity.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <mutex>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <sys/types.h>
#endif

#include "serial/printable.h"

namespace quorvel::portidentity {

namespace {

// Guards the test list, since consoleDevices may be called from several threads.
std::mutex g_overrideMutex;
// When set, consoleDevices returns it as it stands and reads nothing from the system.
std::optional<QStringList> g_consoleOverride;

// Control characters in a name are escaped before it goes into a message.
QString shown(const QString &name)
{
    return QString::fromStdString(escapeControls(name.toStdString()));
}

#ifdef Q_OS_UNIX
QString readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most 64 KiB is read; a file that does not open gives "", and so no console names.
    return QString::fromLocal8Bit(file.read(64 * 1024));
}
#endif

} // namespace

QString numberedPort(const QString &name)
{
#ifdef Q_OS_WIN
    bool numeric = false;
    name.toInt(&numeric);
    if (numeric)
        return QStringLiteral("COM") + name;
#endif
    return name;
}

QString systemLocation(const QString &name)
{
    const QString n = name.trimmed();
#ifdef Q_OS_WIN
    return numberedPort(n);
#else
    // An empty name stays empty, so refusal returns "" for it.
    if (n.isEmpty() || n.startsWith(QLatin1Char('/')))
        return n;
    return QStringLiteral("/dev/") + n;
#endif
}

QString deviceKey(const QString &name)
{
    const QString location = systemLocation(name);
#ifdef Q_OS_UNIX
    struct stat st;
    // stat follows links: /dev/serial/by-id/x and its target /dev/ttyUSB0 both give "device:c:"
    // followed by the same device number.
    if (::stat(QFile::encodeName(location).constData(), &st) == 0 &&
        (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)))
        return QStringLiteral("device:%1:%2")
            .arg(S_ISCHR(st.st_mode) ? QLatin1Char('c') : QLatin1Char('b'))
            .arg(static_cast<qulonglong>(st.st_rdev));
#endif
    const QString canonical = QFileInfo(location).canonicalFilePath();
#ifdef Q_OS_WIN
    // Upper case makes "com3" and "COM3" the same key.
    return (canonical.isEmpty() ? location : canonical).toUpper();
#else
    return canonical.isEmpty() ? location : canonical;
#endif
}

QStringList consolePorts(const QString &cmdline)
{
    QStringList out;
    // console= must begin the line or follow whitespace, and the name stops at a comma:
    // "console=ttyS0,115200 console=tty0" gives ttyS0 and tty0.
    static const QRegularExpression entry(QStringLiteral("(?:^|\\s)console=([^,\\s]+)"));
    auto it = entry.globalMatch(cmdline);
    while (it.hasNext())
        out << it.next().captured(1);
    return out;
}

QStringList consoleDevices()
{
    {
        std::lock_guard lock(g_overrideMutex);
        if (g_consoleOverride)
            return *g_consoleOverride;
    }
    QStringList out;
#ifdef Q_OS_UNIX
    out << QStringLiteral("/dev/console");
    QStringList names = consolePorts(readSmallFile(QStringLiteral("/proc/cmdline")));
    names << readSmallFile(QStringLiteral("/sys/class/tty/console/active"))
                 .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // Names with a slash are skipped, so only bare names get /dev/ put in front of them.
    for (const QString &n : names)
        if (!n.contains(QLatin1Char('/')))
            out << QStringLiteral("/dev/") + n;
    out.removeDuplicates();
#endif
    return out;
}

bool isConsole(const QString &name)
{
    const QString key = deviceKey(name);
    const QString location = systemLocation(name);
    for (const QString &console : consoleDevices())
        if (deviceKey(console) == key || console == location)
            return true;
    return false;
}

void setConsoleDevicesForTests(std::optional<QStringList> paths)
{
    std::lock_guard lock(g_overrideMutex);
    g_consoleOverride = std::move(paths);
}

QString refusal(const QString &name)
{
    const QString location = systemLocation(name);
    if (location.isEmpty())
        return {};
    if (isConsole(name))
        return QStringLiteral("A porta %1 é o console do sistema: abri-la mudaria a configuração "
                              "do console; escolha outra porta")
            .arg(shown(name));
#ifdef Q_OS_UNIX
    struct stat st;
    // A name that does not exist, or a character device, is left for open to find out.
    if (::stat(QFile::encodeName(location).constData(), &st) != 0 || S_ISCHR(st.st_mode))
        return {};
    QString kind = QStringLiteral("não é um dispositivo");
    if (S_ISREG(st.st_mode))
        kind = QStringLiteral("é um arquivo comum");
    else if (S_ISFIFO(st.st_mode))
        kind = QStringLiteral("é um FIFO");
    else if (S_ISDIR(st.st_mode))
        kind = QStringLiteral("é uma pasta");
    else if (S_ISSOCK(st.st_mode))
        kind = QStringLiteral("é um socket");
    else if (S_ISBLK(st.st_mode))
        kind = QStringLiteral("é um dispositivo de bloco");
    return QStringLiteral("%1 não é uma porta serial (%2)").arg(shown(name), kind);
#else
    return {};
#endif
}

} // namespace quorvel::portidentity
