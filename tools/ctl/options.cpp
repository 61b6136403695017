#include "options.h"

#include <QCommandLineParser>
#include <QDateTime>

#include <algorithm>
#include <iterator>

#include "qt/host/systemsettings.h"
#include "qt/port/portidentity.h"

namespace quorvel::ctl {

namespace {

constexpr std::chrono::milliseconds MinPoll{100};

const char *const Commands[] = {"ports",  "identify",  "read",   "apply",
                                "monitor", "reboot", "provision", "history"};

// The results a record may have, as the ledger and the report name them.
const char *const Results[] = {"ok",      "differs", "refused", "lost",
                               "wrong-model", "silent", "already"};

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
        "  --port P reboot               reinicia a unidade e imprime o seu ESN\n"
        "  provision PERFIL [--ports PADRÃO]... [--units N] [--report ARQUIVO] [--again]\n"
        "                                estação de lotes: configura e confere cada unidade\n"
        "                                ligada a uma porta que o PADRÃO (ex. '/dev/ttyUSB*')\n"
        "                                alcança, sem --ports os adaptadores USB do sistema\n"
        "  history [--esn E] [--since DATA] [--result R] [--station S] [--format text|csv|json]\n"
        "                                os registros do histórico, do mais novo ao mais antigo\n"
        "\n"
        "Histórico: apply e provision gravam um registro por unidade no histórico (--ledger:\n"
        "sqlite:ARQUIVO, postgresql://usuário@servidor[:porta]/banco ou none; sem ele, o\n"
        "arquivo ledger.sqlite da pasta de dados do usuário). provision não grava de novo uma\n"
        "unidade cujo último registro é ok com o mesmo perfil (já configurada), salvo com\n"
        "--again. Um registro que o histórico não aceita vai para o stderr em JSON e fica\n"
        "guardado para a próxima execução.\n"
        "\n"
        "Saída: 0 feito (e verificado, no apply); 1 a unidade recusou ou a verificação achou\n"
        "diferenças; 2 uso incorreto ou perfil inválido (nada é enviado); 3 a porta não abriu;\n"
        "4 sem resposta a tempo; 5 (read, monitor) a unidade responde, mas não envia o mapa de\n"
        "relatório; 6 outra unidade respondeu na porta depois que a linha caiu. apply e\n"
        "provision: 1 também quando um registro de --report não pôde ser gravado. provision: 0\n"
        "se toda unidade registrada ficou ok ou já configurada, 1 se não, 2 uso incorreto ou\n"
        "perfil inválido; ao terminar (também com Ctrl+C) diz quantas unidades teve cada\n"
        "resultado. 7 (apply, provision) as unidades foram bem, mas algum registro não foi\n"
        "gravado a tempo no histórico (ficou guardado); (history) o histórico não respondeu.\n"
        "8 (read, monitor) chegam relatórios de status, mas nenhum legível.\n");
}

} // namespace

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
    const QCommandLineOption versionOption(QStringLiteral("version"),
                                           QStringLiteral("Mostra a versão."));
    const QCommandLineOption ports(QStringLiteral("ports"),
                                   QStringLiteral("provision: vigia as portas cujo nome segue este "
                                                  "padrão ('/dev/ttyUSB*'); pode ser repetida."),
                                   QStringLiteral("padrão"));
    const QCommandLineOption units(
        QStringLiteral("units"), QStringLiteral("provision: termina após N unidades registradas."),
        QStringLiteral("N"));
    const QCommandLineOption again(QStringLiteral("again"),
                                   QStringLiteral("provision: grava de novo uma unidade já "
                                                  "configurada nesta sessão ou, segundo o "
                                                  "histórico, com este perfil."));
    const QCommandLineOption report(QStringLiteral("report"),
                                    QStringLiteral("apply e provision: acrescenta um registro JSON "
                                                   "por unidade a este arquivo."),
                                    QStringLiteral("arquivo"));
    const QCommandLineOption ledger(
        QStringLiteral("ledger"),
        QStringLiteral("apply, provision e history: o histórico (sqlite:ARQUIVO, "
                       "postgresql://usuário@servidor[:porta]/banco ou none)."),
        QStringLiteral("URL"));
    const QCommandLineOption esn(QStringLiteral("esn"),
                                 QStringLiteral("history: só os registros deste ESN."),
                                 QStringLiteral("E"));
    const QCommandLineOption since(
        QStringLiteral("since"),
        QStringLiteral("history: só os registros desde esta data (2026-12-13 ou "
                       "2026-12-13T09:00, hora local; Z ou -03:00 no fim para outra)."),
        QStringLiteral("DATA"));
    const QCommandLineOption result(QStringLiteral("result"),
                                    QStringLiteral("history: só os registros com este resultado "
                                                   "(ok, differs, refused, lost, wrong-model, "
                                                   "silent, already)."),
                                    QStringLiteral("R"));
    const QCommandLineOption station(QStringLiteral("station"),
                                     QStringLiteral("history: só os registros desta estação (nome "
                                                    "do computador)."),
                                     QStringLiteral("S"));
    parser.addOptions({helpOption, versionOption, port, ports, timeout, log, quiet, poll, output,
                       count, format, units, again, report, ledger, esn, since, result, station});
    parser.addPositionalArgument(
        QStringLiteral("comando"),
        QStringLiteral("ports, identify, read, apply, monitor, reboot, provision ou history"));

    if (!parser.parse(QStringList{QStringLiteral("quorvelctl")} + arguments))
        return parser.errorText();
    if (parser.isSet(helpOption)) {
        help = parser.helpText();
        return QString();
    }
    if (parser.isSet(versionOption)) {
        help = QStringLiteral("quorvelctl %1\n").arg(versionText());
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
    const bool provision = o.command == QLatin1String("provision");
    const bool history = o.command == QLatin1String("history");
    if (o.command == QLatin1String("ports") || history) {
        if (!o.ports.isEmpty())
            return QStringLiteral("%1 não usa --port").arg(o.command);
    } else if (provision) {
        if (!o.ports.isEmpty())
            return QStringLiteral("provision não usa --port: as portas vêm de --ports");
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

    const qsizetype wanted = o.command == QLatin1String("apply") || provision ? 1 : 0;
    if (o.arguments.size() < wanted)
        return QStringLiteral("%1 precisa do arquivo do perfil").arg(o.command);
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
    if (parser.isSet(count) || (parser.isSet(format) && !history)) {
        if (o.command != QLatin1String("monitor"))
            return QStringLiteral("--count e --format só valem para monitor e history");
    }
    if (parser.isSet(count)) {
        o.count = parser.value(count).toInt(&ok);
        if (!ok || o.count <= 0)
            return QStringLiteral("valor inválido para --count: %1").arg(parser.value(count));
    }
    const QString f = parser.value(format);
    if (history) {
        o.historyFormat = parser.isSet(format) ? f : QStringLiteral("text");
        if (o.historyFormat != QLatin1String("text") && o.historyFormat != QLatin1String("csv") &&
            o.historyFormat != QLatin1String("json"))
            return QStringLiteral("formato desconhecido: %1 (text, csv ou json)").arg(f);
    } else if (f == QLatin1String("json"))
        o.format = report::Format::Json;
    else if (f == QLatin1String("text-csv"))
        o.format = report::Format::TextCsv;
    else if (f != QLatin1String("csv"))
        return QStringLiteral("formato desconhecido: %1 (csv, json ou text-csv)").arg(f);

    if (!provision && (parser.isSet(ports) || parser.isSet(units) || parser.isSet(again)))
        return QStringLiteral("--ports, --units e --again só valem para provision");
    o.portPatterns = parser.values(ports);
    for (const QString &pattern : o.portPatterns)
        if (pattern.trimmed().isEmpty())
            return QStringLiteral("--ports vazio");
    if (parser.isSet(units)) {
        o.units = parser.value(units).toInt(&ok);
        if (!ok || o.units <= 0)
            return QStringLiteral("valor inválido para --units: %1").arg(parser.value(units));
    }
    o.again = parser.isSet(again);
    if (parser.isSet(report)) {
        if (o.command != QLatin1String("apply") && !provision)
            return QStringLiteral("--report só vale para apply e provision");
        o.report = parser.value(report);
        if (o.report.isEmpty())
            return QStringLiteral("--report precisa de um arquivo");
    }
    if (parser.isSet(ledger)) {
        if (o.command != QLatin1String("apply") && !provision && !history)
            return QStringLiteral("--ledger só vale para apply, provision e history");
        o.ledger = parser.value(ledger);
        QString why;
        if (o.ledger.isEmpty())
            return QStringLiteral("--ledger precisa de um histórico (ou none)");
        if (!ledger::parseLocation(o.ledger, &why))
            return QStringLiteral("--ledger: ") + why;
    }
    if (!history && (parser.isSet(esn) || parser.isSet(since) || parser.isSet(result) ||
                     parser.isSet(station)))
        return QStringLiteral("--esn, --since, --result e --station só valem para history");
    o.historyFilter.esn = parser.value(esn);
    o.historyFilter.station = parser.value(station);
    o.historyFilter.result = parser.value(result);
    if (parser.isSet(result) &&
        std::none_of(std::begin(Results), std::end(Results),
                     [&](const char *r) { return o.historyFilter.result == QLatin1String(r); }))
        return QStringLiteral("resultado desconhecido: %1 (ok, differs, refused, lost, "
                              "wrong-model, silent ou already)")
            .arg(o.historyFilter.result);
    if (parser.isSet(since)) {
        const QString text = parser.value(since);
        QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!t.isValid()) {
            const QDate day = QDate::fromString(text, Qt::ISODate);
            if (day.isValid())
                t = day.startOfDay();
        }
        if (!t.isValid())
            return QStringLiteral("data inválida para --since: %1 (2026-12-13 ou "
                                  "2026-12-13T09:00)")
                .arg(text);
        o.historyFilter.since = t;
    }
    return std::nullopt;
}

} // namespace quorvel::ctl
