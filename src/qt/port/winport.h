// The serial port on the Windows API, read a burst at a time: a reader thread of its own waits in
// one read that a read-interval timeout ends at a pause on the line, so the session's thread wakes
// about once a line rather than once a byte (at 9600 baud a byte comes every millisecond).
// 9600 8N1, no flow control, RTS on; a line that goes away is reported once, from the event loop.
// Built on Windows only.
#pragma once

#include <QObject>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "serial/seams.h"

class QThread;
class QWinEventNotifier;

namespace quorvel {

class WinPort : public QObject, public Port
{
    Q_OBJECT
public:
    explicit WinPort(QObject *parent = nullptr);
    ~WinPort() override;

    bool open(const std::string &name, std::string &error) override;
    void close() override;
    bool isOpen() const override;
    // Returns once the bytes are on the line (or the write failed).
    bool write(const std::string &bytes) override;
    // What the reader has taken from the line so far, in order; bytes still in the driver come
    // with the next dataArrived().
    std::string readAll() override;
    std::string discardInput() override;
    std::vector<std::string> candidates() override;
    // Offers exactly these names instead of the system's ports, so that tests never probe the
    // machine's own serial ports.
    void setCandidateList(std::optional<std::vector<std::string>> names);

    // The path CreateFile opens for a port name: "3" is \\.\COM3, which COM10 and above need.
    static QString devicePath(const std::string &name);

signals:
    void dataArrived();
    void failed();

private:
    // On the reader thread: reads bursts into m_held until told to stop or the line fails.
    void readLoop();
    // From either thread: the line is gone; said once through failed() by the event loop.
    void lineLost();
    // On the port's thread, when the reader (or a failed write) signalled m_notifyEvent.
    void onNotified();

    void *m_handle = nullptr;      // HANDLE; INVALID_HANDLE_VALUE is never kept
    void *m_stopEvent = nullptr;   // manual reset: the reader ends
    void *m_notifyEvent = nullptr; // auto reset: bytes are held, or the line was lost
    void *m_writeEvent = nullptr;  // manual reset: the overlapped write completed
    QWinEventNotifier *m_notifier = nullptr;
    QThread *m_reader = nullptr;

    std::mutex m_mutex;
    std::string m_held; // read from the line, not yet taken; under m_mutex

    std::atomic<bool> m_lost{false};
    bool m_failureSaid = false; // this line's loss was reported; port thread only
    int m_generation = 0;       // one more at each open and close
    std::optional<std::vector<std::string>> m_candidateList;
};

} // namespace quorvel
