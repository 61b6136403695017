// quorvelctl: see ctl.h. Only the streams, the terminal test and the watchdog live here.
#include <QCoreApplication>
#include <QTextStream>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "ctl.h"
#include "options.h"
#include "qt/process/processsetup.h"
#include "qt/language/qttranslations.h"
#include "watchdog.h"

#ifdef Q_OS_WIN
#include <windows.h>

namespace {
// QTextStream writes UTF-8; a Windows console shows its own code page (850 and the like) unless
// told otherwise. The console's code page is its own, not this program's: put it back at exit.
struct Utf8Console
{
    UINT previous = GetConsoleOutputCP();
    Utf8Console()
    {
        if (previous != 0)
            SetConsoleOutputCP(CP_UTF8);
    }
    ~Utf8Console()
    {
        if (previous != 0)
            SetConsoleOutputCP(previous);
    }
};
} // namespace
#endif

namespace {

// SIGINT and SIGTERM, counted for provision: the first lets the units in hand finish, the
// second aborts them.
std::atomic<int> stopRequests{0};
// Who is told of each request, from a thread of its own: a signal handler may only write a byte.
std::mutex wakeMutex;
std::function<void()> wake;
#ifndef Q_OS_WIN
int stopPipe[2] = {-1, -1};
#endif

extern "C" void onStop(int signal)
{
    stopRequests.fetch_add(1);
#ifndef Q_OS_WIN
    if (stopPipe[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const auto n = ::write(stopPipe[1], &byte, 1);
    }
#endif
    std::signal(signal, onStop); // where a handler is reset once it has run
}

void catchStopSignals(std::function<void()> woken)
{
    {
        std::lock_guard lock(wakeMutex);
        wake = std::move(woken);
    }
    static std::once_flag once;
    std::call_once(once, [] {
#ifndef Q_OS_WIN
        if (::pipe(stopPipe) == 0) {
            std::thread([] {
                char byte;
                for (;;) {
                    const ssize_t n = ::read(stopPipe[0], &byte, 1);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        return;
                    std::lock_guard lock(wakeMutex);
                    if (wake)
                        wake();
                }
            }).detach();
        }
#endif
        std::signal(SIGINT, onStop);
        std::signal(SIGTERM, onStop);
    });
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef Q_OS_WIN
    const Utf8Console console;
#endif
    quorvel::prepareQtProcess();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvelctl"));
    // Before the command line is read: its headings and Qt's own messages about it.
    quorvel::installQtTranslations(app, quorvel::QtTexts::Portuguese);
    // The command's limit holds even when a call into a port never returns (watchdog.h).
    quorvel::ctl::Options options;
    QString help;
    std::unique_ptr<quorvel::ctl::Watchdog> watchdog;
    if (!quorvel::ctl::parseOptions(QCoreApplication::arguments().mid(1), options, help))
        watchdog = quorvel::ctl::Watchdog::forCommand(options, quorvel::ctl::ExitNoAnswer);
    quorvel::ctl::KickingOutput standardOutput(watchdog.get());
    QTextStream out(&standardOutput);
    QTextStream err(stderr);
    quorvel::ctl::Environment environment;
    environment.errIsTerminal = isatty(STDERR_FILENO) == 1;
    environment.catchStopSignals = catchStopSignals;
    environment.stopRequests = [] { return stopRequests.load(); };
    return quorvel::ctl::runCtl(QCoreApplication::arguments().mid(1), out, err, environment);
}
