// Feeds arbitrary bytes from the line through line assembly into the session, in every activity,
// and checks after every step that nothing reprograms the unit unasked, that every command goes
// out clean, that memory stays bounded and that no exception escapes.
//
// Input: the first byte chooses the activity and the unit; the session is brought there through
// the real dialogue with a simulated unit. Every later byte is received from the line, except the
// markers 0xF0 to 0xFF, which advance time, let the unit answer, or stand for a user action (see
// Marker). Received bytes between two markers go to the session in reads of the current chunk
// size.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "harness.h"
#include "protocol/lineclass.h"
#include "simtracker.h"

namespace {

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::chrono_literals;

constexpr std::string_view ObdModel = "KV4820";
constexpr std::string_view OtherModel = "KV4000";
constexpr std::string_view Esn = "123456";

// A received line is cut at 4096 Latin-1 characters, at most two UTF-8 bytes each.
constexpr std::size_t MaxLineBytes = 2 * 4096;
// Heap that a session may hold beyond what it held once set up: the PID lists filled from the
// longest possible supported-PID answer stay far below this.
constexpr std::size_t MaxHeapGrowth = 4u << 20;

enum Marker : std::uint8_t
{
    LogSwitch = 0xF0,    // <v>: the log box set to v % 3 (there is no folder to write to)
    Reboot = 0xF1,       // the Reboot button
    LineGone = 0xF2,     // <n>: the line is gone (adapter pulled); the next n % 8 opens fail
    UnitReport = 0xF3,   // the unit sends a status report of its own
    Refuse = 0xF4,       // the unit refuses the last write, naming parameter <next byte % 100>
    Acknowledge = 0xF5,  // the unit accepts the last write
    Edit = 0xF6,         // the user changes an input: <kind> <index> <choice>
    Reread = 0xF7,       // the Releitura button
    Configure = 0xF8,    // the Configurar button: a write is requested
    Literal = 0xF9,      // the next byte is received as it is
    Flood = 0xFA,        // <byte> <n>: that byte, n × 256 times, in one read
    ChunkSize = 0xFB,    // <n>: later bytes arrive in reads of n bytes (0: all at once)
    UnitAnswers = 0xFC,  // the unit answers every command sent since it last answered
    Wait = 0xFD,         // <n>: n × 50 ms pass
    PollPeriod = 0xFE,   // 2000 ms pass
    LineFallback = 0xFF, // 300 ms pass
};

// QUORVEL_FUZZ_TRACE=1 prints the traffic of a run, to follow a finding.
bool tracing()
{
    static const bool on = std::getenv("QUORVEL_FUZZ_TRACE") != nullptr;
    return on;
}

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "\n*** session invariant violated: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

std::vector<std::string> splitFields(std::string_view line)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t pos = line.find(';', start);
        if (pos == std::string_view::npos) {
            out.emplace_back(line.substr(start));
            return out;
        }
        out.emplace_back(line.substr(start, pos - start));
        start = pos + 1;
    }
}

// Characters of a UTF-8 text: every byte that is not a continuation byte.
std::size_t characters(std::string_view utf8)
{
    std::size_t n = 0;
    for (char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// A command of the groups that program the unit.
bool programs(std::string_view command)
{
    if (command.substr(0, 3) != "AT^")
        return true; // not a command at all: never expected
    const std::vector<std::string> f = splitFields(command.substr(3));
    if (f[0] == "PRG")
        return true;
    if (f.size() < 3)
        return false;
    const std::string &group = f[2];
    return group == "10" || group == "11" || group == "12" || group == "20" || group == "21";
}

class Checker : public SessionObserver
{
public:
    explicit Checker(const Session &session) : m_session(session) {}

    void published(const Form &) override {}

    void traffic(const TrafficEntry &entry) override
    {
        if (entry.direction == TrafficDirection::Received) {
            // Consecutive status reports without a six-character map, as the session counts them.
            const std::vector<std::string> f = splitFields(entry.text);
            if (classifyLine(entry.text).kind == LineKind::StatusReport)
                m_shortMaps = f.size() < 4 || characters(f[3]) != 6 ? m_shortMaps + 1 : 0;
        }
        if (tracing()) {
            const char *arrow = entry.direction == TrafficDirection::Sent       ? " > "
                                : entry.direction == TrafficDirection::Received ? " < "
                                                                                : " ! ";
            const LocalTime &t = entry.time;
            std::fprintf(stderr, "%02d:%02d:%02d.%03d%s%s\n", t.hour, t.minute, t.second,
                         t.millisecond, arrow, entry.text.substr(0, 160).c_str());
        }
        if (entry.direction != TrafficDirection::Sent)
            return;
        checkAllowed(entry.text);
        m_sent.push_back(entry.text);
    }

    // Every command written since the last call, checked against what the session said it sent.
    std::vector<std::string> takeWritten(FakePort &port)
    {
        const std::string bytes = std::move(port.written);
        port.written.clear();
        if (bytes.find('\n') != std::string::npos)
            fail("LF written to the port");
        if (!bytes.empty() && bytes.back() != '\r')
            fail("bytes written without a closing CR");
        std::vector<std::string> commands;
        std::size_t start = 0;
        while (start < bytes.size()) {
            const std::size_t cr = bytes.find('\r', start);
            commands.push_back(bytes.substr(start, cr - start));
            start = cr + 1;
        }
        for (const std::string &c : commands) {
            if (c.empty())
                fail("an empty command (a CR alone) was written");
            if (c.substr(0, 3) != "AT^")
                fail("written bytes are not a command: " + c);
            for (char ch : c)
                if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E)
                    fail("a command carries a byte that is not printable ASCII: " + c);
        }
        if (commands != m_sent)
            fail("the bytes on the line differ from the commands the session sent");
        m_sent.clear();
        return commands;
    }

    void checkState()
    {
        const ModuleState &st = m_session.state();
        if (st.ConfigurePending && !writeRequested)
            fail("a write is pending that nobody requested");
        for (const std::string *s :
             {&st.RxChunk, &st.RxLine, &st.ConfigParams, &st.ReportMapHex, &st.ReportMapBits,
              &st.ReportMapNames, &st.AssignMapHex, &st.AssignMapBits, &st.SmallAssignList,
              &st.MediumAssignList, &st.LargeAssignList})
            if (s->size() > MaxLineBytes)
                fail("module state holds a text of " + std::to_string(s->size()) + " bytes");
        std::size_t pids = 0;
        for (const std::string &p : st.ConfiguredPids)
            pids += p.size() + 1;
        if (pids > MaxLineBytes + 1)
            fail("the configured PIDs outgrew their line");
        checkForm(m_session.form());
    }

    bool writeRequested = false;
    bool readOnly = false;

private:
    // Nothing programs the unit unless a write was requested, apart from the window's report-map
    // correction once two status reports in a row agree that the map is missing or short. A
    // session that only reads never programs at all.
    void checkAllowed(const std::string &command)
    {
        if (!programs(command))
            return;
        if (readOnly)
            fail("\"" + command + "\" sent by a session that only reads");
        const ModuleState &st = m_session.state();
        if (writeRequested && st.ConfigurePending)
            return;
        const std::vector<std::string> f = splitFields(st.RxLine);
        const bool report = classifyLine(st.RxLine).kind == LineKind::StatusReport;
        const bool agreed = report && m_shortMaps >= 2;
        const Activity activity = m_session.activity();
        const bool normal = activity == Activity::Monitoring || activity == Activity::ReadingBack;
        if (command == "AT^PRG;;10;80#000001" && normal && st.ReadBackPending && f[0] == "RES" &&
            agreed) {
            m_shortMaps = 0;
            return;
        }
        if (command == "AT^PRG;;10;80#FFFFFF" && normal && !st.ReadBackPending && agreed) {
            m_shortMaps = 0;
            return;
        }
        fail("\"" + command + "\" sent unasked, in answer to \"" + st.RxLine.substr(0, 200) +
             "\" (identify " + std::to_string(st.IdentifyPending) + ", read-back " +
             std::to_string(st.ReadBackPending) + ", configure " +
             std::to_string(st.ConfigurePending) + ")");
    }

    // The blank first item, then for every two-digit code of a 4096-character list ("0C,0C,…")
    // each catalogue entry with that code.
    static std::size_t maxPidItems()
    {
        static const std::size_t max = [] {
            std::size_t perCode = 0;
            for (const std::string &a : catalog::pidCatalogue()) {
                std::size_t same = 0;
                for (const std::string &b : catalog::pidCatalogue())
                    same += a.substr(0, 2) == b.substr(0, 2);
                perCode = std::max(perCode, same);
            }
            return 1 + (4096 / 3 + 1) * perCode;
        }();
        return max;
    }

    void checkText(const std::string &text, const char *what)
    {
        if (text.size() > MaxLineBytes)
            fail(std::string(what) + " holds " + std::to_string(text.size()) + " bytes");
    }

    template <typename Array> void checkBoxes(const Array &boxes, const char *what)
    {
        for (int i = Array::LBound; i <= Array::UBound; ++i)
            checkText(boxes(i).text, what);
    }

    template <typename Array>
    void checkCombos(const Array &combos, const char *what, std::size_t maxItems)
    {
        for (int i = Array::LBound; i <= Array::UBound; ++i) {
            const ComboBox &box = combos(i);
            if (box.items.size() > maxItems)
                fail(std::string(what) + " holds " + std::to_string(box.items.size()) + " items");
            if (box.listIndex < -1 || box.listIndex >= box.listCount())
                fail(std::string(what) + " selects an item it does not hold");
        }
    }

    void checkForm(const Form &form)
    {
        checkBoxes(form.txtDevice, "txtDevice");
        checkBoxes(form.txtSTTP, "txtSTTP");
        checkBoxes(form.txtSmall, "txtSmall");
        checkBoxes(form.txtMedium, "txtMedium");
        checkBoxes(form.txtLarge, "txtLarge");
        // While the lists are rebuilt for a new model, some still hold the former model's.
        std::size_t fieldItems = 0;
        for (std::string_view model : {ObdModel, OtherModel}) {
            const catalog::FieldLists &lists = catalog::fieldListsFor(model);
            fieldItems =
                std::max({fieldItems, lists.small.size(), lists.medium.size(), lists.large.size()});
        }
        checkCombos(form.cmbSmall, "cmbSmall", fieldItems);
        checkCombos(form.cmbMedium, "cmbMedium", fieldItems);
        checkCombos(form.cmbLarge, "cmbLarge", fieldItems);
        checkCombos(form.cmbOBDPid, "cmbOBDPid", maxPidItems());
        checkText(form.logNote, "logNote");
        if (form.Timer1.tag.size() > 32)
            fail("the poll timer's tag keeps growing");
    }

    const Session &m_session;
    std::vector<std::string> m_sent;
    int m_shortMaps = 0;
};

class Input
{
public:
    Input(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}
    bool more() const { return m_pos < m_size; }
    std::uint8_t next() { return more() ? m_data[m_pos++] : 0; }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

class Run
{
public:
    explicit Run(std::uint8_t header)
        : m_h(settingsFor(header)), m_model(header & 1 ? OtherModel : ObdModel),
          m_checker(m_h.session),
          m_unit(std::string(m_model), std::string(Esn))
    {
        m_h.session.setObserver(&m_checker);
        m_checker.readOnly = !m_h.session.settings().writesAllowed;
        if (header & 0x40)
            m_unit.setReportMap(0xFFFFFE); // reports without the map: the corrections are due
        if (header & 0x80) {
            sim::Vehicle v;
            v.connected = false;
            m_unit.setVehicle(v);
        }
        const int activity = (header & 7) >> 1;
        m_h.openPort();
        step();
        if (activity == 0) {
            require(m_h.session.state().IdentifyPending, "identification");
            return;
        }
        converse([&] { return !m_h.session.state().IdentifyPending; });
        if (activity == 1) {
            require(m_h.session.state().ReadBackPending, "read-back");
            return;
        }
        converse([&] { return m_h.session.activity() == Activity::Monitoring; });
        if (activity == 2)
            return;
        requestWrite();
        receive(m_unit.statusReport(now()) + "\r\n");
        require(m_h.session.state().WriteStarted, "a started write");
    }

    void play(Input &in)
    {
        const std::size_t baseline = __sanitizer_get_current_allocated_bytes();
        std::string data;
        while (in.more()) {
            const std::uint8_t b = in.next();
            if (b < LogSwitch) {
                data.push_back(static_cast<char>(b));
                continue;
            }
            if (b == Literal) {
                data.push_back(static_cast<char>(in.next()));
                continue;
            }
            receiveInChunks(data);
            data.clear();
            marker(b, in);
            checkHeap(baseline);
        }
        receiveInChunks(data);
        // Let a line left open fall back and the poll go round once more.
        advance(2300ms);
        checkHeap(baseline);
    }

private:
    // Bit 0x20 of the header: a session of a tool that only reads (never in a write's activity).
    static SessionSettings settingsFor(std::uint8_t header)
    {
        SessionSettings s = Harness::defaultSettings();
        s.writesAllowed = !(header & 0x20) || ((header & 7) >> 1) == 3;
        return s;
    }

    template <typename Done> void converse(Done done)
    {
        for (int round = 0; round < 200 && !done(); ++round) {
            if (m_toUnit.empty())
                advance(2000ms);
            else
                unitAnswers();
        }
    }

    void require(bool reached, const char *what)
    {
        if (!reached)
            fail(std::string("the set-up did not reach ") + what);
    }

    double now() const { return std::chrono::duration<double>(m_h.clock.monotonic()).count(); }

    // After every event: the commands on the line and the state are checked.
    void step()
    {
        for (std::string &c : m_checker.takeWritten(m_h.port)) {
            if (c.rfind("AT^PRG;;", 0) == 0)
                m_lastWrite = c.substr(8);
            m_toUnit.push_back(std::move(c));
        }
        while (m_toUnit.size() > 64)
            m_toUnit.pop_front();
        m_checker.checkState();
    }

    template <typename Event> void guarded(Event event)
    {
        try {
            event();
        } catch (const std::exception &e) {
            fail(std::string("an exception escaped the session: ") + e.what());
        } catch (...) {
            fail("an exception of unknown type escaped the session");
        }
        step();
    }

    void receive(const std::string &bytes)
    {
        guarded([&] { m_h.receive(bytes); });
    }

    void advance(Millis d)
    {
        guarded([&] { m_h.advance(d); });
    }

    void receiveInChunks(const std::string &bytes)
    {
        const std::size_t chunk = m_chunk == 0 ? bytes.size() : m_chunk;
        for (std::size_t at = 0; at < bytes.size(); at += chunk)
            receive(bytes.substr(at, chunk));
    }

    void requestWrite()
    {
        m_checker.writeRequested = true;
        guarded([&] { m_h.session.cmdConfigurar_Click(); });
    }

    void unitAnswers()
    {
        std::deque<std::string> commands;
        commands.swap(m_toUnit);
        for (const std::string &c : commands)
            for (const std::string &answer : m_unit.handleCommand(c, now()))
                receiveInChunks(answer + "\r\n");
    }

    void marker(std::uint8_t b, Input &in)
    {
        switch (b) {
        case LogSwitch: {
            const int value = in.next() % 3;
            guarded([&] { m_h.session.setLogValue(value); });
            break;
        }
        case Reboot:
            guarded([&] { m_h.session.cmdReboot_Click(); });
            break;
        case LineGone: {
            const int refused = in.next() % 8;
            m_h.port.refuseOpens = refused;
            guarded([&] { m_h.session.PortFailed(); });
            break;
        }
        case UnitReport:
            receiveInChunks(m_unit.statusReport(now()) + "\r\n");
            break;
        case Refuse: {
            const int param = in.next() % 100;
            const std::string group = m_lastWrite.empty() ? "11" : m_lastWrite.substr(0, 2);
            receiveInChunks("ERR;" + std::string(Esn) + ";" + group + (param < 10 ? "0" : "") +
                            std::to_string(param) + "\r\n");
            break;
        }
        case Acknowledge:
            if (!m_lastWrite.empty())
                receiveInChunks("PRG;" + std::string(Esn) + ";OK;" + m_lastWrite + "\r\n");
            break;
        case Edit:
            edit(in.next(), in.next(), in.next());
            break;
        case Reread:
            guarded([&] { m_h.session.cmdReler_Click(); });
            break;
        case Configure:
            requestWrite();
            break;
        case Flood: {
            const char c = static_cast<char>(in.next());
            receive(std::string(static_cast<std::size_t>(in.next()) * 256, c));
            break;
        }
        case ChunkSize:
            m_chunk = in.next();
            break;
        case UnitAnswers:
            unitAnswers();
            break;
        case Wait:
            advance(Millis(50 * static_cast<int>(in.next())));
            break;
        case PollPeriod:
            advance(2000ms);
            break;
        case LineFallback:
            advance(300ms);
            break;
        default:
            break;
        }
    }

    void edit(std::uint8_t kind, std::uint8_t index, std::uint8_t choice)
    {
        Session &s = m_h.session;
        const Form &form = s.form();
        auto pick = [&](const ComboBox &box) { return choice % (box.listCount() + 1) - 1; };
        guarded([&] {
            switch (kind % 5) {
            case 0: {
                const int i = index % 25;
                s.chkSTTP_Click(i, choice % 3);
                break;
            }
            case 1: {
                const int i = 1 + index % 10;
                s.cmbSmall_Click(i, pick(form.cmbSmall(i)));
                break;
            }
            case 2: {
                const int i = 1 + index % 8;
                s.cmbMedium_Click(i, pick(form.cmbMedium(i)));
                break;
            }
            case 3: {
                const int i = 1 + index % 8;
                s.cmbLarge_Click(i, pick(form.cmbLarge(i)));
                break;
            }
            default: {
                const int i = 1 + index % 10;
                s.cmbOBDPid_Click(i, pick(form.cmbOBDPid(i)));
                break;
            }
            }
        });
    }

    void checkHeap(std::size_t baseline)
    {
        const std::size_t held = __sanitizer_get_current_allocated_bytes();
        if (tracing())
            std::fprintf(stderr, "heap: %zd bytes more than once set up\n",
                         static_cast<std::ptrdiff_t>(held) - static_cast<std::ptrdiff_t>(baseline));
        if (held > baseline && held - baseline > MaxHeapGrowth)
            fail("the session holds " + std::to_string((held - baseline) >> 10) +
                 " KiB more than when it was set up");
    }

    Harness m_h;
    std::string_view m_model;
    Checker m_checker;
    sim::SimTracker m_unit;
    std::deque<std::string> m_toUnit;
    std::string m_lastWrite; // the last write sent, as "<group>;<entries>"
    std::size_t m_chunk = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    Input in(data, size);
    Run run(in.next());
    run.play(in);
    return 0;
}
