// A dialogue without a session: records what a writer sends, how long it pauses and the failures
// it shows, with the window model as it stood at each of those moments.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "protocol/dialogue.h"

namespace quorvel::test {

class FakeDialogue : public Dialogue
{
public:
    struct Sent
    {
        std::string text;
        WriteProgress progress;
        bool writeStarted;
    };

    Form &form() override { return m_form; }
    ModuleState &state() override { return m_state; }

    void SendCommand(std::string text) override
    {
        sent.push_back({text, m_form.progress, m_state.WriteStarted});
    }
    void WriteLog(const std::string &line) override { log.push_back(line); }
    void Pause(std::chrono::milliseconds duration) override
    {
        pauses.push_back(duration);
        formAtPause.push_back(m_form);
    }
    void SetTimerEnabled(bool) override {}
    void BuildFieldLists() override {}
    void ShowWriterFailure(const std::string &description) override
    {
        failures.push_back(description);
    }
    const catalog::NumberFormat &numberFormat() const override { return m_format; }
    void Note(const std::string &text) override { notes.push_back(text); }

    std::vector<std::string> sentTexts() const
    {
        std::vector<std::string> out;
        for (const Sent &s : sent)
            out.push_back(s.text);
        return out;
    }

    std::vector<Sent> sent;
    std::vector<std::string> log;
    std::vector<std::chrono::milliseconds> pauses;
    std::vector<Form> formAtPause;
    std::vector<std::string> failures;
    std::vector<std::string> notes;

private:
    Form m_form;
    ModuleState m_state;
    catalog::NumberFormat m_format;
};

} // namespace quorvel::test
