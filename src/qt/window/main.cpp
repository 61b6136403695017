// quorvel [--abrir] [--log] [PORTA]: the configuration window. A PORTA given on the command line
// is put into the port list's text, listed or not (a pseudo-terminal path works too); --abrir
// opens it at once, as "Abrir" does, and --log turns "Gravar Log" on first.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <string_view>

#include "qt/process/processsetup.h"
#include "qt/host/sessionhost.h"
#include "qt/host/systemsettings.h"
#include "qt/language/qttranslations.h"
#include "qt/window/mainwindow.h"
#include "qt/window/numbertext.h"
#include "qt/window/startupmarks.h"

namespace {

quorvel::SessionSettings settingsFor()
{
    quorvel::SessionSettings settings = quorvel::systemSessionSettings();
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
        name.chop(4);
    settings.executableName = name.toStdString();

    // Beside the program for a portable install; the user's own data folder otherwise.
    const QString beside =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Logs"));
    // The same "quorvel" data folder as the ledger's, named here rather than taken from the
    // application's own location, which moved when the organization was named.
    const QString perUser =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
            .filePath(QStringLiteral("quorvel/Logs"));
    settings.logFolders = {QFileInfo(beside).filesystemFilePath(),
                           QFileInfo(perUser).filesystemFilePath()};

    // Decoded values stand beside the unit's own numbers, which always have a point: the same
    // point for both whatever the locale ("123 456.7 km" beside "43.9").
    settings.numberFormat = quorvel::windowNumberFormat(QApplication::font());
    // Probing the ports waits until the window shows.
    settings.listPortsAtLoad = false;
    return settings;
}

// Runs work once, when the window has been exposed and painted for the first time.
class AfterFirstPaint : public QObject
{
public:
    AfterFirstPaint(QWindow *window, std::function<void()> work)
        : QObject(window), m_work(std::move(work))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            // Queued: the expose is painted when this filter has returned.
            QTimer::singleShot(0, this, [this] {
                m_work();
                deleteLater();
            });
        }
        return false;
    }

private:
    std::function<void()> m_work;
};

const QCommandLineOption
    openOption(QStringLiteral("abrir"),
               QStringLiteral("Abre a porta PORTA ao iniciar, como \"Abrir\"."));
const QCommandLineOption logOption(QStringLiteral("log"),
                                   QStringLiteral("Liga \"Gravar Log\" ao iniciar."));

void describe(QCoreApplication &app, QCommandLineParser &parser)
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(quorvel::OrganizationName));
    QCoreApplication::setApplicationName(QStringLiteral("quorvel"));
    QCoreApplication::setApplicationVersion(quorvel::versionText());
    quorvel::installQtTranslations(app, quorvel::QtTexts::SystemLanguage);
    parser.setApplicationDescription(
        QStringLiteral("Configura e monitora rastreadores GPS pela porta serial."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({openOption, logOption});
    parser.addPositionalArgument(
        QStringLiteral("PORTA"),
        QStringLiteral("Porta a selecionar na lista (ttyUSB0, /dev/pts/3, 3 para COM3)."),
        QStringLiteral("[PORTA]"));
}

} // namespace

int main(int argc, char *argv[])
{
    quorvel::prepareQtProcess();
    quorvel::startupMark("main");
    // Help and version need no display: answered before the window system is touched.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "-h" || arg == "--help" || arg == "--help-all" || arg == "-v" ||
            arg == "--version") {
            QCoreApplication app(argc, argv);
            QCommandLineParser parser;
            describe(app, parser);
            parser.process(app);
            return 0;
        }
    }

    QApplication app(argc, argv);
    quorvel::startupMark("application");
    QApplication::setDesktopFileName(QStringLiteral("quorvel"));
    QCommandLineParser parser;
    describe(app, parser);
    parser.process(app);
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        parser.showHelp(2);
    quorvel::adoptFormerSettings();
    quorvel::startupMark("settings adopted");

    const quorvel::SessionSettings settings = settingsFor();
    quorvel::startupMark("session settings");
    quorvel::SessionHost host(settings);
    quorvel::startupMark("session host");
    // The form loads on the session's thread while the window is built.
    host.start();
    quorvel::startupMark("session started");
    quorvel::MainWindow window(host);
    quorvel::startupMark("window built");
    window.placeOnScreen();
    window.show();
    quorvel::startupMark("placed, shown");
    // Where the system knows the window's frame as soon as it is shown (not X11, where the
    // window manager frames it later), the size that fits the screen with it, before the first
    // paint; elsewhere the same size again, which costs nothing.
    window.placeOnScreen();
    quorvel::startupMark("placed again");
    // What can wait comes after the first paint: listing the ports, the command line's port
    // (after the list, which would clear it), following the system's ports, and looking the icon
    // up in the theme. A port to open at once does not wait for a paint (which Qt's offscreen
    // platform never makes under Wine).
    const bool open = parser.isSet(openOption) && !positional.isEmpty();
    const bool log = parser.isSet(logOption);
    const auto afterShow = [&host, &window, positional, open, log] {
        quorvel::startupMark("first paint");
        host.post([](quorvel::Session &s) { s.ListPorts(); });
        if (log)
            host.post([](quorvel::Session &s) { s.setLogValue(1); });
        if (!positional.isEmpty())
            window.preselectPort(positional.first());
        else
            window.preselectRememberedPort(); // the port of the last run
        if (open)
            host.post([](quorvel::Session &s) { s.cmdAbrirPorta_Click(); });
        host.followPorts(std::chrono::seconds(2));
        QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("quorvel")));
        quorvel::startupMark("after first paint done");
    };
    if (open)
        QTimer::singleShot(0, &window, afterShow);
    else
        new AfterFirstPaint(window.windowHandle(), afterShow);
    return QApplication::exec();
}
