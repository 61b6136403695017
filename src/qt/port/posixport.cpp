#include "qt/port/posixport.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "qt/port/portidentity.h"
#include "qt/port/qtport.h"
#include "serial/printable.h"

namespace quorvel {

namespace {

// The lock file that programs on Qt's serial port take for a device (and other terminal
// programs in the same folders): holding it keeps them off the line we use, and the other way.
QString lockFilePath(const QString &location)
{
    QString name = location.startsWith(QStringLiteral("/dev/")) ? location.mid(5) : location;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.prepend(QStringLiteral("/LCK.."));
    const QStringList folders{"/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
                              "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};
    for (const QString &folder : folders) {
        const QFileInfo info(folder);
        if (info.isReadable() && (QFile::exists(folder + name) || info.isWritable()))
            return folder + name;
    }
    return {};
}

// Whether the system forbids this user the device (rather than another program holding it).
bool permissionDenied(const QString &location)
{
    return ::access(QFile::encodeName(location).constData(), R_OK | W_OK) != 0 && errno == EACCES;
}

QString permissionText(const QString &shown)
{
    return QStringLiteral("Sem permissão para abrir a porta %1 (no Linux o usuário precisa "
                          "estar no grupo \"dialout\" e entrar de novo na sessão)")
        .arg(shown);
}

QString busyText(const QString &shown)
{
    return QStringLiteral("Porta %1 em uso por outro programa").arg(shown);
}

QString systemErrorText(const QString &shown, int error)
{
    return QStringLiteral("Não foi possível abrir a porta %1: %2")
        .arg(shown, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

PosixPort::PosixPort(QObject *parent) : QObject(parent) {}

PosixPort::~PosixPort()
{
    close();
}

bool PosixPort::open(const std::string &name, std::string &error)
{
    if (isOpen())
        close();
    // Checked on every open, not only in the list: the kernel's console must keep its settings.
    if (const QString why = portidentity::refusal(QString::fromStdString(name)); !why.isEmpty()) {
        error = why.toStdString();
        return false;
    }
    const QString location = portidentity::systemLocation(QString::fromStdString(name).trimmed());
    const QString shown = QString::fromStdString(escapeControls(name));
    auto fail = [&error](const QString &why) {
        error = why.toStdString();
        return false;
    };

    std::unique_ptr<QLockFile> lock;
    if (const QString path = lockFilePath(location); !path.isEmpty()) {
        lock = std::make_unique<QLockFile>(path);
        if (!lock->tryLock())
            return fail(permissionDenied(location) ? permissionText(shown) : busyText(shown));
    }

    const int fd =
        ::open(QFile::encodeName(location).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        switch (e) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return fail(QStringLiteral("Porta %1 não encontrada").arg(shown));
        case EACCES:
        case EPERM:
            return fail(permissionDenied(location) ? permissionText(shown) : busyText(shown));
        case EBUSY: // held with TIOCEXCL by another program
            return fail(busyText(shown));
        default:
            return fail(systemErrorText(shown, e));
        }
    }
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == ENOTTY || e == EINVAL) // a device that takes no line settings (/dev/null)
            return fail(QStringLiteral("%1 não é uma porta serial").arg(shown));
        return fail(systemErrorText(shown, e));
    }
    m_restored = settings;
    ::ioctl(fd, TIOCEXCL); // no other open while we hold it, as the lock file says to others
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // Reads never wait: the reader thread decides when to look again.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    ::cfsetispeed(&settings, B9600);
    ::cfsetospeed(&settings, B9600);
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        const int e = errno;
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return fail(systemErrorText(shown, e));
    }
    // A pseudo-terminal has no modem lines; RTS failing there is not a port failure.
    const int rts = TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &rts);

    const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int wakeFd = stopFd < 0 ? -1 : ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        const int e = errno;
        if (stopFd >= 0)
            ::close(stopFd);
        ::tcsetattr(fd, TCSANOW, &m_restored);
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        return fail(systemErrorText(shown, e));
    }
    m_fd = fd;
    m_stopFd = stopFd;
    m_wakeFd = wakeFd;
    m_lock = std::move(lock);
    {
        std::lock_guard guard(m_mutex);
        m_held.clear();
        m_dataPending = m_failurePending = false;
        m_lost = false;
    }
    m_wakeNotifier = new QSocketNotifier(wakeFd, QSocketNotifier::Read, this);
    connect(m_wakeNotifier, &QSocketNotifier::activated, this, &PosixPort::wokenUp);
    m_reader = std::thread([this, fd, stopFd] { readerLoop(fd, stopFd); });
    return true;
}

void PosixPort::close()
{
    if (m_fd < 0)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = ::write(m_stopFd, &one, sizeof one);
    if (m_reader.joinable())
        m_reader.join();
    // What the reader raised for this line is stale now.
    delete m_wakeNotifier;
    m_wakeNotifier = nullptr;
    ::close(m_wakeFd);
    m_wakeFd = -1;
    ::tcsetattr(m_fd, TCSANOW, &m_restored);
    ::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
    ::close(m_stopFd);
    m_fd = m_stopFd = -1;
    m_lock.reset();
    std::lock_guard guard(m_mutex);
    m_held.clear();
}

bool PosixPort::isOpen() const
{
    return m_fd >= 0;
}

bool PosixPort::write(const std::string &bytes)
{
    if (m_fd < 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // The system's output buffer is full: at 9600 baud it empties in well under a second.
            pollfd writable{m_fd, POLLOUT, 0};
            if (::poll(&writable, 1, 2000) > 0 &&
                !(writable.revents & (POLLERR | POLLHUP | POLLNVAL)))
                continue;
        }
        // A line that went away is said through failed(), from the event loop, as when it is
        // noticed while reading: the session takes it up there, whatever it was doing.
        reportFailure();
        return true;
    }
    return true;
}

bool PosixPort::takeIn(int fd)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            m_held.append(buffer, static_cast<std::size_t>(n));
            if (static_cast<std::size_t>(n) < sizeof buffer)
                return true;
            continue;
        }
        if (n == 0) {
            // Nothing waiting reads as 0 bytes, and so does a line that was hung up.
            pollfd state{fd, POLLIN, 0};
            return !(::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL)));
        }
        if (errno == EINTR)
            continue;
        return errno == EAGAIN;
    }
}

std::string PosixPort::readAll()
{
    if (m_fd < 0)
        return {};
    // What the reader has handed over; bytes the system still holds come with its next
    // hand-over, so that the reader alone decides when the port's thread wakes.
    std::lock_guard guard(m_mutex);
    return std::exchange(m_held, {});
}

std::string PosixPort::discardInput()
{
    if (m_fd < 0)
        return {};
    // Bytes already here are announced first, as the system port announces what it finds when
    // asked whether anything is waiting: whoever reads on dataArrived() handles the lines that
    // came whole before the command that discards, and only what is left is dropped. Nothing is
    // flushed behind the caller's back: a byte that arrives after this read is read and handled
    // in order, where a flush would drop it unseen, and with it perhaps the line end that the
    // caller is waiting for to resynchronise.
    bool waiting = false, gone = false;
    {
        std::lock_guard guard(m_mutex);
        if (!m_lost)
            gone = !takeIn(m_fd);
        waiting = !m_held.empty();
        m_discarded = true;
    }
    if (gone)
        reportFailure();
    if (waiting)
        emit dataArrived();
    std::lock_guard guard(m_mutex);
    return std::exchange(m_held, {});
}

void PosixPort::setCandidateList(std::optional<std::vector<std::string>> names)
{
    m_candidateList = std::move(names);
}

std::vector<std::string> PosixPort::candidates()
{
    if (m_candidateList)
        return *m_candidateList;
    return QtPort::systemPorts();
}

void PosixPort::readerLoop(int fd, int stopFd)
{
    // Named apart from the thread that opened the port, whose name it would otherwise inherit.
    pthread_setname_np(pthread_self(), "quorvel-reader");
    using Clock = std::chrono::steady_clock;
    bool holding = false;    // bytes read since the port's thread was last told
    bool lineEnded = false;  // a line end among them: they go at the next look
    bool inLine = false;     // the port's thread knows that a line has begun and not ended
    Clock::time_point since; // when the first of them came
    for (;;) {
        pollfd fds[2] = {{stopFd, POLLIN, 0}, {fd, POLLIN, 0}};
        // Idle, the thread sleeps until the line has a byte. Holding bytes, it looks again after
        // the quiet time whatever comes meanwhile, rather than once a byte.
        const int ready =
            holding ? ::poll(fds, 1, static_cast<int>(Quiet.count())) : ::poll(fds, 2, -1);
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            return; // closing
        std::size_t before = 0, after = 0;
        bool gone = false;
        char last = 0;
        bool lineEnd = false;
        {
            std::lock_guard guard(m_mutex);
            if (m_lost)
                return;
            if (std::exchange(m_discarded, false)) {
                // The port's thread took everything and dropped what it did not handle: what
                // comes next begins a line as far as it knows.
                inLine = holding = lineEnded = false;
            }
            before = m_held.size();
            gone = !takeIn(fd);
            after = m_held.size();
            if (after > before) {
                last = m_held.back();
                lineEnd = m_held.find_first_of("\r\n", before) != std::string::npos;
            }
        }
        if (gone) {
            if (holding || after > before)
                wake();
            reportFailure();
            return;
        }
        const auto now = Clock::now();
        bool handOver = false;
        if (after > before) {
            if (!holding) {
                holding = true;
                since = now;
            }
            // The first bytes of a line go at once: the session waits for a unit that is
            // talking, and asks again of one that seems silent. A line that ends in LF is
            // complete; after a CR its LF may follow at once, and goes with it at the next look.
            handOver = !inLine || last == '\n' || lineEnded || now - since >= MaxHold;
            lineEnded = lineEnded || lineEnd;
        } else {
            handOver = holding; // the line went quiet
        }
        if (handOver) {
            if (after > before)
                inLine = last != '\r' && last != '\n';
            holding = lineEnded = false;
            wake();
        }
    }
}

void PosixPort::wake()
{
    {
        std::lock_guard guard(m_mutex);
        if (std::exchange(m_dataPending, true))
            return;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t raised = ::write(m_wakeFd, &one, sizeof one);
}

void PosixPort::reportFailure()
{
    {
        std::lock_guard guard(m_mutex);
        if (std::exchange(m_lost, true))
            return;
        m_failurePending = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t raised = ::write(m_wakeFd, &one, sizeof one);
}

void PosixPort::wokenUp()
{
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t taken = ::read(m_wakeFd, &count, sizeof count);
    bool data = false, failure = false;
    {
        std::lock_guard guard(m_mutex);
        data = std::exchange(m_dataPending, false);
        failure = std::exchange(m_failurePending, false);
    }
    // The bytes a line left before it went are handled before the news that it went.
    if (data)
        emit dataArrived();
    if (failure && isOpen())
        emit failed();
}

} // namespace quorvel
