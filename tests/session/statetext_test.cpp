// The state sentence as a function of the facts: one row per thing the session can be doing, and
// the order in which they take precedence when several hold at once.
#include <gtest/gtest.h>

#include "session/statetext.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// Baseline facts for an identified unit that has answered and is being monitored. Every row starts
// from these, so only a row's own edits choose its sentence.
StateFacts monitoring()
{
    StateFacts f;
    f.activity = Activity::Monitoring;
    f.port = "ttyUSB0";
    f.model = "KR41B";
    f.esn = "123456";
    f.received = true;
    return f;
}

// The name is streamed into the failure message, so a failing row in the loops below can be told
// apart from the others.
struct Row
{
    const char *name;
    StateFacts facts;
    std::string expected;
};

// Copies the baseline and applies the edit to the copy. A row states only the facts it changes:
// with([](StateFacts &f){ f.activity = Activity::Closed; }) is the monitoring baseline with the
// port closed.
template <typename Edit> StateFacts with(Edit edit)
{
    StateFacts f = monitoring();
    edit(f);
    return f;
}

TEST(StateTextTest, EachFactSaysItsSentence)
{
    const Row rows[] = {
        {"closed", with([](StateFacts &f) { f.activity = Activity::Closed; }), "Porta fechada"},
        {"closed after a read-back", with([](StateFacts &f) {
             f.activity = Activity::Closed;
             // With closedEsn set, the plain closed sentence gains the note that the choices come
             // from the last read-back of that ESN.
             f.closedEsn = "123456";
         }),
         "Porta fechada: as escolhas mostradas vêm da última leitura (ESN 123456), não de uma "
         "unidade na linha"},
        {"line lost", with([](StateFacts &f) {
             f.activity = Activity::Closed;
             f.lineLost = true;
         }),
         "Linha perdida na porta ttyUSB0: aguardando a porta voltar"},
        {"line lost with values shown", with([](StateFacts &f) {
             f.activity = Activity::Closed;
             f.lineLost = true;
             // valuesAt is appended after the waiting clause, so the shown values are dated even
             // while the line is lost.
             f.valuesAt = "14:03:27";
         }),
         "Linha perdida na porta ttyUSB0: aguardando a porta voltar; os valores mostrados são de "
         "14:03:27"},
        {"rebooting", with([](StateFacts &f) { f.rebootWaiting = 7500ms; }),
         "Reiniciando a unidade ESN 123456: aguardando que ela volte (7 s)"},
        {"silent unit", with([](StateFacts &f) {
             // Six seconds of silence print as "6 s", followed by the count of unanswered sends.
             f.activity = Activity::Identifying;
             f.sendsUnanswered = 3;
             f.silentFor = 6000ms;
         }),
         "Nenhuma resposta da unidade em ttyUSB0 há 6 s (3 tentativas): verifique o cabo, a "
         "alimentação e a porta"},
        {"waiting for a unit", with([](StateFacts &f) {
             // Unlike the silent row, nothing has been received and silentFor keeps its default.
             // The sentence is then the waiting one, built from the time since opening and the
             // sends.
             f.activity = Activity::Identifying;
             f.received = false;
             f.sinceOpened = 4000ms;
             f.sendsUnanswered = 2;
         }),
         "Aguardando a unidade (4 s, 2 tentativas)"},
        {"identifying", with([](StateFacts &f) { f.activity = Activity::Identifying; }),
         "Identificando a unidade"},
        {"reading back", with([](StateFacts &f) { f.activity = Activity::ReadingBack; }),
         "Lendo a configuração da unidade"},
        {"write asked for", with([](StateFacts &f) { f.activity = Activity::Writing; }),
         "Gravação pedida: aguardando o relatório da unidade"},
        {"writing", with([](StateFacts &f) {
             // Only writeStarted separates this row from the one above. Without it the sentence is
             // the requested-write one; with it, progress {3, 11} gives "passo 3 de 11".
             f.activity = Activity::Writing;
             f.writeStarted = true;
             f.progress = {3, 11};
         }),
         "Gravando: passo 3 de 11"},
        {"monitoring", monitoring(), "Unidade KR41B (ESN 123456) na linha"},
        {"a write's outcome", with([](StateFacts &f) { f.outcome = "Gravação interrompida: x"; }),
         "Gravação interrompida: x"},
        {"another unit", with([](StateFacts &f) {
             // The first ESN is the one seen before, the second the one now on the line. Setting
             // the third flag to true appends the clause about held choices.
             f.otherUnit = OtherUnit{"123456", "777"};
         }),
         "Outra unidade na linha: ESN 777 (antes ESN 123456)"},
        {"another unit, choices held", with([](StateFacts &f) {
             f.otherUnit = OtherUnit{"123456", "777", true};
         }),
         "Outra unidade na linha: ESN 777 (antes ESN 123456); as alterações não gravadas da ESN "
         "123456 aguardam sua decisão"},
    };
    // EXPECT rather than ASSERT, so every row is checked even after one fails.
    for (const Row &row : rows)
        EXPECT_EQ(stateText(row.facts), row.expected) << row.name;
}

TEST(StateTextTest, WhatHoldsFirstIsSaid)
{
    // A lost line over everything; a closed port over a reboot; a reboot over silence; silence
    // over the activity; another unit over a write's outcome.
    const Row rows[] = {
        {"lost line over reboot", with([](StateFacts &f) {
             f.activity = Activity::Closed;
             f.lineLost = true;
             // Both the reboot wait and the closed port hold here, yet only the lost-line sentence
             // appears.
             f.rebootWaiting = 1000ms;
         }),
         "Linha perdida na porta ttyUSB0: aguardando a porta voltar"},
        {"closed over reboot", with([](StateFacts &f) {
             f.activity = Activity::Closed;
             f.rebootWaiting = 1000ms;
         }),
         "Porta fechada"},
        {"reboot over silence", with([](StateFacts &f) {
             f.rebootWaiting = 2000ms;
             // Five unanswered sends do not displace the reboot sentence; the 2000 ms wait prints
             // as "2 s".
             f.sendsUnanswered = 5;
         }),
         "Reiniciando a unidade ESN 123456: aguardando que ela volte (2 s)"},
        {"silence over writing", with([](StateFacts &f) {
             f.activity = Activity::Writing;
             f.writeStarted = true;
             f.sendsUnanswered = 4;
             // 9999 ms prints as "9 s", so the seconds are cut, not rounded.
             f.silentFor = 9999ms;
         }),
         "Nenhuma resposta da unidade em ttyUSB0 há 9 s (4 tentativas): verifique o cabo, a "
         "alimentação e a porta"},
        {"other unit over outcome", with([](StateFacts &f) {
             f.outcome = "Configuração gravada";
             f.otherUnit = OtherUnit{"1", "2"};
         }),
         "Outra unidade na linha: ESN 2 (antes ESN 1)"},
        {"writing over other unit", with([](StateFacts &f) {
             f.activity = Activity::Writing;
             // An active write outranks another unit on the line, the opposite of how another unit
             // outranks a finished write's outcome.
             f.otherUnit = OtherUnit{"1", "2"};
         }),
         "Gravação pedida: aguardando o relatório da unidade"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(stateText(row.facts), row.expected) << row.name;
}

} // namespace
} // namespace quorvel
