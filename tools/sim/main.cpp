// quorvel-sim: plays a tracker on a pseudo-terminal until it is stopped by a signal. The first line
// printed is the device path, so that scripts and tests can open it.
#include "ptytracker.h"
#include "qt/language/qttranslations.h"

#include <QCommandLineParser>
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

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simula um rastreador na outra ponta de uma linha serial (pseudo-terminal)."));
    parser.addHelpOption();
    const QCommandLineOption model(QStringLiteral("model"),
                                   QStringLiteral("Modelo do rastreador (KV4820 ou outro)."),
                                   QStringLiteral("modelo"), QString(SimTracker::ObdModel.data()));
    const QCommandLineOption esn(QStringLiteral("esn"),
                                 QStringLiteral("Número de série (ESN), só dígitos."),
                                 QStringLiteral("esn"), QStringLiteral("123456789012345"));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Versão do firmware."),
                                     QStringLiteral("versão"), QStringLiteral("1.03"));
    const QCommandLineOption link(QStringLiteral("link"),
                                  QStringLiteral("Cria este link simbólico para o dispositivo."),
                                  QStringLiteral("caminho"));
    const QCommandLineOption reportEvery(
        QStringLiteral("report-every"),
        QStringLiteral("Envia por conta própria um relatório de status a cada S segundos."),
        QStringLiteral("S"));
    const QCommandLineOption chunked(
        QStringLiteral("chunked"),
        QStringLiteral("Divide cada resposta em pedaços aleatórios com pequenas pausas."));
    const QCommandLineOption baud(
        QStringLiteral("baud"),
        QStringLiteral("Envia no ritmo real da linha (10 bits por caractere)."),
        QStringLiteral("baud"));
    const QCommandLineOption refuse(
        QStringLiteral("refuse"),
        QStringLiteral("Recusa gravações do parâmetro GGPP (grupo e parâmetro, ex. 1145). "
                       "Pode ser repetida."),
        QStringLiteral("GGPP"));
    const QCommandLineOption unplugAfter(
        QStringLiteral("unplug-after"),
        QStringLiteral("Desliga a linha após N comandos, como um cabo puxado, e a religa no "
                       "mesmo link pouco depois."),
        QStringLiteral("N"));
    const QCommandLineOption reportAcross(
        QStringLiteral("report-across-answers"),
        QStringLiteral("Após cada resposta, começa na mesma escrita um relatório de status "
                       "próprio e o termina MS milissegundos depois."),
        QStringLiteral("MS"));
    const QCommandLineOption noise(
        QStringLiteral("noise"),
        QStringLiteral("Envia esta linha antes de cada resposta (repetida: uma de cada vez). "
                       "{esn} é o ESN, {report} um relatório de status do momento; ex. "
                       "\"PRG;{esn};OK;10;80#000001;82#000001\" (uma confirmação atrasada)."),
        QStringLiteral("linha"));
    const QCommandLineOption damage(
        QStringLiteral("damage-reports"),
        QStringLiteral("Danifica relatórios de status no caminho, um tipo de cada vez: "
                       "missing-field, stray-separator, line-end-inside, cut-short, map-not-hex, "
                       "map-nul, map-ff. Pode ser repetida."),
        QStringLiteral("tipo"));
    const QCommandLineOption damageEvery(
        QStringLiteral("damage-every"),
        QStringLiteral("Com --damage-reports: danifica um relatório a cada N (padrão 2)."),
        QStringLiteral("N"), QStringLiteral("2"));
    const QCommandLineOption reportMap(
        QStringLiteral("report-map"),
        QStringLiteral("Mapa de relatório com que a unidade começa, 6 dígitos hex (sem o bit 0, "
                       "ex. FFFFFE, os relatórios não trazem o mapa)."),
        QStringLiteral("HEX"));
    // How the unit words its answers: units in the field differ in these details.
    const QCommandLineOption ackEntries(
        QStringLiteral("ack-entries"),
        QStringLiteral("Confirma cada gravação ecoando só as N primeiras entradas (ex. 1: "
                       "PRG;<ESN>;OK;20;00#01)."),
        QStringLiteral("N"));
    const QCommandLineOption ackLowerCase(
        QStringLiteral("ack-lower-case"),
        QStringLiteral("Ecoa em minúsculas os valores hex das confirmações."));
    const QCommandLineOption refusalGroup11(
        QStringLiteral("refusal-as-group-11"),
        QStringLiteral("Nomeia a recusa de um parâmetro assign do grupo 12 pelo número do grupo "
                       "11 (ex. ERR;<ESN>;1145 para uma gravação do 1245); vale com --refuse."));
    const QCommandLineOption reportCheck(
        QStringLiteral("report-check"),
        QStringLiteral("Termina cada relatório de status com um campo a mais, um valor de "
                       "verificação *XX (ex. *5A)."));
    const QCommandLineOption trailingSeparator(
        QStringLiteral("trailing-separator"),
        QStringLiteral("Termina confirmações e relatórios de status com \";\"."));
    const QCommandLineOption answerDelay(
        QStringLiteral("answer-delay"),
        QStringLiteral("Responde a cada comando MS milissegundos depois de recebê-lo."),
        QStringLiteral("MS"));
    const QCommandLineOption lineEnd(
        QStringLiteral("line-end"),
        QStringLiteral("Fim de cada linha enviada: crlf (padrão), cr ou lf."),
        QStringLiteral("fim"), QStringLiteral("crlf"));
    parser.addOptions({model, esn, version, link, reportEvery, chunked, baud, refuse, unplugAfter,
                       reportAcross, reportMap, noise, damage, damageEvery, ackEntries,
                       ackLowerCase, refusalGroup11, reportCheck, trailingSeparator, answerDelay,
                       lineEnd});
    // A bad command line is a usage error like the others (process() would exit with 1).
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("argumento inesperado: %1")
                              .arg(parser.positionalArguments().constFirst()));

    PtyTracker::Options options;
    options.linkPath = parser.value(link).toStdString();
    options.chunked = parser.isSet(chunked);
    bool ok = true;
    if (parser.isSet(reportEvery)) {
        const double seconds = parser.value(reportEvery).toDouble(&ok);
        if (!ok || seconds <= 0 || seconds > 86400)
            return usageError(QStringLiteral("valor inválido para --report-every: %1")
                                  .arg(parser.value(reportEvery)));
        options.reportEvery = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    }
    if (parser.isSet(baud)) {
        options.baud = parser.value(baud).toInt(&ok);
        if (!ok || options.baud <= 0)
            return usageError(
                QStringLiteral("valor inválido para --baud: %1").arg(parser.value(baud)));
    }
    if (parser.isSet(unplugAfter)) {
        options.unplugAfter = parser.value(unplugAfter).toInt(&ok);
        if (!ok || options.unplugAfter <= 0)
            return usageError(QStringLiteral("valor inválido para --unplug-after: %1")
                                  .arg(parser.value(unplugAfter)));
    }

    if (parser.isSet(reportAcross)) {
        const int ms = parser.value(reportAcross).toInt(&ok);
        if (!ok || ms <= 0 || ms > 60000)
            return usageError(QStringLiteral("valor inválido para --report-across-answers: %1")
                                  .arg(parser.value(reportAcross)));
        options.reportAcrossAnswers = std::chrono::milliseconds(ms);
    }

    for (const QString &line : parser.values(noise))
        options.noise.push_back(line.toStdString());
    static const QStringList DamageKinds = {
        QStringLiteral("missing-field"), QStringLiteral("stray-separator"),
        QStringLiteral("line-end-inside"), QStringLiteral("cut-short"),
        QStringLiteral("map-not-hex"), QStringLiteral("map-nul"), QStringLiteral("map-ff")};
    for (const QString &kind : parser.values(damage)) {
        if (!DamageKinds.contains(kind))
            return usageError(QStringLiteral("tipo inválido para --damage-reports: %1").arg(kind));
        options.damage.push_back(kind.toStdString());
    }
    options.damageEvery = parser.value(damageEvery).toInt(&ok);
    if (!ok || options.damageEvery <= 0)
        return usageError(QStringLiteral("valor inválido para --damage-every: %1")
                              .arg(parser.value(damageEvery)));

    SimTracker::Dialect dialect;
    if (parser.isSet(ackEntries)) {
        dialect.echoedEntries = parser.value(ackEntries).toInt(&ok);
        if (!ok || dialect.echoedEntries <= 0)
            return usageError(QStringLiteral("valor inválido para --ack-entries: %1")
                                  .arg(parser.value(ackEntries)));
    }
    dialect.lowerCaseEcho = parser.isSet(ackLowerCase);
    dialect.refusalByGroup11 = parser.isSet(refusalGroup11);
    dialect.reportCheck = parser.isSet(reportCheck);
    dialect.trailingSeparator = parser.isSet(trailingSeparator);
    if (parser.isSet(answerDelay)) {
        const int ms = parser.value(answerDelay).toInt(&ok);
        if (!ok || ms <= 0 || ms > 60000)
            return usageError(QStringLiteral("valor inválido para --answer-delay: %1")
                                  .arg(parser.value(answerDelay)));
        dialect.answerDelay = std::chrono::milliseconds(ms);
    }
    static const QStringList LineEndNames = {QStringLiteral("crlf"), QStringLiteral("cr"),
                                             QStringLiteral("lf")};
    const char *const lineEnds[] = {"\r\n", "\r", "\n"};
    const qsizetype lineEndIndex = LineEndNames.indexOf(parser.value(lineEnd));
    if (lineEndIndex < 0)
        return usageError(
            QStringLiteral("valor inválido para --line-end: %1").arg(parser.value(lineEnd)));
    dialect.lineEnd = lineEnds[lineEndIndex];

    std::optional<PtyTracker> tracker;
    try {
        SimTracker device(parser.value(model).toStdString(), parser.value(esn).toStdString(),
                          parser.value(version).toStdString());
        std::vector<std::string> refusals;
        for (const QString &code : parser.values(refuse))
            refusals.push_back(code.toStdString());
        device.setForcedRefusals(std::move(refusals));
        device.setDialect(dialect);
        if (parser.isSet(reportMap)) {
            const QString hex = parser.value(reportMap);
            const uint map = hex.toUInt(&ok, 16);
            if (hex.size() != 6 || !ok)
                return usageError(QStringLiteral("valor inválido para --report-map: %1").arg(hex));
            device.setReportMap(map);
        }
        tracker.emplace(std::move(device), options);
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
