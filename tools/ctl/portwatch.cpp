#include "portwatch.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include "qt/port/portidentity.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace quorvel::ctl {

namespace {

constexpr Qt::CaseSensitivity NameCase =
#ifdef Q_OS_WIN
    Qt::CaseInsensitive;
#else
    Qt::CaseSensitive;
#endif

bool hasWildcard(const QString &s)
{
    return s.contains(QLatin1Char('*')) || s.contains(QLatin1Char('?')) ||
           s.contains(QLatin1Char('['));
}

bool hasFolder(const QString &pattern)
{
    return pattern.contains(QLatin1Char('/')) || pattern.contains(QLatin1Char('\\'));
}

// The name the session opens: COM3 on Windows, the device's path elsewhere.
QString openName(const QSerialPortInfo &info)
{
#ifdef Q_OS_WIN
    return info.portName();
#else
    return info.systemLocation();
#endif
}

QRegularExpression wildcard(const QString &pattern)
{
    return QRegularExpression::fromWildcard(pattern, NameCase);
}

} // namespace

QStringList expandPattern(const QString &pattern)
{
    const QString normal = QDir::fromNativeSeparators(pattern);
    QStringList parts = normal.split(QLatin1Char('/'));
    QStringList found;
    QString start = QStringLiteral(".");
    if (normal.startsWith(QLatin1Char('/'))) {
        start = QStringLiteral("/");
        parts.removeFirst();
    } else if (parts.size() > 1 && parts.first().size() == 2 && parts.first().endsWith(':')) {
        start = parts.takeFirst() + QLatin1Char('/'); // a Windows drive
    }
    parts.removeAll(QString());
    QStringList current{start};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        const bool last = i + 1 == parts.size();
        QStringList next;
        for (const QString &folder : current) {
            const QDir dir(folder);
            if (!hasWildcard(part)) {
                next << dir.filePath(part);
                continue;
            }
            // As a shell does: a name that begins with a dot only when the pattern says so.
            QDir::Filters filters = QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot;
            if (part.startsWith(QLatin1Char('.')))
                filters |= QDir::Hidden;
            const QRegularExpression re = wildcard(part);
            for (const QString &name : dir.entryList(filters, QDir::Name))
                if (re.match(name).hasMatch())
                    next << dir.filePath(name);
        }
        current.clear();
        for (const QString &path : next) {
            const QFileInfo info(path);
            // A link to nothing is no port (a unit unplugged leaves none behind, but a stale
            // link may).
            if (last ? info.exists() : info.isDir())
                current << (start == QLatin1String(".") && path.startsWith(QLatin1String("./"))
                                ? path.mid(2)
                                : path);
        }
    }
    if (parts.isEmpty())
        return {};
    current.sort();
    current.removeDuplicates();
    return current;
}

PortWatch::PortWatch(QStringList patterns) : m_patterns(std::move(patterns)) {}

QList<QSerialPortInfo> PortWatch::systemPorts()
{
#ifdef Q_OS_UNIX
    // Reading the system's list costs milliseconds of CPU (udev); an adapter's device node comes
    // and goes in /dev, which costs a stat to look at. The list is read again for a few seconds
    // after /dev changed, as udev may describe a new device a moment after its node appears.
    const auto now = std::chrono::steady_clock::now();
    struct stat st;
    const long long changed =
        ::stat("/dev", &st) == 0 ? st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec : -2;
    if (changed != m_devChanged || changed < 0) {
        // Not the first look: that one reads the list once, as it is.
        if (m_devChanged != -1)
            m_readAgainUntil = now + std::chrono::seconds(3);
        m_devChanged = changed;
    } else if (now > m_readAgainUntil) {
        return m_system;
    }
#endif
    m_system = QSerialPortInfo::availablePorts();
    return m_system;
}

std::map<QString, QString> PortWatch::scan()
{
    std::map<QString, QString> ports;
    const auto add = [&ports](const QString &name) {
        // The console is never a unit's line, whatever pattern reached it.
        if (!portidentity::isConsole(name))
            ports.emplace(name, portidentity::deviceKey(name));
    };
    bool systemNeeded = m_patterns.isEmpty();
    for (const QString &p : m_patterns)
        systemNeeded = systemNeeded || !hasFolder(p);
    const QList<QSerialPortInfo> system = systemNeeded ? systemPorts() : QList<QSerialPortInfo>();
    if (m_patterns.isEmpty()) {
        // A USB adapter says who made it; the machine's own ports do not.
        for (const QSerialPortInfo &info : system)
            if (info.hasVendorIdentifier())
                add(openName(info));
        return ports;
    }
    for (const QString &pattern : m_patterns) {
        if (hasFolder(pattern)) {
            for (const QString &path : expandPattern(pattern))
                add(path);
            continue;
        }
        // A bare name ('ttyUSB*', 'COM*') is matched against the system's port names.
        const QRegularExpression re = wildcard(pattern);
        for (const QSerialPortInfo &info : system)
            if (re.match(info.portName()).hasMatch())
                add(openName(info));
    }
    return ports;
}

QString PortWatch::describe() const
{
    if (m_patterns.isEmpty())
        return QStringLiteral("nos adaptadores USB do sistema");
    return QStringLiteral("em ") + m_patterns.join(QStringLiteral(", "));
}

} // namespace quorvel::ctl
