#include "ctl.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "app/profile/profile.h"
#include "app/profile/profileform.h"
#include "app/profile/safefile.h"
#include "app/report/reportrow.h"
#include "serial/printable.h"
#include "serial/qt/portidentity.h"
#include "unitlink.h"

namespace quorvel::ctl {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using profile::Profile;

// A refusal of the same parameter after the writer has already dropped what it could: the unit
// will refuse it for ever.
constexpr int RefusalsToGiveUp = 2;

constexpr auto DefaultTimeout = 60s;
constexpr auto DefaultPoll = 2000ms;
constexpr auto MinPoll = 100ms;

// Output shared by the units' threads, a whole line at a time.
class Printer
{
public:
    Printer(QTextStream &out, QTextStream &err, bool quiet, bool progress)
        : m_out(out), m_err(err), m_quiet(quiet), m_progress(progress && !quiet)
    {
    }
    void result(const QString &line) { write(m_out, line); }
    // What went well; --quiet leaves it out.
    void info(const QString &line)
    {
        if (!m_quiet)
            write(m_out, line);
    }
    void error(const QString &line) { write(m_err, line); }
    void progress(const QString &line)
    {
        if (m_progress)
            write(m_err, line);
    }

private:
    // Lines carry text from the unit: control characters are shown, never acted on by the
    // terminal. A result may span lines (the profile), so line ends stay.
    void write(QTextStream &stream, const QString &line)
    {
        QStringList parts = line.split(QLatin1Char('\n'));
        for (QString &part : parts)
            part = QString::fromStdString(escapeControls(part.toStdString()));
        const QString shown = parts.join(QLatin1Char('\n'));
        std::lock_guard lock(m_mutex);
        stream << shown << '\n';
        stream.flush();
    }

    QTextStream &m_out;
    QTextStream &m_err;
    bool m_quiet;
    bool m_progress;
    std::mutex m_mutex;
};

struct Options
{
    QString command;
    QStringList arguments;
    QStringList ports;
    std::chrono::milliseconds timeout = DefaultTimeout;
    std::chrono::milliseconds poll = DefaultPoll;
    QString logFolder;
    bool quiet = false;
    QString output;
    int count = 0; // 0: until stopped
    report::Format format = report::Format::Csv;
};

QString seconds(std::chrono::milliseconds d)
{
    return QString::number(static_cast<double>(d.count()) / 1000.0);
}

QString noAnswer(const Options &o, const QString &awaited)
{
    return QStringLiteral("sem resposta em %1 s (%2)").arg(seconds(o.timeout), awaited);
}

QString otherUnitAnswered(const UnitLink::Observation &ob)
{
    return QStringLiteral("outra unidade respondeu na porta depois que a linha caiu (ESN %1 em "
                          "vez de %2)")
        .arg(QString::fromStdString(ob.snapshot->form.txtDevice(1).text),
             QString::fromStdString(ob.firstEsn));
}

SessionSettings settingsFor(const Options &o, const QString &port)
{
    SessionSettings s;
    // Not the window's own name: a writer's run-time failure comes out as a message, not as a
    // status text that nobody sees.
    s.executableName = "quorvelctl";
    if (!o.logFolder.isEmpty()) {
        QString folder = o.logFolder;
        // Units provisioned together log apart, or their lines could not be told apart.
        if (o.ports.size() > 1) {
            QString name = port;
            name.replace(QLatin1Char('/'), QLatin1Char('_'))
                .replace(QLatin1Char('\\'), QLatin1Char('_'));
            while (name.startsWith(QLatin1Char('_')))
                name.remove(0, 1);
            folder = QDir(folder).filePath(name);
        }
        s.logFolders = {QFileInfo(folder).absoluteFilePath().toStdString()};
    }
    const QLocale locale = QLocale::system();
    s.numberFormat = {locale.decimalPoint().toStdString(), locale.groupSeparator().toStdString()};
    s.pollInterval = o.poll;
    // Only apply writes; the other commands promise to leave the unit as it is.
    s.writesAllowed = o.command == QLatin1String("apply");
    s.versionMajor = QUORVEL_VERSION_MAJOR;
    s.versionMinor = QUORVEL_VERSION_MINOR;
    s.versionRevision = QUORVEL_VERSION_PATCH;
    return s;
}

// A unit whose session lists no port but its own. A traffic log that cannot be written is said
// once on stderr; the command goes on and its exit status stays what the unit makes it.
std::unique_ptr<UnitLink> makeUnit(const Options &o, const QString &port, Printer &printer)
{
    auto unit = std::make_unique<UnitLink>(port, settingsFor(o, port));
    if (o.logFolder.isEmpty())
        return unit;
    SessionHost &host = unit->host();
    const QString prefix = o.ports.size() > 1 ? port + QStringLiteral(": ") : QString();
    QObject::connect(
        &host, &SessionHost::trafficLogged, &host,
        [&host, &printer, prefix](const TrafficEntry &entry) {
            if (entry.direction != TrafficDirection::Note)
                return;
            // On the session's thread, within its event: the query runs there and then.
            const bool aboutTheLog =
                host.query<bool>([&entry](Session &s) { return s.form().logNote == entry.text; });
            if (aboutTheLog)
                printer.error(QStringLiteral("quorvelctl: ") + prefix +
                              QString::fromStdString(entry.text));
        },
        Qt::DirectConnection);
    return unit;
}

// ---------------------------------------------------------------------------------------------
// Command line

const char *const Commands[] = {"ports", "identify", "read", "apply", "monitor", "reboot"};

QString usageText()
{
    return QStringLiteral(
        "Comandos:\n"
        "  ports                         lista as portas seriais do sistema\n"
        "  --port P identify             modelo, ESN e versão, um por linha\n"
        "  --port P read [-o ARQUIVO]    identifica, relê e imprime o perfil (JSON)\n"
        "  --port P [--port Q ...] apply PERFIL\n"
        "                                grava o perfil e confere pela releitura; várias\n"
        "                                portas são configuradas ao mesmo tempo\n"
        "  --port P monitor [--count N] [--format csv|json|text-csv]\n"
        "                                um relatório de status decodificado por linha\n"
        "  --port P reboot               reinicia a unidade\n"
        "\n"
        "Saída: 0 feito (e verificado, no apply); 1 a unidade recusou ou a verificação achou\n"
        "diferenças; 2 uso incorreto ou perfil inválido (nada é enviado); 3 a porta não abriu;\n"
        "4 sem resposta a tempo.\n");
}

// Fills the options, or returns the reason the command line is unusable ("" for --help).
std::optional<QString> parseOptions(const QStringList &arguments, Options &o, QString &help)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Identifica, lê, configura e monitora rastreadores pela porta serial.\n\n") +
        usageText());
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Mostra esta ajuda."));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Porta da unidade (ttyUSB0, /dev/pts/3, 3 para "
                                                 "COM3); apply aceita várias."),
                                  QStringLiteral("porta"));
    const QCommandLineOption timeout(
        QStringLiteral("timeout"),
        QStringLiteral("Limite, em segundos, para o comando (monitor: para cada relatório)."),
        QStringLiteral("S"), QStringLiteral("60"));
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("Grava o log de tráfego nesta pasta."),
                                 QStringLiteral("pasta"));
    const QCommandLineOption quiet(QStringLiteral("quiet"),
                                   QStringLiteral("Só resultados, diferenças e erros."));
    const QCommandLineOption poll(QStringLiteral("poll-ms"),
                                  QStringLiteral("Período da consulta de status, em ms."),
                                  QStringLiteral("ms"), QStringLiteral("2000"));
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("read: grava o perfil neste arquivo (um "
                                                   "arquivo comum; - é a saída padrão)."),
                                    QStringLiteral("arquivo"));
    const QCommandLineOption count(QStringLiteral("count"),
                                   QStringLiteral("monitor: termina após N relatórios."),
                                   QStringLiteral("N"));
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("monitor: csv (com cabeçalho, números "
                                                   "simples), json (um objeto por linha) ou "
                                                   "text-csv (os textos da janela)."),
                                    QStringLiteral("formato"), QStringLiteral("csv"));
    parser.addOptions({helpOption, port, timeout, log, quiet, poll, output, count, format});
    parser.addPositionalArgument(QStringLiteral("comando"),
                                 QStringLiteral("ports, identify, read, apply, monitor ou reboot"));

    if (!parser.parse(QStringList{QStringLiteral("quorvelctl")} + arguments))
        return parser.errorText();
    if (parser.isSet(helpOption)) {
        help = parser.helpText();
        return QString();
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return QStringLiteral("falta o comando");
    o.command = positional.first();
    o.arguments = positional.mid(1);
    if (std::none_of(std::begin(Commands), std::end(Commands),
                     [&](const char *c) { return o.command == QLatin1String(c); }))
        return QStringLiteral("comando desconhecido: %1").arg(o.command);

    o.ports = parser.values(port);
    if (o.command == QLatin1String("ports")) {
        if (!o.ports.isEmpty())
            return QStringLiteral("ports não usa --port");
    } else if (o.ports.isEmpty()) {
        return QStringLiteral("%1 precisa de --port").arg(o.command);
    } else if (o.ports.size() > 1 && o.command != QLatin1String("apply")) {
        return QStringLiteral("só apply aceita mais de uma --port");
    }
    for (qsizetype i = 0; i < o.ports.size(); ++i) {
        if (o.ports.at(i).trimmed().isEmpty())
            return QStringLiteral("--port vazia");
        if (o.ports.indexOf(o.ports.at(i)) != i)
            return QStringLiteral("a porta %1 foi dada duas vezes").arg(o.ports.at(i));
        // Two names of one device (a link and its target) would be two sessions on one line.
        const QString device = portidentity::deviceKey(o.ports.at(i));
        for (qsizetype j = 0; j < i; ++j)
            if (portidentity::deviceKey(o.ports.at(j)) == device)
                return QStringLiteral("as portas %1 e %2 são o mesmo dispositivo: a porta foi dada "
                                      "duas vezes")
                    .arg(o.ports.at(j), o.ports.at(i));
    }

    const qsizetype wanted = o.command == QLatin1String("apply") ? 1 : 0;
    if (o.arguments.size() < wanted)
        return QStringLiteral("apply precisa do arquivo do perfil");
    if (o.arguments.size() > wanted)
        return QStringLiteral("argumento inesperado: %1").arg(o.arguments.at(wanted));

    bool ok = false;
    const double s = parser.value(timeout).toDouble(&ok);
    if (!ok || !(s > 0) || s > 7 * 86400)
        return QStringLiteral("valor inválido para --timeout: %1").arg(parser.value(timeout));
    o.timeout = std::chrono::milliseconds(static_cast<long long>(s * 1000));
    const int ms = parser.value(poll).toInt(&ok);
    if (!ok || ms < MinPoll.count() || ms > 3600 * 1000)
        return QStringLiteral("valor inválido para --poll-ms: %1").arg(parser.value(poll));
    o.poll = std::chrono::milliseconds(ms);
    o.logFolder = parser.value(log);
    if (parser.isSet(log) && o.logFolder.isEmpty())
        return QStringLiteral("--log precisa de uma pasta");
    o.quiet = parser.isSet(quiet);

    if (parser.isSet(output)) {
        if (o.command != QLatin1String("read"))
            return QStringLiteral("-o só vale para read");
        o.output = parser.value(output);
        if (o.output.isEmpty())
            return QStringLiteral("-o precisa de um arquivo");
    }
    if (parser.isSet(count) || parser.isSet(format)) {
        if (o.command != QLatin1String("monitor"))
            return QStringLiteral("--count e --format só valem para monitor");
    }
    if (parser.isSet(count)) {
        o.count = parser.value(count).toInt(&ok);
        if (!ok || o.count <= 0)
            return QStringLiteral("valor inválido para --count: %1").arg(parser.value(count));
    }
    const QString f = parser.value(format);
    if (f == QLatin1String("json"))
        o.format = report::Format::Json;
    else if (f == QLatin1String("text-csv"))
        o.format = report::Format::TextCsv;
    else if (f != QLatin1String("csv"))
        return QStringLiteral("formato desconhecido: %1 (csv, json ou text-csv)").arg(f);
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Commands on one unit

int listPorts(const Options &o, Printer &printer, const Environment &env)
{
    SessionHost host(settingsFor(o, {}));
    if (env.portCandidates)
        host.setPortCandidates(*env.portCandidates);
    host.start();
    // The window's own probe: the list holds the ports that opened.
    const auto names = host.query<std::vector<std::string>>([](Session &s) {
        std::vector<std::string> out;
        for (const ComboItem &item : s.form().cmbPorta.items)
            out.push_back(item.text);
        return out;
    });
    for (const std::string &name : names)
        printer.result(QString::fromStdString(name));
    return ExitDone;
}

// Opens the port; on failure says why and returns the exit status.
int openUnit(UnitLink &unit, Printer &printer)
{
    QString why;
    if (unit.open(why))
        return ExitDone;
    printer.error(QStringLiteral("quorvelctl: a porta %1 não abriu: %2").arg(unit.port(), why));
    return ExitPortClosed;
}

int identify(const Options &o, Printer &printer)
{
    const Clock::time_point deadline = Clock::now() + o.timeout;
    auto unit = makeUnit(o, o.ports.first(), printer);
    unit->start(!o.logFolder.isEmpty());
    if (int rc = openUnit(*unit, printer))
        return rc;
    const auto say = [&printer](const QString &t) { printer.error(QStringLiteral("quorvelctl: ") + t); };
    const auto seen = unit->waitUntil(UnitLink::identified, deadline, unit->lineWatcher(say));
    if (!seen) {
        say(noAnswer(o, QStringLiteral("identificação")));
        return ExitNoAnswer;
    }
    const Form &form = seen->snapshot->form;
    for (int i = 0; i <= 2; ++i)
        printer.result(QString::fromStdString(form.txtDevice(i).text));
    return ExitDone;
}

int read(const Options &o, Printer &printer)
{
    const Clock::time_point deadline = Clock::now() + o.timeout;
    // A file that cannot take the profile costs no dialogue: nothing is sent.
    const bool toFile = !o.output.isEmpty() && !safefile::isStandardOutput(o.output);
    if (toFile) {
        if (QString why = safefile::checkWritable(o.output); !why.isEmpty()) {
            printer.error(QStringLiteral("quorvelctl: -o: ") + why);
            return ExitUsage;
        }
    }
    auto unit = makeUnit(o, o.ports.first(), printer);
    unit->start(!o.logFolder.isEmpty());
    if (int rc = openUnit(*unit, printer))
        return rc;
    const auto say = [&printer](const QString &t) { printer.error(QStringLiteral("quorvelctl: ") + t); };
    const auto seen = unit->waitUntil(UnitLink::idleOrOther, deadline, unit->lineWatcher(say));
    if (!seen) {
        say(noAnswer(o, QStringLiteral("identificação e releitura")));
        return ExitNoAnswer;
    }
    if (seen->otherUnit) {
        say(otherUnitAnswered(*seen));
        return ExitNoAnswer;
    }
    const Profile p = profile::profileFromForm(seen->snapshot->form);
    if (!toFile) {
        printer.result(QString::fromUtf8(profile::toJson(p)).chopped(1));
        return ExitDone;
    }
    if (QString e = profile::saveProfile(p, o.output); !e.isEmpty()) {
        printer.error(QStringLiteral("quorvelctl: ") + e);
        return ExitUsage;
    }
    return ExitDone;
}

int reboot(const Options &o, Printer &printer)
{
    const Clock::time_point deadline = Clock::now() + o.timeout;
    auto unit = makeUnit(o, o.ports.first(), printer);
    unit->start(!o.logFolder.isEmpty());
    if (int rc = openUnit(*unit, printer))
        return rc;
    unit->host().post([](Session &s) { s.cmdReboot_Click(); });
    // The unit acknowledges before it restarts; without that nothing says the command arrived.
    if (!unit->waitUntil([](const UnitLink::Observation &ob) { return ob.rebootAcknowledged; },
                         deadline)) {
        printer.error(QStringLiteral("quorvelctl: ") +
                      noAnswer(o, QStringLiteral("confirmação do reboot")));
        return ExitNoAnswer;
    }
    printer.info(QStringLiteral("reboot enviado"));
    return ExitDone;
}

// Rows handed from the session thread to the printing one.
class RowQueue
{
public:
    void push(report::FormattedReport row)
    {
        {
            std::lock_guard lock(m_mutex);
            m_rows.push_back(std::move(row));
        }
        m_changed.notify_all();
    }
    std::optional<report::FormattedReport> pop(Clock::time_point deadline)
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_until(lock, deadline, [this] { return !m_rows.empty(); }))
            return std::nullopt;
        report::FormattedReport row = std::move(m_rows.front());
        m_rows.pop_front();
        return row;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<report::FormattedReport> m_rows;
};

int monitor(const Options &o, Printer &printer)
{
    Clock::time_point deadline = Clock::now() + o.timeout;
    RowQueue rows; // outlives the session that fills it
    auto unit = makeUnit(o, o.ports.first(), printer);
    unit->setReportListener([&rows, format = o.format](const Snapshot &snap) {
        rows.push(report::formatReport(format,
                                       QDateTime::currentDateTime().toString(Qt::ISODateWithMs),
                                       snap.form, snap.state));
    });
    unit->start(!o.logFolder.isEmpty());
    if (int rc = openUnit(*unit, printer))
        return rc;
    const auto say = [&printer](const QString &t) { printer.error(QStringLiteral("quorvelctl: ") + t); };
    const auto watch = unit->lineWatcher(say);
    if (!unit->waitUntil(UnitLink::idle, deadline, watch)) {
        say(noAnswer(o, QStringLiteral("identificação e releitura")));
        return ExitNoAnswer;
    }
    QStringList header;
    for (int printed = 0; o.count == 0 || printed < o.count; ++printed) {
        deadline = Clock::now() + o.timeout;
        const auto row = rows.pop(deadline);
        const UnitLink::Observation now = unit->observation();
        watch(now);
        if (now.otherUnit) {
            say(otherUnitAnswered(now));
            return ExitNoAnswer;
        }
        if (!row) {
            printer.error(QStringLiteral("quorvelctl: ") +
                          noAnswer(o, QStringLiteral("relatório de status")));
            return ExitNoAnswer;
        }
        // A changed configuration changes the columns: say so before the first row of it.
        if (!row->header.isEmpty() && row->header != header) {
            header = row->header;
            printer.result(report::csvLine(header));
        }
        printer.result(row->line);
    }
    return ExitDone;
}

// ---------------------------------------------------------------------------------------------
// apply

struct UnitRun
{
    std::unique_ptr<UnitLink> link;
    int status = ExitDone;
    QString outcome;
    QStringList differences;
};

bool refusedForGood(const UnitLink::Observation &now, const std::map<std::string, int> &before)
{
    for (const auto &[code, times] : now.refusals) {
        const auto it = before.find(code);
        if (times - (it == before.end() ? 0 : it->second) >= RefusalsToGiveUp)
            return true;
    }
    return false;
}

bool refusedAtAll(const UnitLink::Observation &now, const std::map<std::string, int> &before)
{
    return now.refusals != before;
}

// Open, identify, read back, and check the profile against the unit. Nothing is written.
void prepare(UnitRun &run, const Profile &p, const Options &o, Clock::time_point deadline)
{
    UnitLink &unit = *run.link;
    QString why;
    if (!unit.open(why)) {
        run.status = ExitPortClosed;
        run.outcome = QStringLiteral("a porta não abriu: %1").arg(why);
        return;
    }
    const auto seen = unit.waitUntil(UnitLink::idle, deadline);
    if (!seen) {
        run.status = ExitNoAnswer;
        run.outcome = noAnswer(o, QStringLiteral("identificação e releitura"));
        return;
    }
    const Form &form = seen->snapshot->form;
    if (QString e = profile::checkAgainstModel(p, form.txtDevice(0).text); !e.isEmpty()) {
        run.status = ExitUsage;
        run.outcome = QStringLiteral("perfil inválido para esta unidade: %1").arg(e);
        return;
    }
    // What only this unit lacks (a PID its vehicle does not offer) fails this unit alone.
    if (QString e = profile::checkApplicable(p, form); !e.isEmpty()) {
        run.status = ExitRefused;
        run.outcome = QStringLiteral("o perfil não pode ser aplicado: %1").arg(e);
    }
}

// As the technician does: once the read-back has filled the window, set the window from the
// profile, press "Configurar", wait for the write and the read-back after it, compare. A line
// lost on the way is waited for; when the same unit is back and read again, the profile is
// written again.
void write(UnitRun &run, const Profile &p, const Options &o, Clock::time_point deadline,
           Printer &printer, const QString &prefix)
{
    UnitLink &unit = *run.link;
    const auto watch = unit.lineWatcher(
        [&printer, &prefix](const QString &t) { printer.error(prefix + t); });
    int shownStep = -1;
    const auto onChange = [&](const UnitLink::Observation &ob) {
        watch(ob);
        if (!ob.snapshot)
            return;
        const WriteProgress &pr = ob.snapshot->form.progress;
        if (pr.total > 0 && pr.step > 0 && pr.step != shownStep) {
            shownStep = pr.step;
            printer.progress(prefix + QStringLiteral("escrita %1/%2").arg(pr.step).arg(pr.total));
        }
    };
    const std::map<std::string, int> refusalsBefore = unit.observation().refusals;
    for (int attempt = 1;; ++attempt) {
        // "Configurar" asks for the status report that starts the write itself.
        const auto reported = unit.waitUntil(UnitLink::idleOrOther, deadline, onChange);
        if (!reported) {
            run.status = ExitNoAnswer;
            run.outcome = noAnswer(o, QStringLiteral("identificação e releitura"));
            return;
        }
        if (reported->otherUnit) {
            run.status = ExitNoAnswer;
            run.outcome = otherUnitAnswered(*reported);
            return;
        }
        if (attempt > 1)
            printer.error(prefix + QStringLiteral("a unidade voltou: gravando o perfil de novo"));

        const QString refused = unit.host().query<QString>([&p](Session &s) {
            // Checked again where it is applied: the lists are those the session shows now.
            if (QString e = profile::applyProfile(s, p); !e.isEmpty())
                return e;
            s.cmdConfigurar_Click();
            if (!s.state().ConfigurePending)
                return QStringLiteral("\"Configurar\" está desabilitado");
            return QString();
        });
        if (!refused.isEmpty()) {
            run.status = ExitRefused;
            run.outcome = QStringLiteral("o perfil não pode ser aplicado: %1").arg(refused);
            return;
        }

        const int connection = UnitLink::connection(unit.observation());
        const auto done = unit.waitUntil(
            [&refusalsBefore, connection](const UnitLink::Observation &ob) {
                return UnitLink::idle(ob) || refusedForGood(ob, refusalsBefore) ||
                       UnitLink::connection(ob) != connection;
            },
            deadline, onChange);
        const UnitLink::Observation last = unit.observation();
        if (done && UnitLink::connection(*done) != connection &&
            !refusedForGood(*done, refusalsBefore))
            continue; // the line went during the write and came back: write again
        for (const QString &message : last.messages)
            printer.error(prefix + message);
        if (!done || refusedForGood(*done, refusalsBefore)) {
            if (refusedAtAll(last, refusalsBefore)) {
                run.status = ExitRefused;
                run.outcome = QStringLiteral("a unidade recusou a gravação (%1); ela pode ter "
                                             "ficado configurada só em parte")
                                  .arg(QString::fromStdString(last.lastRefusal));
            } else {
                run.status = ExitNoAnswer;
                run.outcome = noAnswer(o, QStringLiteral("gravação e releitura"));
            }
            return;
        }
        if (done->otherUnit) {
            run.status = ExitNoAnswer;
            run.outcome = otherUnitAnswered(*done);
            return;
        }
        if (const std::string &why = done->snapshot->state.WriteStopped; !why.empty()) {
            // The session stopped the write rather than have the unit refuse it for ever.
            run.status = ExitRefused;
            run.outcome = QStringLiteral("a unidade recusou a gravação (%1; %2); ela pode ter "
                                         "ficado configurada só em parte")
                              .arg(QString::fromStdString(why),
                                   QString::fromStdString(last.lastRefusal));
            return;
        }
        run.differences =
            profile::compareProfiles(p, profile::profileFromForm(done->snapshot->form));
        if (!run.differences.isEmpty()) {
            run.status = ExitRefused;
            run.outcome =
                QStringLiteral("%1 diferença(s) na verificação").arg(run.differences.size());
            return;
        }
        const Form &form = done->snapshot->form;
        run.outcome = QStringLiteral("configurado e verificado (%1, ESN %2)")
                          .arg(QString::fromStdString(form.txtDevice(0).text),
                               QString::fromStdString(form.txtDevice(1).text));
        return;
    }
}

template <typename Work> void inParallel(std::vector<UnitRun> &runs, Work work)
{
    std::vector<std::thread> threads;
    threads.reserve(runs.size());
    for (UnitRun &run : runs)
        threads.emplace_back([&run, &work] { work(run); });
    for (std::thread &t : threads)
        t.join();
}

int apply(const Options &o, Printer &printer)
{
    const Clock::time_point deadline = Clock::now() + o.timeout;
    const profile::ProfileResult parsed = profile::loadProfile(o.arguments.first());
    if (!parsed.ok()) {
        printer.error(QStringLiteral("quorvelctl: perfil inválido: %1").arg(parsed.error));
        return ExitUsage;
    }
    const Profile &p = parsed.profile;

    std::vector<UnitRun> runs(static_cast<std::size_t>(o.ports.size()));
    for (qsizetype i = 0; i < o.ports.size(); ++i) {
        runs[static_cast<std::size_t>(i)].link = makeUnit(o, o.ports.at(i), printer);
        runs[static_cast<std::size_t>(i)].link->start(!o.logFolder.isEmpty());
    }
    const bool several = runs.size() > 1;
    auto prefixOf = [several](const UnitRun &run) {
        return several ? run.link->port() + QStringLiteral(": ") : QString();
    };

    // Every unit is identified and the profile checked against each before any is written.
    inParallel(runs, [&](UnitRun &run) { prepare(run, p, o, deadline); });
    const bool invalid = std::any_of(runs.begin(), runs.end(),
                                     [](const UnitRun &r) { return r.status == ExitUsage; });
    if (invalid) {
        for (UnitRun &run : runs) {
            if (run.status == ExitDone) {
                run.status = ExitUsage;
                run.outcome =
                    QStringLiteral("nada gravado: o perfil é inválido para outra unidade");
            }
        }
    } else {
        inParallel(runs, [&](UnitRun &run) {
            if (run.status == ExitDone)
                write(run, p, o, deadline, printer, prefixOf(run));
        });
    }

    int status = ExitDone;
    for (const UnitRun &run : runs) {
        for (const QString &d : run.differences)
            printer.result(prefixOf(run) + d);
        const QString summary = run.link->port() + QStringLiteral(": ") + run.outcome;
        if (run.status == ExitDone)
            printer.info(summary);
        else
            printer.error(summary);
        status = std::max(status, run.status);
    }
    if (invalid)
        status = ExitUsage;
    return status;
}

} // namespace

int runCtl(const QStringList &arguments, QTextStream &out, QTextStream &err,
           const Environment &environment)
{
    Options o;
    QString help;
    if (const auto problem = parseOptions(arguments, o, help)) {
        if (problem->isEmpty()) {
            out << help;
            out.flush();
            return ExitDone;
        }
        err << "quorvelctl: " << QString::fromStdString(escapeControls(problem->toStdString()))
            << "\n"
            << "Use quorvelctl --help para ver os comandos.\n";
        err.flush();
        return ExitUsage;
    }
    Printer printer(out, err, o.quiet, environment.errIsTerminal);
    if (o.command == QLatin1String("ports"))
        return listPorts(o, printer, environment);
    if (o.command == QLatin1String("identify"))
        return identify(o, printer);
    if (o.command == QLatin1String("read"))
        return read(o, printer);
    if (o.command == QLatin1String("apply"))
        return apply(o, printer);
    if (o.command == QLatin1String("monitor"))
        return monitor(o, printer);
    return reboot(o, printer);
}

} // namespace quorvel::ctl
