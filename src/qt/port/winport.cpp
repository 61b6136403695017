#include "qt/port/winport.h"

#include <QThread>
#include <QWinEventNotifier>

#include <chrono>

#include <windows.h>

#include "qt/port/portidentity.h"
#include "qt/port/qtport.h"
#include "serial/printable.h"

namespace quorvel {

namespace {

// One read returns when the line has been quiet this long after a byte, or when its buffer is
// full, which takes kChunkTime at 9600 baud.
constexpr DWORD kQuietMs = 10;
constexpr DWORD kChunk = 64;
constexpr auto kChunkTime = std::chrono::milliseconds(67);
// Bytes of a line still coming are handed on once the oldest is this old, looked at as each read
// ends (so within about 130 ms at 9600 baud); bytes that filled a read exactly are handed on once
// the line has been quiet kHeldQuietMs.
constexpr auto kLongLine = std::chrono::milliseconds(100);
constexpr DWORD kHeldQuietMs = 15;

HANDLE handleOf(void *h)
{
    return static_cast<HANDLE>(h);
}

void nameThisThread()
{
    // SetThreadDescription exists from Windows 10 1607 on; older systems go without the name.
    using Describe = HRESULT(WINAPI *)(HANDLE, PCWSTR);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto describe = kernel ? reinterpret_cast<Describe>(reinterpret_cast<void (*)()>(
                                       GetProcAddress(kernel, "SetThreadDescription")))
                                 : nullptr;
    if (describe)
        describe(GetCurrentThread(), L"quorvel-port-reader");
}

} // namespace

WinPort::WinPort(QObject *parent) : QObject(parent) {}

WinPort::~WinPort()
{
    close();
}

QString WinPort::devicePath(const std::string &name)
{
    const QString n = QtPort::systemName(name);
    return n.startsWith(QStringLiteral("COM")) ? QStringLiteral("\\\\.\\") + n : n;
}

bool WinPort::open(const std::string &name, std::string &error)
{
    if (isOpen())
        close();
    if (const QString why = portidentity::refusal(QString::fromStdString(name)); !why.isEmpty()) {
        error = why.toStdString();
        return false;
    }
    const QString shown = QString::fromStdString(escapeControls(name));
    const QString path = devicePath(name);
    const HANDLE h =
        CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                    0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            error = QStringLiteral("Porta %1 não encontrada").arg(shown).toStdString();
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            // Windows answers "access denied" for a COM port that another program holds; its
            // users are not kept from COM ports.
            error = QStringLiteral("Porta %1 em uso por outro programa").arg(shown).toStdString();
            break;
        default:
            error = QStringLiteral("Não foi possível abrir a porta %1: %2")
                        .arg(shown, qt_error_string(static_cast<int>(code)))
                        .toStdString();
        }
        return false;
    }

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) {
        CloseHandle(h);
        error = QStringLiteral("%1 não é uma porta serial").arg(shown).toStdString();
        return false;
    }
    dcb.BaudRate = CBR_9600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fAbortOnError = FALSE; // a line error must not stop every later read and write
    // DTR stays as the driver has it, unless it is a handshake; RTS is raised below.
    if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE)
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    // A read waits for its first byte, then ends at the first pause of kQuietMs or when full; a
    // write waits until it is on the line.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = kQuietMs;
    if (!SetCommState(h, &dcb) || !SetCommTimeouts(h, &timeouts)) {
        const DWORD code = GetLastError();
        CloseHandle(h);
        error = QStringLiteral("Não foi possível abrir a porta %1: %2")
                    .arg(shown, qt_error_string(static_cast<int>(code)))
                    .toStdString();
        return false;
    }
    // A pseudo-terminal under Wine has no modem lines; RTS failing there is not a port failure.
    EscapeCommFunction(h, SETRTS);

    m_handle = h;
    m_stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_notifyEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_writeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_lost = false;
    m_failureSaid = false;
    ++m_generation;
    // The news crosses to this thread as a Windows event the event loop waits on, like the port's
    // own I/O: a posted event would be handled only after a timer that is already due, and that
    // timer's discard would take a whole report unseen.
    m_notifier = new QWinEventNotifier(handleOf(m_notifyEvent), this);
    connect(m_notifier, &QWinEventNotifier::activated, this, &WinPort::onNotified);
    m_reader = QThread::create([this] { readLoop(); });
    m_reader->setObjectName(QStringLiteral("quorvel-port-reader"));
    m_reader->start();
    return true;
}

void WinPort::close()
{
    ++m_generation;
    if (m_reader) {
        SetEvent(handleOf(m_stopEvent));
        m_reader->wait();
        delete m_reader;
        m_reader = nullptr;
    }
    if (m_notifier) {
        // Possibly inside its own activated(): deleted from the event loop.
        m_notifier->setEnabled(false);
        m_notifier->disconnect(this);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    for (void **h : {&m_handle, &m_stopEvent, &m_notifyEvent, &m_writeEvent}) {
        if (*h)
            CloseHandle(handleOf(*h));
        *h = nullptr;
    }
    std::lock_guard lock(m_mutex);
    m_held.clear();
}

bool WinPort::isOpen() const
{
    return m_handle != nullptr;
}

bool WinPort::write(const std::string &bytes)
{
    if (!isOpen())
        return false;
    // A line that went away is said through failed(), from the event loop, as when a read
    // notices it (and as the other adapters say it): the session takes it up there, whatever it
    // was doing, and keeps what a cut write needs kept.
    if (m_lost || bytes.empty())
        return true;
    OVERLAPPED ov{};
    ov.hEvent = handleOf(m_writeEvent);
    DWORD written = 0;
    BOOL ok =
        WriteFile(handleOf(m_handle), bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov);
    if (ok || GetLastError() == ERROR_IO_PENDING)
        ok = GetOverlappedResult(handleOf(m_handle), &ov, &written, TRUE);
    if (!ok || written != bytes.size())
        lineLost();
    return true;
}

std::string WinPort::readAll()
{
    std::lock_guard lock(m_mutex);
    std::string taken;
    taken.swap(m_held);
    return taken;
}

std::string WinPort::discardInput()
{
    // Bytes the reader holds are announced first, as on Linux: whoever reads on dataArrived()
    // handles the lines that came whole before the command that discards (the reader may hold a
    // whole report when a poll goes out), and only what is left is dropped. A byte still in the
    // driver is read and handled in order afterwards, where a purge would drop it unseen, and
    // with it perhaps the line end that the caller waits for to resynchronise.
    bool waiting = false;
    {
        std::lock_guard lock(m_mutex);
        waiting = !m_held.empty();
    }
    if (waiting)
        emit dataArrived();
    return readAll();
}

void WinPort::setCandidateList(std::optional<std::vector<std::string>> names)
{
    m_candidateList = std::move(names);
}

std::vector<std::string> WinPort::candidates()
{
    if (m_candidateList)
        return *m_candidateList;
    return QtPort::systemPorts();
}

void WinPort::lineLost()
{
    m_lost = true;
    SetEvent(handleOf(m_notifyEvent));
}

void WinPort::onNotified()
{
    const int generation = m_generation;
    bool held = false;
    {
        std::lock_guard lock(m_mutex);
        held = !m_held.empty();
    }
    if (held)
        emit dataArrived();
    if (generation != m_generation)
        return; // closed (or opened again) by whoever took the bytes
    if (m_lost && !m_failureSaid) {
        m_failureSaid = true;
        emit failed();
    }
}

void WinPort::readLoop()
{
    nameThisThread();
    const HANDLE h = handleOf(m_handle);
    const HANDLE stop = handleOf(m_stopEvent);
    const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    using Clock = std::chrono::steady_clock;
    // Whether bytes are held that nobody was told of, and since when.
    bool untold = false;
    Clock::time_point untoldSince;
    auto tell = [&] {
        SetEvent(handleOf(m_notifyEvent));
        untold = false;
    };
    char buffer[kChunk];
    for (;;) {
        OVERLAPPED ov{};
        ov.hEvent = done;
        bool stopping = false;
        if (!ReadFile(h, buffer, kChunk, nullptr, &ov)) {
            if (GetLastError() != ERROR_IO_PENDING) {
                lineLost();
                break;
            }
            const HANDLE waits[] = {done, stop};
            DWORD woke = WaitForMultipleObjects(2, waits, FALSE, untold ? kHeldQuietMs : INFINITE);
            if (woke == WAIT_TIMEOUT) {
                // The last read filled its buffer just as the line went quiet.
                tell();
                woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            }
            if (woke != WAIT_OBJECT_0) {
                stopping = true;
                CancelIoEx(h, &ov);
            }
        }
        DWORD got = 0;
        const bool ok = GetOverlappedResult(h, &ov, &got, TRUE);
        if (got > 0) {
            std::lock_guard lock(m_mutex);
            m_held.append(buffer, got);
        }
        if (stopping)
            break;
        if (!ok) {
            lineLost();
            break;
        }
        if (got == 0) {
            // Windows ends such a read only with a byte; with none, ask whether the line is still
            // there before waiting again.
            DWORD errors = 0;
            COMSTAT status{};
            if (!ClearCommError(h, &errors, &status)) {
                lineLost();
                break;
            }
            if (WaitForSingleObject(stop, kQuietMs) == WAIT_OBJECT_0)
                break;
            continue;
        }
        if (got < kChunk || (untold && Clock::now() - untoldSince >= kLongLine)) {
            tell(); // a pause on the line, or a long line's part
        } else if (!untold) {
            untold = true;
            untoldSince = Clock::now() - kChunkTime; // when this read's first byte came
        }
    }
    CloseHandle(done);
}

} // namespace quorvel
