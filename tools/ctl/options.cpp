/*
 * Turns the command line into Options. A Qt parser is told every row of the option table plus
 * --help, --version and --port. The first positional argument picks a command row, whose columns
 * decide how many ports and arguments it takes and which options it accepts. Each option that is
 * set, or that has a default, is then applied by its row's function in table order. The first
 * problem found ends the parse as its message. Help and version text go to the help out-parameter
 * with an empty message returned, so the caller can tell them from both a run and an error.
 */
#include "options.h"

#include <QCommandLineParser>
#include <QDateTime>

#include <algorithm>
#include <vector>

#include "commandtable.h"
#include "qt/host/systemsettings.h"
#include "qt/port/portidentity.h"
#include "unitrecord.h"

namespace quorvel::ctl {

namespace {

using Problem = std::optional<QString>;

// The lowest --poll-ms that is taken: 99 is refused, 100 is accepted.
constexpr std::chrono::milliseconds MinPoll{100};

// In the order the messages list them.
const Result AllResults[] = {Result::Ok,      Result::Differs,    Result::Refused,
                             Result::Lost,    Result::WrongModel, Result::Silent,
                             Result::Already, Result::Stopped,    Result::Matches};

// "a, b e c" (conjunction "e") or "a, b ou c".
QString listed(const QStringList &items, const QString &conjunction)
{
    // An empty list gives "" and a single item gives itself. Otherwise the items before the last
    // are joined by commas: ["a","b","c"] with "e" gives "a, b e c", and ["a","b"] gives "a e b".
    if (items.size() < 2)
        return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QLatin1Char(' ') +
           conjunction + QLatin1Char(' ') + items.last();
}

// For example "valor inválido para --timeout: abc", with the text exactly as it was given.
QString invalidValue(const char *option, const QString &value)
{
    return QStringLiteral("valor inválido para --%1: %2").arg(QLatin1String(option), value);
}

// The list is stored before it is checked. Any problem returned fails the whole parse, so what was
// stored is never used.
Problem applyPorts(const QStringList &ports, Options &o)
{
    o.ports = ports;
    for (qsizetype i = 0; i < ports.size(); ++i) {
        if (ports.at(i).trimmed().isEmpty())
            return QStringLiteral("--port vazia");
        // indexOf finds the first entry with the same text. When that entry is not i, an earlier
        // port was spelled exactly the same way. Names that differ in text only reach the
        // deviceKey comparison below.
        if (ports.indexOf(ports.at(i)) != i)
            return QStringLiteral("a porta %1 foi dada duas vezes").arg(ports.at(i));
        // Two names of one device (a link and its target) would be two sessions on one line.
        const QString device = portidentity::deviceKey(ports.at(i));
        // Each port is compared with every earlier one, so the message names the earlier port
        // first.
        for (qsizetype j = 0; j < i; ++j)
            if (portidentity::deviceKey(ports.at(j)) == device)
                return QStringLiteral("as portas %1 e %2 são o mesmo dispositivo: a porta foi dada "
                                      "duas vezes")
                    .arg(ports.at(j), ports.at(i));
    }
    return std::nullopt;
}

// A repeated --timeout uses its last value.
Problem applyTimeout(const QStringList &v, Options &o)
{
    bool ok = false;
    const double s = v.last().toDouble(&ok);
    // Seconds must be above zero and at most 7 days (604800). The negated test also refuses NaN,
    // because every comparison with NaN is false.
    if (!ok || !(s > 0) || s > 7 * 86400)
        return invalidValue("timeout", v.last());
    // Fractions are kept to the millisecond and the rest is cut: 1.5 gives 1500 ms.
    o.timeout = std::chrono::milliseconds(static_cast<long long>(s * 1000));
    return std::nullopt;
}

// Only a whole number of milliseconds is taken, from 100 up to 3600000 (one hour). "1.5" and "50"
// are both refused.
Problem applyPoll(const QStringList &v, Options &o)
{
    bool ok = false;
    const int ms = v.last().toInt(&ok);
    if (!ok || ms < MinPoll.count() || ms > 3600 * 1000)
        return invalidValue("poll-ms", v.last());
    o.poll = std::chrono::milliseconds(ms);
    return std::nullopt;
}

// A count that has to be 1 or more.
Problem applyCount(const char *option, const QString &value, int &count)
{
    // Text that is not a number, zero and negative values are all refused.
    bool ok = false;
    count = value.toInt(&ok);
    if (!ok || count <= 0)
        return invalidValue(option, value);
    return std::nullopt;
}

// monitor, diff and history print different forms; each keeps its own default when --format is
// absent.
Problem applyFormat(const QStringList &v, Options &o)
{
    // This depends on o.command, which parseOptions sets before any row is applied. diff keeps a
    // flag, history keeps the word itself, and every other command maps the word to a report
    // format. A --format that is never given leaves all three fields as Options starts them.
    const QString &f = v.last();
    if (o.command == QLatin1String("diff")) {
        if (f != QLatin1String("text") && f != QLatin1String("json"))
            return QStringLiteral("formato desconhecido: %1 (text ou json)").arg(f);
        o.diffJson = f == QLatin1String("json");
    } else if (o.command == QLatin1String("history")) {
        if (f != QLatin1String("text") && f != QLatin1String("csv") && f != QLatin1String("json"))
            return QStringLiteral("formato desconhecido: %1 (text, csv ou json)").arg(f);
        o.historyFormat = f;
    } else if (f == QLatin1String("json"))
        o.format = report::Format::Json;
    else if (f == QLatin1String("text-csv"))
        o.format = report::Format::TextCsv;
    else if (f == QLatin1String("csv"))
        o.format = report::Format::Csv;
    else
        return QStringLiteral("formato desconhecido: %1 (csv, json ou text-csv)").arg(f);
    return std::nullopt;
}

// An empty value is refused here, before parseLocation sees it. parseLocation's reason is then
// shown after the option's name.
Problem applyLedger(const QStringList &v, Options &o)
{
    o.ledger = v.last();
    if (o.ledger.isEmpty())
        return QStringLiteral("--ledger precisa de um histórico (ou none)");
    QString why;
    if (!ledger::parseLocation(o.ledger, &why))
        return QStringLiteral("--ledger: ") + why;
    return std::nullopt;
}

// The ledger names a result for machines ("differs"); history's own lines print it in words
// ("com diferenças"). Both are taken, so that a line read on the screen can be asked for again.
Problem applyResult(const QStringList &v, Options &o)
{
    // The value is trimmed and compared without case against both the machine name and the words
    // of each result, in AllResults order. Either form stores the machine name, so "Differs" and
    // its screen words filter the same way.
    const QString asked = v.last().trimmed();
    QStringList names, words;
    for (Result r : AllResults) {
        if (asked.compare(resultName(r), Qt::CaseInsensitive) == 0 ||
            asked.compare(resultWords(r), Qt::CaseInsensitive) == 0) {
            o.historyFilter.result = resultName(r);
            return std::nullopt;
        }
        // These lists are only finished when no result matched, and only then are they shown. A
        // result whose words equal its name is listed once, among the names.
        names << resultName(r);
        if (resultWords(r) != resultName(r))
            words << resultWords(r);
    }
    return QStringLiteral("resultado desconhecido: %1 (%2; ou como a saída o escreve: %3)")
        .arg(v.last(), listed(names, QStringLiteral("ou")), listed(words, QStringLiteral("ou")));
}

// The text is first read as a full ISO date and time. When that fails, it is read as a bare date
// and taken from the start of that day.
Problem applySince(const QStringList &v, Options &o)
{
    const QString &text = v.last();
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (day.isValid())
            t = day.startOfDay();
    }
    if (!t.isValid())
        return QStringLiteral("data inválida para --since: %1 (2026-12-13 ou 2026-12-13T09:00)")
            .arg(text);
    o.historyFilter.since = t;
    return std::nullopt;
}

// One option of the command line. The options of one group are named together when a command
// that takes none of them is given one.
struct OptionRow
{
    // The long name, which is also the text shown in the help.
    const char *name;
    const char *shortName = "";    // "" for none
    const char *valueName = "";    // "" for a switch
    const char *defaultValue = ""; // "" for none; an option with a default is always applied
    const char *description;
    // A row without a value here is taken by every command, so its group is never named in a
    // refusal.
    std::optional<Opt> only{}; // none: every command takes it
    int group = 0;             // options refused in one message share a number
    // Gets every value the parser holds for the option. Most rows use only the last one, so a
    // repeated option keeps its last value.
    Problem (*apply)(const QStringList &values, Options &o);
};

// In the order of the help and of the checks. --port is not here: which commands take it, and
// how many, is a column of the command table.
const OptionRow OptionTable[] = {
    {.name = "timeout",
     .valueName = "S",
     .defaultValue = "60",
     .description = "Limite, em segundos, para o comando (monitor: para cada relatório).",
     .apply = applyTimeout},
    {.name = "log",
     .valueName = "pasta",
     .description = "Grava o log de tráfego nesta pasta.",
     .apply = [](const QStringList &v, Options &o) -> Problem {
         // A repeated --log uses its last value. An empty folder name is refused.
         o.logFolder = v.last();
         if (o.logFolder.isEmpty())
             return QStringLiteral("--log precisa de uma pasta");
         return std::nullopt;
     }},
    {.name = "quiet",
     .description = "Só resultados, diferenças e erros.",
     .apply = [](const QStringList &, Options &o) -> Problem {
         // A switch: the values are ignored, and being set is enough.
         o.quiet = true;
         return std::nullopt;
     }},
    {.name = "poll-ms",
     .valueName = "ms",
     .defaultValue = "2000",
     .description = "Período da consulta de status, em ms.",
     .apply = applyPoll},
    {.name = "output",
     .shortName = "o",
     .valueName = "arquivo",
     .description = "read: grava o perfil neste arquivo (um arquivo comum; - é a saída padrão).",
     .only = Opt::Output,
     .group = 1,
     .apply = [](const QStringList &v, Options &o) -> Problem {
         // "-" is stored like any other name. This parse gives it no special meaning.
         o.output = v.last();
         if (o.output.isEmpty())
             return QStringLiteral("-o precisa de um arquivo");
         return std::nullopt;
     }},
    {.name = "count",
     .valueName = "N",
     .description = "monitor: termina após N relatórios.",
     .only = Opt::Count,
     .group = 2,
     .apply = [](const QStringList &v,
                 Options &o) { return applyCount("count", v.last(), o.count); }},
    {.name = "format",
     .valueName = "formato",
     .description = "monitor: csv (o padrão; com cabeçalho, números simples), json (um objeto por "
                    "linha) ou text-csv (os textos da janela); diff: text (o padrão) ou json (um "
                    "objeto por mudança); history: text (o padrão), csv ou json.",
     .only = Opt::Format,
     .group = 2,
     .apply = applyFormat},
    {.name = "ports",
     .valueName = "padrão",
     .description = "provision: vigia as portas cujo nome segue este padrão ('/dev/ttyUSB*'); "
                    "pode ser repetida.",
     .only = Opt::Ports,
     .group = 3,
     .apply = [](const QStringList &v, Options &o) -> Problem {
         // Unlike the other rows, every pattern given is kept. A blank or whitespace-only pattern
         // anywhere among them fails the option.
         o.portPatterns = v;
         for (const QString &pattern : v)
             if (pattern.trimmed().isEmpty())
                 return QStringLiteral("--ports vazio");
         return std::nullopt;
     }},
    {.name = "units",
     .valueName = "N",
     .description = "provision: termina após N unidades registradas.",
     .only = Opt::Units,
     .group = 3,
     .apply = [](const QStringList &v,
                 Options &o) { return applyCount("units", v.last(), o.units); }},
    {.name = "again",
     .description = "provision: grava de novo uma unidade já configurada nesta sessão ou, "
                    "segundo o histórico, com este perfil.",
     .only = Opt::Again,
     .group = 3,
     .apply = [](const QStringList &, Options &o) -> Problem {
         // This row comes before "check" in the table, so o.again is already set when the check
         // row runs. The check row's refusal of --again relies on that order.
         o.again = true;
         return std::nullopt;
     }},
    {.name = "check",
     .description = "provision: só confere cada unidade com o perfil e registra matches ou "
                    "differs (com as diferenças); nada é gravado.",
     .only = Opt::Check,
     .group = 3,
     .apply = [](const QStringList &, Options &o) -> Problem {
         // A check writes nothing, so there is nothing to do again.
         if (o.again)
             return QStringLiteral("--again não vale com --check");
         // Set only after the --again test has passed.
         o.check = true;
         return std::nullopt;
     }},
    {.name = "report",
     .valueName = "arquivo",
     .description = "apply e provision: acrescenta um registro JSON por unidade a este arquivo.",
     .only = Opt::Report,
     .group = 4,
     .apply = [](const QStringList &v, Options &o) -> Problem {
         // Only the file name is kept here. Nothing checks the path at this point.
         o.report = v.last();
         if (o.report.isEmpty())
             return QStringLiteral("--report precisa de um arquivo");
         return std::nullopt;
     }},
    {.name = "ledger",
     .valueName = "URL",
     .description = "apply, provision e history: o histórico (sqlite:ARQUIVO, "
                    "postgresql://usuário@servidor[:porta]/banco ou none).",
     .only = Opt::Ledger,
     .group = 5,
     .apply = applyLedger},
    {.name = "esn",
     .valueName = "E",
     .description = "history: só os registros deste ESN.",
     .only = Opt::Esn,
     .group = 6,
     .apply = [](const QStringList &v, Options &o) -> Problem {
         // Stored as given: the ESN is neither trimmed nor checked.
         o.historyFilter.esn = v.last();
         return std::nullopt;
     }},
    {.name = "since",
     .valueName = "DATA",
     .description = "history: só os registros desde esta data (2026-12-13 ou 2026-12-13T09:00, "
                    "hora local; Z ou -03:00 no fim para outra).",
     .only = Opt::Since,
     .group = 6,
     .apply = applySince},
    {.name = "result",
     .valueName = "R",
     .description =
         "history: só os registros com este resultado (ok, differs, refused, lost, "
         "wrong-model, silent, already, matches), ou como a saída o escreve (com diferenças, "
         "perdida, …).",
     .only = Opt::Result,
     .group = 6,
     .apply = applyResult},
    {.name = "station",
     .valueName = "S",
     .description = "history: só os registros desta estação (nome do computador).",
     .only = Opt::Station,
     .group = 6,
     .apply = [](const QStringList &v, Options &o) -> Problem {
         // Stored as given, like --esn.
         o.historyFilter.station = v.last();
         return std::nullopt;
     }},
};

bool takes(const CommandRow &command, const OptionRow &option)
{
    // A row with no command column is taken by every command. Otherwise the command table decides.
    return !option.only || command.takes(*option.only);
}

// How the messages write the option: "-o", "--count".
QString shown(const OptionRow &option)
{
    // The short name wins when there is one: the output row shows as "-o", and count shows as
    // "--count".
    return *option.shortName ? QStringLiteral("-%1").arg(QLatin1String(option.shortName))
                             : QStringLiteral("--%1").arg(QLatin1String(option.name));
}

// "--count e --format só valem para monitor e history": the option's group, and the commands
// that take any of them.
QString notForThisCommand(const OptionRow &option)
{
    // Every option of the group is named, even those not given. A command is listed when it takes
    // at least one option of the group.
    QStringList names, commands;
    for (const OptionRow &other : OptionTable)
        if (other.group == option.group)
            names << shown(other);
    for (const CommandRow &command : commandTable())
        if (std::any_of(std::begin(OptionTable), std::end(OptionTable),
                        [&](const OptionRow &other) {
                            return other.group == option.group && takes(command, other);
                        }))
            commands << QLatin1String(command.name);
    // The verb is singular when the group holds a single option, so group 1 reads "-o só vale para
    // …".
    return QStringLiteral("%1 só %2 para %3")
        .arg(listed(names, QStringLiteral("e")),
             names.size() > 1 ? QStringLiteral("valem") : QStringLiteral("vale"),
             listed(commands, QStringLiteral("e")));
}

QCommandLineOption qtOption(const OptionRow &row)
{
    // The short name is placed first in the list. The default is handed to Qt, so values() returns
    // it even when isSet() is false.
    QStringList names{QLatin1String(row.name)};
    if (*row.shortName)
        names.prepend(QLatin1String(row.shortName));
    return QCommandLineOption(names, QString::fromUtf8(row.description),
                              QString::fromUtf8(row.valueName),
                              QString::fromUtf8(row.defaultValue));
}

QCommandLineOption portOption()
{
    // No default: an absent --port yields an empty list, which checkPorts then judges.
    return QCommandLineOption(QStringLiteral("port"),
                              QStringLiteral("Porta da unidade (ttyUSB0, /dev/pts/3, 3 para "
                                             "COM3); apply e diff aceitam várias."),
                              QStringLiteral("porta"));
}

QCommandLineOption helpOption()
{
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                              QStringLiteral("Mostra esta ajuda."));
}

// One command as the list of commands shows it: the command line, then what it does in a
// column of its own.
QString commandEntry(const CommandRow &command)
{
    // The width of the synopsis column, counting the two leading spaces.
    constexpr qsizetype Column = 32;
    QString line = QStringLiteral("  ") + QString::fromUtf8(command.synopsis);
    // A shorter line is padded to 32 columns. A line of 32 columns or more ends there, and the
    // summary starts on the next line after 32 spaces.
    line = line.size() < Column ? line.leftJustified(Column)
                                : line + QLatin1Char('\n') + QString(Column, QLatin1Char(' '));
    // Each line break in the summary is followed by the same 32 spaces, so later lines stay under
    // its first.
    return line +
           QString::fromUtf8(command.summary)
               .replace(QLatin1Char('\n'), QLatin1Char('\n') + QString(Column, QLatin1Char(' '))) +
           QLatin1Char('\n');
}

const char *const AboutLedgerAndExit =
    "\n"
    "Histórico: apply e provision gravam um registro por unidade no histórico (--ledger:\n"
    "sqlite:ARQUIVO, postgresql://usuário@servidor[:porta]/banco ou none; sem ele, o\n"
    "arquivo ledger.sqlite da pasta de dados do usuário). provision não grava de novo uma\n"
    "unidade cujo último registro é ok com o mesmo perfil (já configurada), salvo com\n"
    "--again. provision --check registra matches ou differs como conferência, sem gravar\n"
    "nada; uma conferência nunca torna uma unidade já configurada. Um registro que o\n"
    "histórico não aceita vai para o stderr em JSON e fica guardado para a próxima execução.\n"
    "\n"
    "Saída: 0 feito (e verificado, no apply; a unidade tem o perfil, no diff); 1 a unidade\n"
    "recusou ou a verificação achou diferenças (diff: a unidade difere do perfil); 2 uso\n"
    "incorreto ou perfil inválido (nada é enviado); 3 a porta não abriu; 4 sem resposta a\n"
    "tempo; 5 (read, monitor) a unidade responde, mas não envia o mapa de relatório; 6 outra\n"
    "unidade respondeu na porta depois que a linha caiu. apply e provision: 1 também quando\n"
    "um registro de --report não pôde ser gravado. provision: 0 se toda unidade registrada\n"
    "ficou ok, já configurada ou (--check) confere, 1 se não, 2 uso incorreto ou perfil\n"
    "inválido; ao terminar (também com Ctrl+C) diz quantas unidades teve cada resultado.\n"
    "7 (apply, provision) as unidades foram bem, mas algum registro não foi gravado a tempo\n"
    "no histórico (ficou guardado); (history) o histórico não respondeu. 8 (read, monitor)\n"
    "chegam relatórios de status, mas nenhum legível.\n";

// The whole help: every command and every option.
QString fullHelp(QCommandLineParser &parser)
{
    // This changes the parser it is given, setting a description and adding a positional argument.
    // parseOptions returns straight after calling it, so nothing else reads that parser.
    QString commands = QStringLiteral("Comandos:\n");
    QStringList names;
    for (const CommandRow &command : commandTable()) {
        commands += commandEntry(command);
        names << QLatin1String(command.name);
    }
    parser.setApplicationDescription(
        QStringLiteral("Identifica, lê, configura e monitora rastreadores pela porta serial.\n\n") +
        commands + QString::fromUtf8(AboutLedgerAndExit));
    parser.addPositionalArgument(QStringLiteral("comando"), listed(names, QStringLiteral("ou")));
    return parser.helpText();
}

// One command's help: its line, the options it takes and its argument.
QString commandHelp(const CommandRow &command)
{
    // A fresh parser, so the help lists only what this command accepts.
    QCommandLineParser parser;
    // What the command does is said beside its name, under the arguments.
    parser.setApplicationDescription(
        QStringLiteral("quorvelctl %1\n\nOs códigos de saída e o histórico: quorvelctl --help.")
            .arg(QString::fromUtf8(command.synopsis)));
    parser.addOption(helpOption());
    // --port is offered only to commands that use a port.
    if (command.port != PortUse::None)
        parser.addOption(portOption());
    for (const OptionRow &option : OptionTable)
        if (takes(command, option))
            parser.addOption(qtOption(option));
    const QString name = QLatin1String(command.name);
    // The command's own name is added as a positional argument, so helpText shows it beside its
    // summary. The summary is joined onto one line.
    parser.addPositionalArgument(
        name, QString::fromUtf8(command.summary).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    // An argument with a "missing" message is required and is shown bare. Any other argument is
    // shown in brackets.
    if (command.argument.name) {
        const QString argument = QString::fromUtf8(command.argument.name);
        parser.addPositionalArgument(
            argument, QString::fromUtf8(command.argument.description),
            command.argument.missing ? argument : QStringLiteral("[%1]").arg(argument));
    }
    return parser.helpText();
}

// The rules of --port: which commands take it, and how many.
Problem checkPorts(const CommandRow &command, const QStringList &ports, Options &o)
{
    // The reason text is appended directly after "--port", so it must carry its own leading space
    // or punctuation.
    if (command.port == PortUse::None) {
        if (!ports.isEmpty())
            return QStringLiteral("%1 não usa --port%2")
                .arg(o.command, QString::fromUtf8(command.noPortReason));
        return std::nullopt;
    }
    if (ports.isEmpty())
        return QStringLiteral("%1 precisa de --port").arg(o.command);
    // More than one port is refused unless the command is marked Several. The message names every
    // Several command from the table.
    if (ports.size() > 1 && command.port != PortUse::Several) {
        QStringList several;
        for (const CommandRow &c : commandTable())
            if (c.port == PortUse::Several)
                several << QLatin1String(c.name);
        return QStringLiteral("só %1 %2 mais de uma --port")
            .arg(listed(several, QStringLiteral("e")),
                 several.size() > 1 ? QStringLiteral("aceitam") : QStringLiteral("aceita"));
    }
    // Only after the count is right are the ports themselves checked.
    return applyPorts(ports, o);
}

Problem checkArguments(const CommandRow &command, const QStringList &arguments)
{
    // A command takes at most one argument, and needs it only when the row has a "missing"
    // message.
    const qsizetype most = command.argument.name ? 1 : 0;
    const qsizetype least = command.argument.missing ? 1 : 0;
    // The message is the command name followed by that text.
    if (arguments.size() < least)
        return QStringLiteral("%1 %2").arg(QLatin1String(command.name),
                                           QString::fromUtf8(command.argument.missing));
    // The first extra argument is named: with room for one, arguments.at(1).
    if (arguments.size() > most)
        return QStringLiteral("argumento inesperado: %1").arg(arguments.at(most));
    return std::nullopt;
}

Problem unknownCommand(const QString &name)
{
    return QStringLiteral("comando desconhecido: %1").arg(name);
}

// --help, help and help COMMAND: the text goes to help and "" is returned.
Problem answerHelp(QCommandLineParser &parser, QStringList positional, bool helpCommand,
                   QString &help)
{
    // positional is a copy, so dropping "help" leaves the caller's list intact. "help diff x" is
    // refused, naming x.
    if (helpCommand) {
        positional.removeFirst();
        if (positional.size() > 1)
            return QStringLiteral("argumento inesperado: %1").arg(positional.at(1));
    }
    // The empty string rather than nullopt tells the caller that no command is to run.
    if (positional.isEmpty()) {
        help = fullHelp(parser);
        return QString();
    }
    const CommandRow *command = findCommand(positional.first());
    if (!command)
        return unknownCommand(positional.first());
    help = commandHelp(*command);
    return QString();
}

} // namespace

// nullopt means the command can run with o filled in. Any string stops the run: it is empty when
// help holds text to print, and otherwise it holds the problem to report.
std::optional<QString> parseOptions(const QStringList &arguments, Options &o, QString &help)
{
    QCommandLineParser parser;
    const QCommandLineOption helpOpt = helpOption();
    const QCommandLineOption versionOption(QStringLiteral("version"),
                                           QStringLiteral("Mostra a versão."));
    const QCommandLineOption port = portOption();
    parser.addOptions({helpOpt, versionOption, port});
    std::vector<QCommandLineOption> options;
    for (const OptionRow &row : OptionTable)
        options.push_back(qtOption(row));
    parser.addOptions(QList<QCommandLineOption>(options.begin(), options.end()));

    // QCommandLineParser skips its first element as the program name, so one is put in front of
    // the arguments. Unknown options and missing values fail here with Qt's own text.
    if (!parser.parse(QStringList{QStringLiteral("quorvelctl")} + arguments))
        return parser.errorText();
    const QStringList positional = parser.positionalArguments();
    // "help" counts as a command only in first place. Both forms are answered before the command
    // is looked up.
    const bool helpCommand = !positional.isEmpty() && positional.first() == QLatin1String("help");
    if (parser.isSet(helpOpt) || helpCommand)
        return answerHelp(parser, positional, helpCommand, help);
    // Checked after help, so when both --help and --version are given, the help is shown.
    if (parser.isSet(versionOption)) {
        help = QStringLiteral("quorvelctl %1\n").arg(versionText());
        return QString();
    }

    if (positional.isEmpty())
        return QStringLiteral("falta o comando");
    // The command must be set before the rows are applied, because applyFormat reads it.
    o.command = positional.first();
    o.arguments = positional.mid(1);
    const CommandRow *command = findCommand(o.command);
    if (!command)
        return unknownCommand(o.command);
    // Ports are checked first, then arguments, then options, and the first problem ends the parse.
    if (Problem p = checkPorts(*command, parser.values(port), o))
        return p;
    if (Problem p = checkArguments(*command, o.arguments))
        return p;
    // options was built from OptionTable in the same order, so index i names the same option in
    // both. The two must stay parallel.
    for (std::size_t i = 0; i < options.size(); ++i) {
        const OptionRow &row = OptionTable[i];
        const bool set = parser.isSet(options[i]);
        // An option given to a command that does not take it is refused with its whole group,
        // before its value is looked at.
        if (set && !takes(*command, row))
            return notForThisCommand(row);
        // Options with a default run even when absent: --timeout sets 60 s and --poll-ms sets 2000
        // ms. Unset rows with no default are skipped, so their fields keep the values Options
        // starts with.
        if (set || *row.defaultValue)
            if (Problem p = row.apply(parser.values(options[i]), o))
                return p;
    }
    return std::nullopt;
}

} // namespace quorvel::ctl
