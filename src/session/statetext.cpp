/*
 * Turns a StateFacts snapshot into the one state sentence by a fixed order of precedence: a lost
 * line, a closed port, an awaited reboot, a silent unit, then the activity in hand, another unit
 * on the line, and last the write outcome or the unit's name. Each case returns at once, so an
 * earlier one hides every later one.
 */
#include "session/statetext.h"

namespace quorvel {

bool unitSilent(const StateFacts &f)
{
    // Three unanswered sends in a row count as silence, but not while the line is lost, the port
    // is closed or a reboot is awaited, since those have sentences of their own.
    return !f.lineLost && f.activity != Activity::Closed && !f.rebootWaiting &&
           f.sendsUnanswered >= 3;
}

std::string stateText(const StateFacts &f)
{
    // Whole seconds, truncated: 2999 ms shows as 2.
    const auto seconds = [](Millis d) { return std::to_string(d.count() / 1000); };
    if (f.lineLost) {
        std::string text = "Linha perdida na porta " + f.port + ": aguardando a porta voltar";
        // What the window still shows is no longer live: said with its time.
        if (!f.valuesAt.empty())
            text += "; os valores mostrados são de " + f.valuesAt;
        return text;
    }
    if (f.activity == Activity::Closed) {
        // The choices stay for the technician, but they no longer belong to a unit on the line.
        return f.closedEsn.empty() ? "Porta fechada"
                                   : "Porta fechada: as escolhas mostradas vêm da última leitura "
                                     "(ESN " +
                                         f.closedEsn + "), não de uma unidade na linha";
    }
    if (f.rebootWaiting)
        return "Reiniciando a unidade ESN " + f.esn + ": aguardando que ela volte (" +
               seconds(*f.rebootWaiting) + " s)";
    if (unitSilent(f)) {
        // Polling in silence says nothing to the technician; this does.
        return "Nenhuma resposta da unidade em " + f.port + " há " + seconds(f.silentFor) + " s (" +
               std::to_string(f.sendsUnanswered) +
               " tentativas): verifique o cabo, a alimentação e a porta";
    }
    switch (f.activity) {
    case Activity::Writing:
        return f.writeStarted ? "Gravando: passo " + std::to_string(f.progress.step) + " de " +
                                    std::to_string(f.progress.total)
                              : "Gravação pedida: aguardando o relatório da unidade";
    case Activity::Identifying:
        return f.received ? "Identificando a unidade"
                          : "Aguardando a unidade (" + seconds(f.sinceOpened) + " s, " +
                                std::to_string(f.sendsUnanswered) + " tentativas)";
    case Activity::ReadingBack:
        return "Lendo a configuração da unidade";
    // Monitoring falls through to the other-unit and outcome sentences; Closed has already
    // returned above.
    case Activity::Monitoring:
    case Activity::Closed:
        break;
    }
    if (f.otherUnit) {
        std::string text = "Outra unidade na linha: ESN " + f.otherUnit->now + " (antes ESN " +
                           f.otherUnit->before + ")";
        if (f.otherUnit->choicesHeld)
            text += "; as alterações não gravadas da ESN " + f.otherUnit->before +
                    " aguardam sua decisão";
        return text;
    }
    // A non-empty write outcome wins over the plain line naming the unit's model and ESN.
    return !f.outcome.empty() ? f.outcome : "Unidade " + f.model + " (ESN " + f.esn + ") na linha";
}

} // namespace quorvel
