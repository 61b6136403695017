// quorvelctl: see ctl.h. Only the streams and the terminal test live here.
#include <QCoreApplication>
#include <QTextStream>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include "ctl.h"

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

extern "C" void onStop(int signal)
{
    stopRequests.fetch_add(1);
    std::signal(signal, onStop); // where a handler is reset once it has run
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef Q_OS_WIN
    const Utf8Console console;
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvelctl"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    quorvel::ctl::Environment environment;
    environment.errIsTerminal = isatty(STDERR_FILENO) == 1;
    environment.catchStopSignals = [] {
        std::signal(SIGINT, onStop);
        std::signal(SIGTERM, onStop);
    };
    environment.stopRequests = [] { return stopRequests.load(); };
    return quorvel::ctl::runCtl(QCoreApplication::arguments().mid(1), out, err, environment);
}
