// The serial port on the system's own terminal interface (Linux): 9600 8N1, no flow control, RTS
// on, opened exclusively. A reader thread of its own takes the bytes in as they come and hands
// them to the port's thread in batches, so that a line arriving a byte a millisecond wakes that
// thread a few times rather than once a byte. A line that goes away is reported once, from the
// event loop.
#pragma once

#include <QObject>

#include <termios.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "serial/lineassembler.h"
#include "serial/seams.h"

class QLockFile;
class QSocketNotifier;

namespace quorvel {

class PosixPort : public QObject, public Port
{
    Q_OBJECT
public:
    // The first bytes of a line are handed over at once (the session asks again of a unit that
    // seems silent); the rest when the line has ended, when it has been quiet for Quiet, or when
    // they have waited for MaxHold. At 9600 baud a character takes about a millisecond, but a
    // sender's own pauses between bytes are often a few; a status report takes some 150 ms, so
    // it mostly goes in two hand-overs. MaxHold stays well short of the fallback that takes a
    // line whose end never comes, counted from the last bytes handed over.
    static constexpr std::chrono::milliseconds Quiet{10};
    static constexpr std::chrono::milliseconds MaxHold{240};
    static_assert(MaxHold + 5 * Quiet <= LineAssembler::Fallback);

    explicit PosixPort(QObject *parent = nullptr);
    ~PosixPort() override;

    bool open(const std::string &name, std::string &error) override;
    void close() override;
    bool isOpen() const override;
    bool write(const std::string &bytes) override;
    std::string readAll() override;
    std::string discardInput() override;
    std::vector<std::string> candidates() override;
    // Offers exactly these names instead of the system's ports, so that tests never probe the
    // machine's own serial ports.
    void setCandidateList(std::optional<std::vector<std::string>> names);

signals:
    void dataArrived();
    void failed();

private:
    void readerLoop(int fd, int stopFd);
    // Reads what the system holds into m_held; false when the line is gone. m_mutex held.
    bool takeIn(int fd);
    // The reader's news reaches the port's thread through an eventfd that a socket notifier
    // watches there: the same kind of event as the system port's own readability, so that it is
    // taken in the same order against the poll timer (a posted event would come after an overdue
    // tick, whose discard would then drop a whole report).
    void wake();
    void wokenUp();
    // Says failed() once, from the event loop.
    void reportFailure();

    int m_fd = -1;
    int m_stopFd = -1;    // an eventfd that ends the reader's wait
    int m_wakeFd = -1;    // an eventfd the reader raises for the port's thread
    QSocketNotifier *m_wakeNotifier = nullptr;
    termios m_restored{}; // the line's settings before we opened it, given back on close
    std::unique_ptr<QLockFile> m_lock;
    std::thread m_reader;

    std::mutex m_mutex; // m_held, the reads of m_fd and the flags below
    std::string m_held; // read from the line, not yet taken
    bool m_dataPending = false;
    bool m_failurePending = false;
    bool m_lost = false;
    bool m_discarded = false; // the port's thread took all in and dropped it since the last look

    std::optional<std::vector<std::string>> m_candidateList;
};

} // namespace quorvel
