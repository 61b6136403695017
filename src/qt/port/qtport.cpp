#include "qt/port/qtport.h"

#include <QCollator>
#include <QFile>
#include <QSerialPortInfo>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "serial/printable.h"
#include "qt/port/portidentity.h"

namespace quorvel {

QtPort::QtPort(QObject *parent) : QObject(parent), m_port(this)
{
    connect(&m_port, &QSerialPort::readyRead, this, &QtPort::dataArrived);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtPort::onError);
}

QtPort::~QtPort()
{
    stopWaitBreaker();
}

// Qt Serial Port's Windows backend waits for the line's events with WaitCommEvent on an OVERLAPPED
// that has no event of its own, counting on the completion port. Wine's serial driver serves such a
// wait synchronously: the calling thread (this port's, inside QSerialPort::open and then after each
// read) stays in it until a byte arrives, so the first command is never sent. Under Wine a helper
// thread ends that wait every few milliseconds the way Windows documents, by setting the event mask
// again (the wait returns with no event, and the backend reads what is there and waits again). On
// Windows the wait is asynchronous and nothing is done.
#ifdef Q_OS_WIN
namespace {
bool underWine()
{
    static const bool wine = [] {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
}
} // namespace
#endif

void QtPort::startWaitBreaker()
{
#ifdef Q_OS_WIN
    if (!underWine() || m_waitBreaker.joinable())
        return;
    m_breakingWaits = true;
    // The handle is read while QSerialPort::open makes it: the wait to end is inside that call.
    m_waitBreaker = std::thread([this] {
        while (m_breakingWaits) {
            const auto handle = static_cast<HANDLE>(m_port.handle());
            if (handle && handle != INVALID_HANDLE_VALUE)
                SetCommMask(handle, EV_RXCHAR); // the backend's own mask
            Sleep(5);
        }
    });
#endif
}

void QtPort::stopWaitBreaker()
{
    m_breakingWaits = false;
    if (m_waitBreaker.joinable())
        m_waitBreaker.join();
}

QString QtPort::systemName(const std::string &name)
{
    const QString n = portidentity::numberedPort(QString::fromStdString(name).trimmed());
#ifdef Q_OS_WIN
    bool numeric = false;
    // QSerialPort puts "\\.\" before a name that starts with "COM", which COM10 and above
    // need; "com10" would not get it.
    if (n.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive)) {
        n.mid(3).toInt(&numeric);
        if (numeric)
            return QStringLiteral("COM") + n.mid(3);
    }
#endif
    return n;
}

bool QtPort::permissionDenied(const QString &device)
{
#ifdef Q_OS_UNIX
    const QString path = device.startsWith(QLatin1Char('/')) ? device
                                                              : QStringLiteral("/dev/") + device;
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0 && errno == EACCES;
#else
    Q_UNUSED(device);
    // Windows answers "access denied" for a COM port that another program holds; its users are
    // not kept from COM ports, and the remedy the message would give (a Linux group) is not theirs.
    return false;
#endif
}

bool QtPort::open(const std::string &name, std::string &error)
{
    if (m_port.isOpen())
        close();
    // Checked on every open, not only in the list: the kernel's console must keep its settings.
    if (const QString why = portidentity::refusal(QString::fromStdString(name)); !why.isEmpty()) {
        error = why.toStdString();
        return false;
    }
    const QString device = systemName(name);
    m_port.setPortName(device);
    m_port.setBaudRate(QSerialPort::Baud9600);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    startWaitBreaker();
    if (!m_port.open(QIODevice::ReadWrite)) {
        stopWaitBreaker();
        const QString shown = QString::fromStdString(escapeControls(name));
        switch (m_port.error()) {
        case QSerialPort::PermissionError:
            // Qt reports a port locked or held exclusively by another program as a permission
            // error too; only a device we may not read and write is really forbidden.
            if (!permissionDenied(device)) {
                error = QStringLiteral("Porta %1 em uso por outro programa").arg(shown).toStdString();
                break;
            }
            error = QStringLiteral("Sem permissão para abrir a porta %1 (no Linux o usuário precisa "
                                   "estar no grupo \"dialout\" e entrar de novo na sessão)")
                        .arg(shown)
                        .toStdString();
            break;
        case QSerialPort::DeviceNotFoundError:
            error = QStringLiteral("Porta %1 não encontrada").arg(shown).toStdString();
            break;
        case QSerialPort::OpenError:
            error = QStringLiteral("Porta %1 em uso por outro programa").arg(shown).toStdString();
            break;
        case QSerialPort::UnsupportedOperationError:
            // A device that takes no line settings (/dev/null).
            error = QStringLiteral("%1 não é uma porta serial").arg(shown).toStdString();
            break;
        default:
            error = QStringLiteral("Não foi possível abrir a porta %1: %2")
                        .arg(shown, m_port.errorString())
                        .toStdString();
        }
        m_port.clearError();
        return false;
    }
    // A pseudo-terminal has no modem lines; RTS failing there is not a port failure.
    if (!m_port.setRequestToSend(true))
        m_port.clearError();
    m_failurePending = false;
    ++m_generation;
    return true;
}

void QtPort::close()
{
    stopWaitBreaker();
    if (m_port.isOpen())
        m_port.close();
    m_port.clearError();
}

bool QtPort::isOpen() const
{
    return m_port.isOpen();
}

bool QtPort::write(const std::string &bytes)
{
    if (!m_port.isOpen())
        return false;
    if (m_port.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
        static_cast<qint64>(bytes.size()))
        return false;
    // QSerialPort only queues the bytes for the event loop; the session may block next (the pause
    // before a write's command), so they are put on the line now, in the order they were written.
    m_port.flush();
    return true;
}

std::string QtPort::readAll()
{
    const QByteArray data = m_port.readAll();
    return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

std::string QtPort::discardInput()
{
    if (!m_port.isOpen())
        return {};
#ifdef Q_OS_WIN
    // What the event loop has taken in. The backend's waitForReadyRead would read the completions
    // itself, from the queue its event-loop side also takes them from: once the loop has taken two
    // completions for one count of the queue's semaphore, the next such wait finds the count but no
    // completion and reads through a null pointer (the crash in Qt6SerialPort.dll at 0x8, after a
    // line error). Bytes still in the driver are read afterwards and handled in order.
    const QByteArray dropped = m_port.readAll();
    return std::string(dropped.constData(), static_cast<std::size_t>(dropped.size()));
#else
    // Take in what the system holds, so that the caller knows where the dropped bytes ended.
    // Nothing is flushed behind the caller's back: a byte that arrives after this read is read
    // and handled in order, where a flush would drop it unseen, and with it perhaps the line end
    // that the caller is waiting for to resynchronise.
    if (m_port.waitForReadyRead(0)) {
        // The event loop may already have seen these bytes waiting and will call the port's read
        // notifier for them: it would find nothing (the line reads non-blocking with no minimum)
        // and report that as a read error, or with a stale system error as a lost resource. Re-arming
        // the notifier forgets what the loop saw.
        for (QSocketNotifier *notifier : m_port.findChildren<QSocketNotifier *>()) {
            if (notifier->type() == QSocketNotifier::Read && notifier->isEnabled()) {
                notifier->setEnabled(false);
                notifier->setEnabled(true);
            }
        }
    }
    const QByteArray dropped = m_port.readAll();
    return std::string(dropped.constData(), static_cast<std::size_t>(dropped.size()));
#endif
}

void QtPort::setCandidateList(std::optional<std::vector<std::string>> names)
{
    m_candidateList = std::move(names);
}

std::vector<std::string> QtPort::candidates()
{
    if (m_candidateList)
        return *m_candidateList;
    return systemPorts();
}

std::vector<std::string> QtPort::systemPorts()
{
    QStringList names;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        QString name = info.portName();
        if (portidentity::isConsole(info.systemLocation()))
            continue; // opening the console would change its line settings
#ifdef Q_OS_WIN
        if (name.startsWith(QStringLiteral("COM")))
            name = name.mid(3);
#endif
        names << name;
    }
    QCollator collator;
    collator.setNumericMode(true);
    std::sort(names.begin(), names.end(), collator);
    std::vector<std::string> out;
    for (const QString &n : names)
        out.push_back(n.toStdString());
    return out;
}

void QtPort::reportFailure()
{
    if (m_failurePending)
        return;
    m_failurePending = true;
    QMetaObject::invokeMethod(
        this,
        [this, generation = m_generation] {
            if (generation != m_generation)
                return; // the line failed before the port was opened again
            m_failurePending = false;
            emit failed();
        },
        Qt::QueuedConnection);
}

void QtPort::onError(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::ReadError:
    case QSerialPort::ResourceError:
    case QSerialPort::WriteError:
        // Reported in a tight loop until the port is closed; close it from the event loop,
        // never inside this notification.
        reportFailure();
        break;
    case QSerialPort::UnsupportedOperationError:
        // Modem lines on a pseudo-terminal. While opening, the error says why the open failed.
        if (m_port.isOpen())
            m_port.clearError();
        break;
    default:
        break;
    }
}

} // namespace quorvel
