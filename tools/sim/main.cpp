// quorvel-sim: plays a tracker on a pseudo-terminal until it is stopped by a signal. The first line
// printed is the device path, so that scripts and tests can open it.
#include "ptytracker.h"
#include "qt/language/qttranslations.h"
#include "simoptions.h"
#include "simreplay.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <pthread.h>

namespace {

using quorvel::sim::PtyTracker;
using quorvel::sim::SimTracker;

constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

int usageError(const QString &message)
{
    std::fprintf(stderr, "quorvel-sim: %s\n", qPrintable(message));
    return ExitUsage;
}

} // namespace

int main(int argc, char *argv[])
{
    // The stop signals are taken by sigwait at the end. They are blocked before any thread exists
    // (Qt may start some), so that every thread inherits the mask and none dies of the signal
    // before the link is removed.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvel-sim"));
    quorvel::installQtTranslations(app, quorvel::QtTexts::Portuguese);

    quorvel::sim::SimSettings settings;
    QString help;
    if (const auto problem =
            quorvel::sim::parseSimOptions(QCoreApplication::arguments().mid(1), settings, help)) {
        if (!problem->isEmpty())
            return usageError(*problem);
        std::fputs(qPrintable(help), stdout);
        return 0;
    }

    // An identity or a refusal the unit could not carry is a usage error too.
    std::optional<PtyTracker> tracker;
    try {
        SimTracker device(settings.model, settings.esn, settings.version);
        if (!settings.replay.empty()) {
            // The zip's unit, its identity included; what it lacks is the simulator's.
            std::vector<std::string> missing;
            device = quorvel::sim::replayTracker(
                quorvel::sim::replayUnit(quorvel::sim::readZip(settings.replay)), missing);
            for (const std::string &line : missing)
                std::fprintf(stderr, "quorvel-sim: %s\n", line.c_str());
        }
        device.setForcedRefusals(std::move(settings.refusals));
        device.setDialect(settings.dialect);
        if (settings.reportMap)
            device.setReportMap(*settings.reportMap);
        tracker.emplace(std::move(device), settings.line);
    } catch (const std::exception &e) {
        return usageError(QString::fromUtf8(e.what()));
    }

    try {
        tracker->start();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "quorvel-sim: %s\n", e.what());
        return ExitFailure;
    }
    std::cout << tracker->devicePath() << std::endl;

    int signal = 0;
    sigwait(&stopSignals, &signal);
    tracker->stop();
    return 0;
}
