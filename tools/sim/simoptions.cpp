/*
 * Turns the simulator's command-line arguments into SimSettings through one table, Table, whose
 * rows each name an option, give its value name, default and help text, and hold an apply function
 * that writes a value into the settings. parseSimOptions registers one QCommandLineOption per row
 * in table order and parses the arguments. It then handles help and stray arguments, and applies
 * every option that is set or has a default. The first value an apply function refuses ends the
 * parse with a message naming the option and the value.
 */
#include "simoptions.h"

#include <QCommandLineParser>

#include <chrono>
#include <limits>
#include <vector>

namespace quorvel::sim {

namespace {

// A whole number from low to high.
bool number(const QString &value, int low, int high, int &out)
{
    // Parses with QString::toInt and accepts only values within low and high inclusive; on failure
    // out keeps its earlier value, so "0" with low 1 fails and leaves the setting untouched.
    bool ok = false;
    const int n = value.toInt(&ok);
    if (!ok || n < low || n > high)
        return false;
    out = n;
    return true;
}

// Takes a whole number of milliseconds from 1 to high, so zero, negatives and fractions such as
// "2.5" are refused.
bool milliseconds(const QString &value, int high, std::chrono::milliseconds &out)
{
    int ms = 0;
    if (!number(value, 1, high, ms))
        return false;
    out = std::chrono::milliseconds(ms);
    return true;
}

// These helpers always succeed, so each row's apply function can simply return their result.
bool text(const QString &value, std::string &to)
{
    to = value.toStdString();
    return true;
}

bool turnOn(bool &flag)
{
    flag = true;
    return true;
}

// Each value of a repeated option is appended in command-line order.
bool append(const QString &value, std::vector<std::string> &to)
{
    to.push_back(value.toStdString());
    return true;
}

// Upper bound for counts whose only rule is that they be positive.
constexpr int Most = std::numeric_limits<int>::max();

// One option: how the parser knows it and how its value goes into the settings.
struct SimOption
{
    const char *name;
    const char *valueName;    // "" for a switch
    const char *defaultValue; // "" for none; an option with a default is always applied
    const char *description;
    // Takes the value (each value of a repeated option in turn, "" for a switch); false when it
    // is unusable.
    bool (*apply)(const QString &value, SimSettings &s);
    const char *unusable = "valor"; // as the message calls a value that is not taken
};

// The row order here is the order of the options vector in parseSimOptions, which finds a row as
// Table[i]. The rows with a default (model, esn, version, damage-every, line-end) are applied on
// every run, even when absent from the command line.
const SimOption Table[] = {
    {"model", "modelo", SimTracker::ObdModel.data(), "Modelo do rastreador (KV4820 ou outro).",
     [](const QString &v, SimSettings &s) { return text(v, s.model); }},
    {"esn", "esn", "123456789012345", "Número de série (ESN), só dígitos.",
     [](const QString &v, SimSettings &s) { return text(v, s.esn); }},
    {"version", "versão", "1.03", "Versão do firmware.",
     [](const QString &v, SimSettings &s) { return text(v, s.version); }},
    {"replay", "arquivo.zip", "",
     "Torna-se a unidade de um relatório para o suporte: identidade, configuração lida e "
     "relatórios como gravados (em ordem, no ritmo gravado, em laço). O que o zip não traz fica "
     "com os padrões do simulador, dito na saída de erro.",
     [](const QString &v, SimSettings &s) { return text(v, s.replay); }},
    {"link", "caminho", "", "Cria este link simbólico para o dispositivo.",
     [](const QString &v, SimSettings &s) { return text(v, s.line.linkPath); }},
    {"report-every", "S", "", "Envia por conta própria um relatório de status a cada S segundos.",
     [](const QString &v, SimSettings &s) {
         bool ok = false;
         // Accepts fractional seconds in (0, 86400]; !(seconds > 0) also refuses NaN. For example,
         // "2.5" becomes 2500 ms.
         const double seconds = v.toDouble(&ok);
         if (!ok || !(seconds > 0) || seconds > 86400)
             return false;
         s.line.reportEvery = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
         return true;
     }},
    {"chunked", "", "", "Divide cada resposta em pedaços aleatórios com pequenas pausas.",
     [](const QString &, SimSettings &s) { return turnOn(s.line.chunked); }},
    {"baud", "baud", "", "Envia no ritmo real da linha (10 bits por caractere).",
     [](const QString &v, SimSettings &s) { return number(v, 1, Most, s.line.baud); }},
    {"refuse", "GGPP", "",
     "Recusa gravações do parâmetro GGPP (grupo e parâmetro, ex. 1145). Pode ser repetida.",
     [](const QString &v, SimSettings &s) { return append(v, s.refusals); }},
    {"unplug-after", "N", "",
     "Desliga a linha após N comandos, como um cabo puxado, e a religa no mesmo link pouco "
     "depois.",
     [](const QString &v, SimSettings &s) { return number(v, 1, Most, s.line.unplugAfter); }},
    {"report-across-answers", "MS", "",
     "Após cada resposta, começa na mesma escrita um relatório de status próprio e o termina MS "
     "milissegundos depois.",
     [](const QString &v, SimSettings &s) {
         return milliseconds(v, 60000, s.line.reportAcrossAnswers);
     }},
    {"report-map", "HEX", "",
     "Mapa de relatório com que a unidade começa, 6 dígitos hex (sem o bit 0, ex. FFFFFE, os "
     "relatórios não trazem o mapa).",
     [](const QString &v, SimSettings &s) {
         bool ok = false;
         // Needs exactly six characters that toUInt reads as base 16: "FFFFFE" gives 0xFFFFFE,
         // while "FFFFF" and "1FFFFFE" fail the length test.
         const uint map = v.toUInt(&ok, 16);
         if (v.size() != 6 || !ok)
             return false;
         s.reportMap = map;
         return true;
     }},
    {"noise", "linha", "",
     "Envia esta linha antes de cada resposta (repetida: uma de cada vez). {esn} é o ESN, "
     "{report} um relatório de status do momento; ex. \"PRG;{esn};OK;10;80#000001;82#000001\" "
     "(uma confirmação atrasada).",
     [](const QString &v, SimSettings &s) { return append(v, s.line.noise); }},
    {"damage-reports", "tipo", "",
     "Danifica relatórios de status no caminho, um tipo de cada vez: missing-field, "
     "stray-separator, line-end-inside, cut-short, map-not-hex, map-nul, map-ff. Pode ser "
     "repetida.",
     [](const QString &v, SimSettings &s) {
         static const QStringList Kinds = {
             QStringLiteral("missing-field"),   QStringLiteral("stray-separator"),
             QStringLiteral("line-end-inside"), QStringLiteral("cut-short"),
             QStringLiteral("map-not-hex"),     QStringLiteral("map-nul"),
             QStringLiteral("map-ff")};
         // Only the listed kinds are appended; any other value fails, and the message calls it a
         // tipo, as this row's last field sets.
         return Kinds.contains(v) && append(v, s.line.damage);
     },
     "tipo"},
    {"damage-every", "N", "2", "Com --damage-reports: danifica um relatório a cada N (padrão 2).",
     [](const QString &v, SimSettings &s) { return number(v, 1, Most, s.line.damageEvery); }},
    // How the unit words its answers: units in the field differ in these details.
    {"ack-entries", "N", "",
     "Confirma cada gravação ecoando só as N primeiras entradas (ex. 1: PRG;<ESN>;OK;20;00#01).",
     [](const QString &v, SimSettings &s) { return number(v, 1, Most, s.dialect.echoedEntries); }},
    {"ack-lower-case", "", "", "Ecoa em minúsculas os valores hex das confirmações.",
     [](const QString &, SimSettings &s) { return turnOn(s.dialect.lowerCaseEcho); }},
    {"refusal-as-group-11", "", "",
     "Nomeia a recusa de um parâmetro assign do grupo 12 pelo número do grupo 11 (ex. "
     "ERR;<ESN>;1145 para uma gravação do 1245); vale com --refuse.",
     [](const QString &, SimSettings &s) { return s.dialect.refusalByGroup11 = true; }},
    {"report-check", "", "",
     "Termina cada relatório de status com um campo a mais, um valor de verificação *XX (ex. "
     "*5A).",
     [](const QString &, SimSettings &s) { return turnOn(s.dialect.reportCheck); }},
    {"trailing-separator", "", "", "Termina confirmações e relatórios de status com \";\".",
     [](const QString &, SimSettings &s) { return turnOn(s.dialect.trailingSeparator); }},
    {"answer-delay", "MS", "", "Responde a cada comando MS milissegundos depois de recebê-lo.",
     [](const QString &v, SimSettings &s) {
         return milliseconds(v, 60000, s.dialect.answerDelay);
     }},
    {"line-end", "fim", "crlf", "Fim de cada linha enviada: crlf (padrão), cr ou lf.",
     [](const QString &v, SimSettings &s) {
         // Maps the option's name to the characters sent, so "lf" gives "\n". The comparison is
         // case-sensitive, so "CRLF" or any other name fails.
         const char *const ends[][2] = {{"crlf", "\r\n"}, {"cr", "\r"}, {"lf", "\n"}};
         for (const auto &end : ends)
             if (v == QLatin1String(end[0])) {
                 s.dialect.lineEnd = end[1];
                 return true;
             }
         return false;
     }},
};

} // namespace

std::optional<QString> parseSimOptions(const QStringList &arguments, SimSettings &settings,
                                       QString &help)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simula um rastreador na outra ponta de uma linha serial (pseudo-terminal)."));
    // Kept so the isSet test below can ask for it; addHelpOption registers the help switches
    // itself.
    const QCommandLineOption helpOption = parser.addHelpOption();
    // Holds one option per Table row at the same index, so the second loop pairs options[i] with
    // Table[i].
    std::vector<QCommandLineOption> options;
    for (const SimOption &row : Table) {
        options.emplace_back(QLatin1String(row.name), QString::fromUtf8(row.description),
                             QString::fromUtf8(row.valueName), QString::fromUtf8(row.defaultValue));
        parser.addOption(options.back());
    }
    // QCommandLineParser takes the first argument as the program name, so one is prepended. A
    // parse error, such as an unknown option or a missing value, becomes the returned message.
    if (!parser.parse(QStringList{QStringLiteral("quorvel-sim")} + arguments))
        return parser.errorText();
    // A help request wins over every other check and leaves settings untouched; the empty string
    // returned tells the caller to print help.
    if (parser.isSet(helpOption) || parser.optionNames().contains(QStringLiteral("help-all"))) {
        help = parser.helpText();
        return QString();
    }
    // No positional arguments are accepted, and only the first one is named in the message.
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("argumento inesperado: %1")
            .arg(parser.positionalArguments().constFirst());

    for (std::size_t i = 0; i < options.size(); ++i) {
        const SimOption &row = Table[i];
        // A row is skipped only when it is both unset and without a default; an unset row with a
        // default gets that default from values().
        if (!parser.isSet(options[i]) && !*row.defaultValue)
            continue;
        // A switch carries no value, so its apply function runs once with an empty string. A
        // valued option runs apply for each occurrence in order, so a later value overwrites a
        // single setting and appends to a list.
        const QStringList values =
            *row.valueName ? parser.values(options[i]) : QStringList{QString()};
        // The first unusable value stops the parse, and settings already applied stay as they are.
        // For example, --baud 0 gives "valor inválido para --baud: 0".
        for (const QString &value : values)
            if (!row.apply(value, settings))
                return QStringLiteral("%1 inválido para --%2: %3")
                    .arg(QLatin1String(row.unusable), QLatin1String(row.name), value);
    }
    // nullopt means the settings are filled and the simulator should run.
    return std::nullopt;
}

} // namespace quorvel::sim
