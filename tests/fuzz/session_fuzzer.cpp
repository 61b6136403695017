// Feeds arbitrary bytes from the line through line assembly into the session, in every activity,
// and checks after every step that nothing reprograms the unit unasked, that every command goes
// out clean, that memory stays bounded and that no exception escapes; and, from the bytes on the
// line and the window model alone, that a write advances only on its own acknowledgement and
// that a status report sets the values it carries, by its own maps, or none.
//
// Input: the first byte chooses the activity and the unit (see slotOf). The session of each
// choice is brought there once, at start-up, through the real dialogue with a simulated unit;
// every input then runs on a copy of that prepared session (its seams, unit and checks restored
// alongside), so that an input costs what it plays and not the walk to its activity. Every later
// byte is received from the line, except the markers 0xF0 to 0xFF, which advance time, let the
// unit answer, or stand for a user action (see Marker). Received bytes between two markers go to
// the session in reads of the current chunk size.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/catalog.h"
#include "config/configcheck.h"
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
// The OBD model's first write command, and what a refusal's restart sends for either model.
constexpr std::string_view GeneralSettings = "AT^PRG;;20;00#01;02#0;06#;07#01;08#0;09#0;10#0";

// A received line is cut at 4096 Latin-1 characters, at most two UTF-8 bytes each.
constexpr std::size_t MaxLineBytes = 2 * 4096;
// Heap that a session may hold beyond what it held once set up: the PID lists filled from the
// longest possible supported-PID answer stay far below this.
constexpr std::size_t MaxHeapGrowth = 4u << 20;
// Reads that one run of received bytes is split into, at most (each read is an event).
constexpr std::size_t MaxReads = 8;
// Events (reads, timer ticks, user actions) one input may cause; the rest of a longer input is
// not played. The prepared sessions start every input in its activity (a write at several
// steps), so that a few events reach as deep as an input needs, and each input stays cheap.
constexpr int MaxEvents = 16;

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
    Flood = 0xFA,        // <byte> <n>: that byte, n × 64 times, in one read
    ChunkSize = 0xFB,    // <n>: later bytes arrive in reads of n bytes (0: all at once)
    UnitAnswers = 0xFC,  // the unit answers every command sent since it last answered
    Wait = 0xFD,         // <n>: n × 50 ms pass
    PollPeriod = 0xFE,   // 2000 ms pass
    LineFallback = 0xFF, // 300 ms pass
};

// Set once the prepared runs are built: the set-up's own traffic is the same for every input.
bool &playing()
{
    static bool on = false;
    return on;
}

// QUORVEL_FUZZ_TRACE=1 prints the traffic of a run, to follow a finding.
bool tracing()
{
    static const bool on = std::getenv("QUORVEL_FUZZ_TRACE") != nullptr;
    return on && playing();
}

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "\n*** session invariant violated: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

// Views into `line`, which must outlive them: the checker splits every line on the line, and
// copying each field cost more than the comparisons made on it.
std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> out;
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
    const std::vector<std::string_view> f = splitFields(command.substr(3));
    if (f[0] == "PRG")
        return true;
    if (f.size() < 3)
        return false;
    const std::string_view group = f[2];
    return group == "10" || group == "11" || group == "12" || group == "20" || group == "21";
}


// Invariants that can be switched off, for a run against a core that is known to break them:
// QUORVEL_FUZZ_SKIP names them, comma-separated ("acknowledgement,report-shape,report-map").
bool checking(std::string_view invariant)
{
    static const std::string skip = [] {
        const char *v = std::getenv("QUORVEL_FUZZ_SKIP");
        return std::string(v ? v : "");
    }();
    for (std::string_view rest = skip; !rest.empty();) {
        const std::size_t comma = rest.find(',');
        if (rest.substr(0, comma) == invariant)
            return false;
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return true;
}

// A text of exactly `digits` hexadecimal digits, as its value.
std::optional<std::uint32_t> hexOf(std::string_view text, std::size_t digits)
{
    if (text.size() != digits)
        return std::nullopt;
    std::uint32_t v = 0;
    for (char c : text) {
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        if (d < 0)
            return std::nullopt;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    return v;
}

// The value boxes a status report fills: txtSTTP(1..24), txtSmall(1..10), txtMedium(1..8),
// txtLarge(1..8), in that order.
constexpr std::size_t SttpBox = 0, SmallBox = 24, MediumBox = 34, LargeBox = 42, ValueBoxes = 50;
using Values = std::array<std::string, ValueBoxes>;

Values valuesOf(const Form &form)
{
    Values v;
    for (int i = 1; i <= 24; ++i)
        v[SttpBox + i - 1] = form.txtSTTP(i).text;
    for (int i = 1; i <= 10; ++i)
        v[SmallBox + i - 1] = form.txtSmall(i).text;
    for (int i = 1; i <= 8; ++i) {
        v[MediumBox + i - 1] = form.txtMedium(i).text;
        v[LargeBox + i - 1] = form.txtLarge(i).text;
    }
    return v;
}

// A report's first value that is its report map: six hex digits with bit 0 (itself) set.
bool isMapField(std::string_view text)
{
    const auto v = hexOf(text, 6);
    return v && (*v & 1u);
}

std::string boxName(std::size_t i)
{
    if (i < SmallBox)
        return "txtSTTP(" + std::to_string(i - SttpBox + 1) + ")";
    if (i < MediumBox)
        return "txtSmall(" + std::to_string(i - SmallBox + 1) + ")";
    if (i < LargeBox)
        return "txtMedium(" + std::to_string(i - MediumBox + 1) + ")";
    return "txtLarge(" + std::to_string(i - LargeBox + 1) + ")";
}

// What a slot shows for a raw value: an OBD PID slot the decoded value of the PID its entry
// holds, any other slot the value as it came. What the slot and the entry hold is what the unit
// was read to hold, not a choice not yet written (the window's choice where that part was not
// read). None where a PID slot names an entry that does not exist (the report's handling ends
// there).
std::optional<std::string> slotShows(const Form &form, const config::ReadConfiguration &read,
                                     bool medium, int slot, std::string_view raw,
                                     const catalog::NumberFormat &format)
{
    const std::size_t part = medium ? 1 : 2;
    const std::string field =
        read.assign && static_cast<std::size_t>(slot) <= (*read.assign)[part].size()
            ? (*read.assign)[part][static_cast<std::size_t>(slot - 1)]
            : (medium ? form.cmbMedium(slot) : form.cmbLarge(slot)).text();
    if (field.rfind("OBD", 0) != 0 || raw == "FFFFFFFF" || field.rfind("OBD_PID", 0) != 0)
        return std::string(raw);
    int pid = 0;
    for (std::size_t i = 9; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i)
        pid = std::min(pid * 10 + (field[i] - '0'), 1000);
    if (pid < 1 || pid > 10)
        return std::nullopt;
    const std::string entry = form.cmbOBDPid(pid).text();
    const std::string code = read.pids && static_cast<std::size_t>(pid) <= read.pids->size()
                                 ? (*read.pids)[static_cast<std::size_t>(pid - 1)]
                             : entry.size() < 2 || entry == "N/A" ? std::string()
                                                                  : entry.substr(0, 2);
    return catalog::decodePidValue(code, raw, format);
}

// What a status report received in normal operation must do to the value boxes, worked out from
// its own fields: its report map is the one it carries in field 3 (six hex digits, bit 0 set),
// else the structure read back (when that has no bit 0); its assign map the one it carries as
// report field 24 (eight hex digits), else the one read back; it matches when it has at least one
// field per set bit of both (assign positions 1 to 31) after the three leading fields.
struct ReportCheck
{
    enum class Outcome
    {
        Unchanged,   // it does not match its maps: no value may change
        AsItSays,    // it matches the maps the window holds: every value as the report says
        AsItSaysOrUnchanged, // it matches maps that differ from the window's: its own, or none
    };
    std::string line;
    Outcome outcome = Outcome::Unchanged;
    bool ownMaps = false; // it carries maps other than those the window read back
    Values before;
    Values expected;
};

std::optional<ReportCheck> reportCheck(const std::string &line, const Form &form,
                                       const ModuleState &st, const config::ReadConfiguration &read,
                                       const catalog::NumberFormat &format)
{
    const std::vector<std::string_view> f = splitFields(line);
    if (f.size() < 2 || f[1] != "STT")
        return std::nullopt;
    ReportCheck check;
    check.line = line;
    check.before = valuesOf(form);
    const std::optional<std::uint32_t> readMap = hexOf(st.ReportMapHex, 6);
    const std::optional<std::uint32_t> readAssign = hexOf(st.AssignMapHex, 8);

    std::optional<std::uint32_t> map;
    bool carriesMap = false;
    const std::optional<std::uint32_t> field3 = f.size() > 3 ? hexOf(f[3], 6) : std::nullopt;
    if (field3 && (*field3 & 1)) {
        map = field3;
        carriesMap = true;
    } else if (field3) {
        return std::nullopt; // a map that says it is not there: nothing to hold the window to
    } else if (readMap && !(*readMap & 1)) {
        map = readMap;
    }
    if (!map)
        return check; // no map to read it by: unchanged

    std::optional<std::uint32_t> assign = readAssign;
    bool carriesAssign = false;
    if (*map >> 23 & 1) {
        const std::size_t at = 3 + static_cast<std::size_t>(std::popcount(*map & 0x7FFFFFu));
        assign = at < f.size() ? hexOf(f[at], 8) : std::nullopt;
        carriesAssign = true;
        if (!assign)
            return check; // its assign map is damaged: unchanged
    } else if (!assign) {
        return std::nullopt; // no assign map read back to count by
    }

    const std::size_t values = static_cast<std::size_t>(std::popcount(*map)) +
                               static_cast<std::size_t>(std::popcount(*assign & 0x7FFFFFFFu));
    // Fields after those the maps announce (a check value, a trailing ";") are ignored.
    const bool matches = f.size() >= 3 + values;
    if (!matches)
        return check;

    check.expected = check.before;
    std::size_t at = 3;
    for (int bit = 0; bit < 24; ++bit)
        check.expected[SttpBox + static_cast<std::size_t>(bit)] = (*map >> bit & 1) ? f[at++] : "";
    int small = 0, medium = 0, large = 0;
    for (int p = 1; p <= 31; ++p) {
        if (!(*assign >> (p - 1) & 1))
            continue;
        const std::string_view raw = f[at++];
        if (p <= 10) {
            check.expected[SmallBox + static_cast<std::size_t>(small++)] = raw;
        } else if (p >= 16) {
            const bool isMedium = p <= 23;
            const int slot = isMedium ? ++medium : ++large;
            const std::optional<std::string> shown =
                slotShows(form, read, isMedium, slot, raw, format);
            if (!shown)
                return std::nullopt;
            check.expected[(isMedium ? MediumBox : LargeBox) + static_cast<std::size_t>(slot - 1)] =
                *shown;
        }
    }
    // A report that names no unit, or another unit than the one identified, may be passed over.
    check.ownMaps = (carriesMap && map != readMap) || (carriesAssign && assign != readAssign);
    const bool otherUnit = f[0] != "RES" || f[2] != form.txtDevice(1).text;
    check.outcome = check.ownMaps || otherUnit ? ReportCheck::Outcome::AsItSaysOrUnchanged
                                               : ReportCheck::Outcome::AsItSays;
    return check;
}

class Checker : public SessionObserver
{
public:
    // Copies of a prepared run's checker follow the copy of its session.
    void attach(const Session &session) { m_session = &session; }

    void published(const Form &) override {}

    void traffic(const TrafficEntry &entry) override
    {
        if (entry.direction == TrafficDirection::Received) {
            // The line before this one has been handled in full.
            checkReport();
            // Consecutive status reports without a map (six hex digits with bit 0 set) where it
            // belongs, as the session counts them: six characters that are no map count only
            // when they repeat, since damage on the line differs from one report to the next.
            if (classifyLine(entry.text).kind == LineKind::StatusReport) {
                const std::vector<std::string_view> f = splitFields(entry.text);
                const std::string first = f.size() < 4 ? std::string() : std::string(f[3]);
                if (isMapField(first))
                    m_shortMaps = 0;
                else if (characters(first) != 6 || first == m_lastFirstValue)
                    ++m_shortMaps;
                else
                    m_shortMaps = 1;
                m_lastFirstValue = first;
            }
            m_ackOfLastWrite = !m_lastWrite.empty() && isEchoOf(entry.text, m_lastWrite);
            m_lastReceived = entry.text;
            if (m_session->activity() == Activity::Monitoring &&
                (checking("report-shape") || checking("report-map")))
                m_report = reportCheck(entry.text, m_session->form(), m_session->state(),
                                       m_session->readBack(), m_session->numberFormat());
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
        if (entry.text.rfind("AT^PRG;;", 0) == 0)
            checkAdvance(entry.text);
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
        checkReport();
        const ModuleState &st = m_session->state();
        if (!st.ConfigurePending)
            m_inWrite = false;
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
        checkForm(m_session->form());
    }

    bool writeRequested = false;
    bool readOnly = false;

private:
    // The unit's acknowledgement of a write command: field 2 "OK", field 3 the command's group,
    // field 4 its first entry (or that entry's parameter alone); the entries echoed after it
    // agree with those sent, hex in either case, up to the first field that is no entry (a
    // trailing ";", a check value). Field 0 is not examined.
    static bool isEchoOf(const std::string &line, const std::string &command)
    {
        const std::vector<std::string_view> f = splitFields(line);
        const std::vector<std::string_view> sent =
            splitFields(std::string_view(command).substr(8)); // group, entries
        if (f.size() < 5 || sent.size() < 2 || f[2] != "OK" || f[3] != sent[0])
            return false;
        const auto same = [](std::string_view a, std::string_view b) {
            if (a.size() != b.size())
                return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (std::toupper(static_cast<unsigned char>(a[i])) !=
                    std::toupper(static_cast<unsigned char>(b[i])))
                    return false;
            return true;
        };
        if (f[4].find('#') == std::string::npos)
            return !f[4].empty() && f[4] == sent[1].substr(0, sent[1].find('#'));
        for (std::size_t i = 4; i < f.size() && f[i].find('#') != std::string::npos; ++i)
            if (i - 3 >= sent.size() || !same(f[i], sent[i - 3]))
                return false;
        return true;
    }

    // A write advances only on its own acknowledgement: a write command that is not the one just
    // sent goes out only right after the unit's echo of the one just sent. Exempt: the writer's
    // first command (the OBD model's general settings, the other model's report map) when it
    // starts a write, and again right after a status report (the writer starts over on one, and
    // the other model's writer waits for one after the general settings that follow a refusal);
    // the general settings right after a refusal (a refused slot emptied, the write starts over).
    void checkAdvance(const std::string &command)
    {
        const ModuleState &st = m_session->state();
        const std::string previous = std::exchange(m_lastWrite, command);
        const bool acked = std::exchange(m_ackOfLastWrite, false);
        if (!st.ConfigurePending) {
            m_inWrite = false; // a report-map correction, checked by checkAllowed
            return;
        }
        const bool first = !std::exchange(m_inWrite, true);
        const std::size_t refusals = std::exchange(m_refusalsTaken, st.RefusedInWrite.size());
        if (!checking("acknowledgement") || command == previous || acked)
            return;
        const bool obd = catalog::isObdModel(m_session->form().txtDevice(0).text);
        const bool startsWrite = obd ? command == GeneralSettings
                                     : command.rfind("AT^PRG;;10;80#", 0) == 0;
        const std::vector<std::string_view> f = splitFields(m_lastReceived);
        if (startsWrite && (first || (f.size() > 1 && f[1] == "STT")))
            return;
        // A refusal is taken once the wait for the acknowledgement runs out, at a tick: the
        // write starts over when the session has put a refusal down.
        if (command == GeneralSettings && st.RefusedInWrite.size() > refusals)
            return;
        fail("[acknowledgement] \"" + command + "\" sent after \"" + previous +
             "\" without its acknowledgement: the line before was \"" +
             m_lastReceived.substr(0, 200) + "\" (expected \"PRG;<ESN>;OK;" + previous.substr(8) +
             "\")");
    }

    // The values a status report in normal operation left in the window, once it is handled.
    void checkReport()
    {
        if (!m_report)
            return;
        const ReportCheck check = std::move(*m_report);
        m_report.reset();
        const Values after = valuesOf(m_session->form());
        auto firstDifference = [&](const Values &want) {
            for (std::size_t i = 0; i < ValueBoxes; ++i)
                if (after[i] != want[i])
                    return boxName(i) + " shows \"" + after[i].substr(0, 40) + "\" (was \"" +
                           check.before[i].substr(0, 40) + "\", the report says \"" +
                           check.expected[i].substr(0, 40) + "\")";
            return std::string();
        };
        using Outcome = ReportCheck::Outcome;
        const std::string line = "\"" + check.line.substr(0, 300) + "\"";
        switch (check.outcome) {
        case Outcome::Unchanged:
            if (after != check.before && checking("report-shape"))
                fail("[report-shape] a status report that does not match its maps changed the "
                     "values: " + line + "; " + firstDifference(check.before));
            break;
        case Outcome::AsItSays:
            if (after != check.expected && checking("report-shape"))
                fail("[report-shape] a status report that matches its maps did not set the values "
                     "it carries: " + line + "; " + firstDifference(check.expected));
            break;
        case Outcome::AsItSaysOrUnchanged:
            if (after == check.expected || after == check.before)
                break;
            if (check.ownMaps && checking("report-map"))
                fail("[report-map] a status report's values were read by maps it does not "
                     "carry: " + line + "; " + firstDifference(check.expected));
            if (!check.ownMaps && checking("report-shape"))
                fail("[report-shape] a status report that matches its maps set values other "
                     "than those it carries: " + line + "; " + firstDifference(check.expected));
            break;
        }
    }

    // Nothing programs the unit unless a write was requested, apart from the window's report-map
    // correction once two status reports in a row agree that the map is missing or short. A
    // session that only reads never programs at all.
    void checkAllowed(const std::string &command)
    {
        if (!programs(command))
            return;
        if (readOnly)
            fail("\"" + command + "\" sent by a session that only reads");
        const ModuleState &st = m_session->state();
        if (writeRequested && st.ConfigurePending)
            return;
        const std::vector<std::string_view> f = splitFields(st.RxLine);
        const bool report = classifyLine(st.RxLine).kind == LineKind::StatusReport;
        // A report taken before its line end may be short only because the rest is still on
        // its way: it never gets the unit reprogrammed.
        const bool agreed = report && m_shortMaps >= 2 && st.RxLineEnded;
        const Activity activity = m_session->activity();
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

    const Session *m_session = nullptr;
    std::vector<std::string> m_sent;
    std::string m_lastWrite;    // the last write command sent
    bool m_ackOfLastWrite = false; // the last line received is its acknowledgement
    std::size_t m_refusalsTaken = 0; // by the write in hand, when its last command went out
    std::string m_lastReceived;
    bool m_inWrite = false;     // the requested write has sent its first command
    std::optional<ReportCheck> m_report; // of the report being handled
    int m_shortMaps = 0;
    std::string m_lastFirstValue;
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

// A poll, line or retry timer on the shared clock. Assigning one restores its state and keeps
// the clock it reads.
class FuzzTimer : public Timer
{
public:
    explicit FuzzTimer(const FakeClock &clock) : m_clock(&clock) {}
    FuzzTimer(const FuzzTimer &) = default;
    FuzzTimer &operator=(const FuzzTimer &other)
    {
        m_enabled = other.m_enabled;
        m_interval = other.m_interval;
        m_due = other.m_due;
        return *this;
    }
    void setEnabled(bool enabled) override
    {
        if (enabled && !m_enabled)
            m_due = m_clock->monotonic() + m_interval;
        m_enabled = enabled;
    }
    bool isEnabled() const override { return m_enabled; }
    void setInterval(Millis interval) override { m_interval = interval; }
    Millis interval() const override { return m_interval; }
    bool due() const { return m_enabled && m_clock->monotonic() >= m_due; }
    void rearm() { m_due = m_clock->monotonic() + m_interval; }
    Millis dueAt() const { return m_due; }

private:
    const FakeClock *m_clock;
    bool m_enabled = false;
    Millis m_interval{0};
    Millis m_due{0};
};

// The session's seams. Every session, prepared or restored, is wired to the one instance below;
// a prepared run keeps a copy of their state and puts it back before each input.
struct Line
{
    FakeClock clock;
    FuzzTimer pollTimer{clock};
    FuzzTimer lineTimer{clock};
    FuzzTimer retryTimer{clock};
    FakePort port;
    FakeMessageBox messageBox;

    Line() = default;
    Line(const Line &) = default;
    Line &operator=(const Line &) = default;
    Session::Seams seams() { return {port, pollTimer, lineTimer, retryTimer, clock, messageBox}; }
};

Line &line()
{
    static Line shared;
    return shared;
}

class Run
{
public:
    // Walks the dialogue to the activity the header names: done once per header, at start-up.
    explicit Run(std::uint8_t header)
        : m_model(header & 1 ? OtherModel : ObdModel),
          m_unit(std::string(m_model), std::string(Esn))
    {
        line() = Line();
        m_session.emplace(line().seams(), settingsFor(header));
        m_checker.attach(*m_session);
        m_session->setObserver(&m_checker);
        m_checker.readOnly = !m_session->settings().writesAllowed;
        if (header & 0x40)
            m_unit.setReportMap(0xFFFFFE); // reports without the map: the corrections are due
        if (header & 0x80) {
            sim::Vehicle v;
            v.connected = false;
            m_unit.setVehicle(v);
        }
        const int activity = (header & 7) >> 1;
        guarded([&] {
            m_session->Form_Load();
            m_session->setPortText("ttyUSB0");
            m_session->cmdAbrirPorta_Click();
        });
        prepare(activity, (header >> 3) & 3);
        m_atRest = line();
        m_atRest.clock.sleeps.clear();
    }

    // An empty run, to be restored from a prepared one.
    Run() = default;
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    // Makes this run a copy of the prepared one, its seams put back as they were when it was
    // prepared. The session is copied without its window model and module state, which are then
    // assigned over those kept from the input before: their many texts and lists reuse that
    // storage, so that a restore allocates little.
    void restore(Run &prepared)
    {
        line() = prepared.m_atRest;
        Session &from = *prepared.m_session;
        Form preparedForm = std::move(from.form());
        ModuleState preparedState = std::move(from.state());
        m_session.reset();
        m_session.emplace(from);
        from.form() = std::move(preparedForm);
        from.state() = std::move(preparedState);
        m_spareForm = from.form();
        m_spareState = from.state();
        m_session->form() = std::move(m_spareForm);
        m_session->state() = std::move(m_spareState);
        m_model = prepared.m_model;
        m_checker = prepared.m_checker;
        m_checker.attach(*m_session);
        m_session->setObserver(&m_checker);
        m_unit = prepared.m_unit;
        m_toUnit = prepared.m_toUnit;
        m_lastWrite = prepared.m_lastWrite;
        m_chunk = prepared.m_chunk;
    }

    // Ends an input: the session goes, and its window model and module state are kept for the
    // next restore to write over. What the input allocated is freed within the input, so that
    // the fuzzer's leak check has nothing to look into.
    void retire()
    {
        m_spareForm = std::move(m_session->form());
        m_spareState = std::move(m_session->state());
        m_session.reset();
        m_toUnit.clear();
    }

    // Bits 0x18 of the header, `further`: in a write, how far it has gone (0, 3, 6 or 9 steps
    // acknowledged for the OBD model, 0, 2, 4 or 6 for the other, whose write then ends); in
    // normal operation, bit 0x08 gives the unit maps other than those the window read back, as
    // after a write that stopped partway.
    void prepare(int activity, int further)
    {
        if (activity == 0) {
            require(m_session->state().IdentifyPending, "identification");
            return;
        }
        converse([&] { return !m_session->state().IdentifyPending; });
        if (activity == 1) {
            require(m_session->state().ReadBackPending, "read-back");
            return;
        }
        converse([&] { return m_session->activity() == Activity::Monitoring; });
        if (activity == 2) {
            if (further & 1) {
                m_unit.setReportMap(m_unit.reportMap() ^ 0x000C00); // latitude and longitude
                m_unit.setAssignMap(m_unit.assignMap() ^ 0x00000001);
            }
            return;
        }
        requestWrite();
        receive(m_unit.statusReport(now()) + "\r\n");
        require(m_session->state().WriteStarted, "a started write");
        const int steps = further * (m_model == ObdModel ? 3 : 2);
        for (int i = 0; i < steps; ++i)
            unitAnswers();
    }

    void play(Input &in)
    {
        const std::size_t baseline = __sanitizer_get_current_allocated_bytes();
        std::string data;
        m_events = 0;
        while (in.more() && m_events < MaxEvents) {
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

    double now() const { return std::chrono::duration<double>(line().clock.monotonic()).count(); }

    // After every event: the commands on the line and the state are checked.
    void step()
    {
        for (std::string &c : m_checker.takeWritten(line().port)) {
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
        ++m_events;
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
        guarded([&] {
            line().port.incoming += bytes;
            m_session->MSComm1_OnComm();
        });
    }

    void advance(Millis d)
    {
        guarded([&] { advanceTime(d); });
    }

    // Moves virtual time on, firing the timers that come due, in order.
    void advanceTime(Millis d)
    {
        Line &l = line();
        const Millis end = l.clock.monotonic() + d;
        for (;;) {
            Millis next = end;
            for (const FuzzTimer *t : {&l.pollTimer, &l.lineTimer, &l.retryTimer})
                if (t->isEnabled())
                    next = std::min(next, t->dueAt());
            if (next > l.clock.monotonic())
                l.clock.advance(next - l.clock.monotonic());
            if (l.lineTimer.due() || l.pollTimer.due() || l.retryTimer.due())
                ++m_events;
            if (l.lineTimer.due()) {
                l.lineTimer.rearm();
                m_session->LineTimeout();
                continue;
            }
            if (l.pollTimer.due()) {
                l.pollTimer.rearm();
                m_session->Timer1_Timer();
                continue;
            }
            if (l.retryTimer.due()) {
                l.retryTimer.rearm();
                m_session->RetryTimer_Timer();
                continue;
            }
            if (l.clock.monotonic() >= end)
                break;
        }
    }

    void receiveInChunks(const std::string &bytes)
    {
        // At most MaxReads reads per run of bytes: where a line is cut matters, not how often.
        const std::size_t fewest = (bytes.size() + MaxReads - 1) / MaxReads;
        const std::size_t chunk = m_chunk == 0 ? bytes.size() : std::max(m_chunk, fewest);
        for (std::size_t at = 0; at < bytes.size(); at += chunk)
            receive(bytes.substr(at, chunk));
    }

    void requestWrite()
    {
        m_checker.writeRequested = true;
        guarded([&] { m_session->cmdConfigurar_Click(); });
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
            guarded([&] { m_session->setLogValue(value); });
            break;
        }
        case Reboot:
            guarded([&] { m_session->cmdReboot_Click(); });
            break;
        case LineGone: {
            const int refused = in.next() % 8;
            line().port.refuseOpens = refused;
            guarded([&] { m_session->PortFailed(); });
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
            guarded([&] { m_session->cmdReler_Click(); });
            break;
        case Configure:
            requestWrite();
            break;
        case Flood: {
            const char c = static_cast<char>(in.next());
            receive(std::string(static_cast<std::size_t>(in.next()) * 64, c));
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
        Session &s = *m_session;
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

    std::optional<Session> m_session;
    std::string_view m_model;
    Checker m_checker;
    sim::SimTracker m_unit;
    std::deque<std::string> m_toUnit;
    std::string m_lastWrite; // the last write sent, as "<group>;<entries>"
    std::size_t m_chunk = 0;
    int m_events = 0; // of the input being played
    Line m_atRest;
    Form m_spareForm;
    ModuleState m_spareState; // the seams as the prepared session left them
};

// The header bits that lead somewhere different: bit 0 the model, bits 1-2 the activity
// (identification, read-back, normal operation, a write), bits 3-4 how far (see prepare), bit 5 a
// session that only reads (not in a write), bit 6 a unit whose reports carry no map, bit 7 a unit
// with no vehicle. One prepared run per distinct choice.
std::uint8_t slotOf(std::uint8_t header)
{
    const int activity = (header & 7) >> 1;
    if (activity == 3)
        return header & 0xDF;
    if (activity == 2)
        return header & 0xEF;
    return header & 0xE7;
}

struct Slot
{
    std::unique_ptr<Run> prepared;
    Run run; // restored from the prepared one for every input
};

std::vector<Slot> &slots()
{
    static std::vector<Slot> all(256);
    return all;
}

} // namespace

// Cheaper allocations: no stack recorded for each (a finding is replayed with
// ASAN_OPTIONS=malloc_context_size=30 to see where its memory came from), no fill of new blocks,
// and a smaller quarantine that still catches a use of memory just freed.
extern "C" const char *__asan_default_options()
{
    return "malloc_context_size=0:max_malloc_fill_size=0:quarantine_size_mb=32";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    for (int h = 0; h < 256; ++h)
        if (slotOf(static_cast<std::uint8_t>(h)) == h)
            slots()[static_cast<std::size_t>(h)].prepared =
                std::make_unique<Run>(static_cast<std::uint8_t>(h));
    playing() = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    Input in(data, size);
    Slot &slot = slots()[slotOf(in.next())];
    Run &run = slot.run;
    run.restore(*slot.prepared);
    run.play(in);
    run.retire();
    return 0;
}
