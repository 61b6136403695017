// Fakes for the session's seams and a harness that drives a Session synchronously: a port that
// records exactly what was written, timers that fire when the test advances virtual time, a clock
// whose sleeps are instant.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>
#include <map>
#include <string>
#include <vector>

#include "session/session.h"

namespace quorvel::testing {

class FakeClock : public Clock
{
public:
    Millis monotonic() const override { return m_now; }
    LocalTime localNow() const override
    {
        LocalTime t = m_base;
        long long secs = t.hour * 3600LL + t.minute * 60LL + t.second + m_now.count() / 1000;
        t.millisecond = static_cast<int>(m_now.count() % 1000);
        t.day += static_cast<int>(secs / 86400); // tests stay within one month
        secs %= 86400;
        t.hour = static_cast<int>(secs / 3600);
        t.minute = static_cast<int>(secs / 60 % 60);
        t.second = static_cast<int>(secs % 60);
        return t;
    }
    void sleep(Millis d) override
    {
        sleeps.push_back(d);
        m_now += d;
        if (duringSleep)
            std::exchange(duringSleep, {})(); // once: what happens while the session pauses
    }
    void advance(Millis d) { m_now += d; }
    void setBase(LocalTime base) { m_base = base; }

    std::vector<Millis> sleeps;
    std::function<void()> duringSleep;

private:
    Millis m_now{0};
    LocalTime m_base{2024, 1, 31, 10, 0, 0, 0};
};

class FakeTimer : public Timer
{
public:
    explicit FakeTimer(const FakeClock &clock) : m_clock(clock) {}
    void setEnabled(bool enabled) override
    {
        if (enabled && !m_enabled)
            m_due = m_clock.monotonic() + m_interval;
        m_enabled = enabled;
    }
    bool isEnabled() const override { return m_enabled; }
    void setInterval(Millis interval) override { m_interval = interval; }
    Millis interval() const override { return m_interval; }
    bool due() const { return m_enabled && m_clock.monotonic() >= m_due; }
    void rearm() { m_due = m_clock.monotonic() + m_interval; }
    Millis dueAt() const { return m_due; }

private:
    const FakeClock &m_clock;
    bool m_enabled = false;
    Millis m_interval{0};
    Millis m_due{0};
};

class FakePort : public Port
{
public:
    bool open(const std::string &name, std::string &error) override
    {
        if (refuseOpens > 0) {
            --refuseOpens;
            error = "Porta " + name + " não encontrada";
            return false;
        }
        if (std::find(openable.begin(), openable.end(), name) == openable.end()) {
            error = "Porta " + name + " não encontrada";
            return false;
        }
        m_open = true;
        openedName = name;
        ++opens;
        return true;
    }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    bool write(const std::string &bytes) override
    {
        if (failWrites)
            return false;
        written += bytes;
        return true;
    }
    std::string readAll() override
    {
        std::string out;
        out.swap(incoming);
        // Bytes that reach the port just after this read, before the session looks again.
        incoming.swap(arrivingAfterRead);
        arrivingAfterRead.clear();
        return out;
    }
    std::string discardInput() override
    {
        discarded += incoming;
        std::string dropped;
        dropped.swap(incoming);
        return dropped;
    }
    std::vector<std::string> candidates() override { return present; }

    // Commands written since the last call, split at CR.
    std::vector<std::string> takeCommands()
    {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (;;) {
            const auto pos = written.find('\r', start);
            if (pos == std::string::npos)
                break;
            out.push_back(written.substr(start, pos - start));
            start = pos + 1;
        }
        written.erase(0, start);
        return out;
    }

    std::vector<std::string> present{"ttyUSB0", "ttyUSB1"};
    std::vector<std::string> openable{"ttyUSB0", "ttyUSB1", "/dev/pts/9"};
    std::string written;
    std::string incoming;
    std::string arrivingAfterRead;
    std::string discarded;
    std::string openedName;
    int opens = 0;
    int refuseOpens = 0; // that many opens fail, as while a cable is out
    bool failWrites = false;

private:
    bool m_open = false;
};

class FakeMessageBox : public MessageBox
{
public:
    void show(const std::string &text) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

class RecordingObserver : public SessionObserver
{
public:
    void published(const Form &form) override
    {
        ++publishCount;
        lastStatus = form.txtDevice(3).text;
        statusHistory.push_back(lastStatus);
    }
    void traffic(const TrafficEntry &entry) override { entries.push_back(entry); }
    int publishCount = 0;
    std::string lastStatus;
    std::vector<std::string> statusHistory;
    std::vector<TrafficEntry> entries;
};

// A session wired to fakes. Times advance only through advance() and the session's own pauses.
struct Harness
{
    explicit Harness(SessionSettings settings = defaultSettings())
        : pollTimer(clock), lineTimer(clock), retryTimer(clock),
          session({port, pollTimer, lineTimer, retryTimer, clock, messageBox}, std::move(settings))
    {
        session.setObserver(&observer);
    }

    static SessionSettings defaultSettings()
    {
        SessionSettings s;
        s.executableName = "quorvel";
        return s;
    }

    // Loads the form, picks the port and opens it.
    void openPort(const std::string &name = "ttyUSB0")
    {
        session.Form_Load();
        session.setPortText(name);
        session.cmdAbrirPorta_Click();
    }

    // Delivers bytes from the unit and lets the session read them.
    void receive(const std::string &bytes)
    {
        port.incoming += bytes;
        session.MSComm1_OnComm();
    }
    void receiveLine(const std::string &line) { receive(line + "\r\n"); }

    // Moves virtual time on, firing the timers that come due, in order.
    void advance(Millis d)
    {
        const Millis end = clock.monotonic() + d;
        for (;;) {
            Millis next = end;
            if (pollTimer.isEnabled())
                next = std::min(next, pollTimer.dueAt());
            if (lineTimer.isEnabled())
                next = std::min(next, lineTimer.dueAt());
            if (retryTimer.isEnabled())
                next = std::min(next, retryTimer.dueAt());
            if (next > clock.monotonic())
                clock.advance(next - clock.monotonic());
            if (lineTimer.due()) {
                lineTimer.rearm();
                session.LineTimeout();
                continue;
            }
            if (pollTimer.due()) {
                pollTimer.rearm();
                session.Timer1_Timer();
                continue;
            }
            if (retryTimer.due()) {
                retryTimer.rearm();
                session.RetryTimer_Timer();
                continue;
            }
            if (clock.monotonic() >= end)
                break;
        }
    }
    // One poll tick, now.
    void tick()
    {
        pollTimer.rearm();
        session.Timer1_Timer();
    }

    // Moves virtual time on in small steps until `done` holds, at most `limit`.
    void advanceUntil(const std::function<bool()> &done, Millis limit = Millis(20000))
    {
        for (Millis waited{0}; !done() && waited < limit; waited += Millis(100))
            advance(Millis(100));
    }

    std::vector<std::string> sent() { return port.takeCommands(); }

    FakeClock clock;
    FakeTimer pollTimer;
    FakeTimer lineTimer;
    FakeTimer retryTimer;
    FakePort port;
    FakeMessageBox messageBox;
    RecordingObserver observer;
    Session session;
};

} // namespace quorvel::testing

namespace quorvel::testing {

// The unit's answers of a full identification, in order, for a model.
inline std::vector<std::string> identificationAnswers(const std::string &model,
                                                      const std::string &esn = "123456")
{
    return {"$PST;Rdy",
            "$PST;Ver;" + model + "_1.03",
            "$PST;CSV;free text",
            "RES;" + esn + ";03;04;01;1.03",
            "RRE;" + esn + ";53;00#1;01#2",
            "RRE;" + esn + ";53;20#0;21#0"};
}

// Opens the port and runs the identification to its end; the read-back is pending afterwards.
inline void identify(Harness &h, const std::string &model)
{
    h.openPort();
    h.advance(Millis(2000));
    for (const auto &answer : identificationAnswers(model))
        h.receiveLine(answer);
    h.sent();
}

// A status report that fits readBack()'s defaults: every report field (field 1 the map, field 24
// the empty assign map) and no assign value. `speed` is report field 14.
inline std::string fullReport(const std::string &speed = "57", const std::string &esn = "123456")
{
    std::string line = "RES;STT;" + esn + ";FFFFFF;KV4820;1.03";
    for (int i = 4; i <= 23; ++i)
        line += ";" + (i == 14 ? speed : "v" + std::to_string(i));
    return line + ";00000000";
}

// A full read-back answered with the given status report map and assign answer; for the OBD
// model, also supported and configured PIDs.
inline void readBack(Harness &h, const std::string &reportMap = "FFFFFF",
                     const std::string &assignAnswer = "RES;123456;05;07;00000000;;;",
                     const std::string &supported = "RES;123456;06;02;00,0C,0D,05,20,2F",
                     const std::string &configured = "RES;123456;06;13;0C,0D,,,,,,,,")
{
    h.receiveLine("RES;STT;123456;" + reportMap);
    h.receiveLine(assignAnswer);
    if (h.session.state().ReadBackPending) {
        h.receiveLine(supported);
        h.receiveLine(configured);
    }
    h.sent();
}

} // namespace quorvel::testing
