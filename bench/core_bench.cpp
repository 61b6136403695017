// How fast the core turns bytes from the line into the window model: whole status reports through
// the session (line assembly, dispatch, report handling, OBD decoding), and line assembly alone.
// A 9600-baud line carries about ten full status reports a second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.h"
#include "protocol/lineformat.h"
#include "serial/lineassembler.h"
#include "simtracker.h"

namespace {

using quorvel::Form;
using quorvel::SessionObserver;
using quorvel::sim::SimTracker;
using quorvel::testing::Harness;

constexpr int ReportVariants = 64;

// Every one of the 24 report fields and every one of the 26 assign slots (10 small, 8 medium,
// 8 large), with all ten OBD PID slots in use: the largest report a unit can send.
SimTracker fullyConfiguredUnit()
{
    SimTracker unit;
    unit.setReportMap(0xFFFFFF);
    // Small slots are bits 0-9, medium 15-22, large 23-30; 10-14 feed no slot.
    unit.setAssignMap(0x3FFu | (0xFFu << 15) | (0xFFu << 23));
    using Size = SimTracker::SlotSize;
    const int small[10] = {1, 2, 22, 80, 88, 0, 0, 0, 0, 0};
    const int medium[8] = {7, 8, 9, 10, 11, 1, 2, 22};  // OBD_PID_#1..#5, then plain fields
    const int large[8] = {10, 11, 12, 13, 14, 0, 0, 0}; // OBD_PID_#6..#10
    for (int i = 0; i < 10; ++i)
        unit.setSlotCode(Size::Small, i + 1, small[i]);
    for (int i = 0; i < 8; ++i) {
        unit.setSlotCode(Size::Medium, i + 1, medium[i]);
        unit.setSlotCode(Size::Large, i + 1, large[i]);
    }
    const char *pids[10] = {"0C", "0D", "05", "2F", "5C", "A6", "04", "0F", "10", "11"};
    for (int i = 0; i < 10; ++i)
        unit.setPidEntry(i, pids[i]);
    return unit;
}

std::string answer(SimTracker &unit, const std::string &command)
{
    const std::vector<std::string> lines = unit.handleCommand(command, 0.0);
    if (lines.size() != 1)
        throw std::runtime_error("unexpected answer to " + command);
    return lines.front();
}

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "core_bench: set-up failed: %s\n", what);
        std::exit(1);
    }
}

// What the Qt host does with each published window model: keeps a copy for the window.
class CopyingObserver : public SessionObserver
{
public:
    void published(const Form &form) override { m_copy = form; }
    const Form &copy() const { return m_copy; }

private:
    Form m_copy;
};

// A session in normal operation after identification and a full read-back of that unit.
struct ReportFixture
{
    ReportFixture()
    {
        SimTracker unit = fullyConfiguredUnit();
        quorvel::testing::identify(h, "KV4820");
        h.receiveLine(unit.statusReport(0.0));
        h.receiveLine(answer(unit, "AT^CMD;;05;07"));
        h.receiveLine(answer(unit, "AT^CMD;;06;02"));
        h.receiveLine(answer(unit, "AT^CMD;;06;13"));
        h.sent();

        const Form &form = h.session.form();
        const auto &state = h.session.state();
        require(h.session.activity() == quorvel::Activity::Monitoring,
                "the session is not in normal operation");
        require(state.ReportMapBits == std::string(24, '1'), "report map is not FFFFFF");
        for (int i = 1; i <= 24; ++i)
            require(form.chkSTTP(i).value == 1, "a report-map box is not ticked");
        for (int i = 1; i <= 10; ++i)
            require(form.cmbSmall(i).listIndex >= 0, "a small slot has no field");
        for (int i = 1; i <= 8; ++i)
            require(form.cmbMedium(i).listIndex >= 0 && form.cmbLarge(i).listIndex >= 0,
                    "a medium or large slot has no field");
        for (int i = 1; i <= 10; ++i)
            require(form.cmbOBDPid(i).listIndex >= 0, "a PID slot has no PID");

        // Reports of a moving vehicle, so that the values change from one to the next.
        for (int k = 0; k < ReportVariants; ++k)
            reports.push_back(unit.statusReport(1.0 + k * 2.0) + "\r\n");

        // One report handled as the benchmark will: every value lands, the OBD ones decoded.
        h.receive(reports.front());
        require(h.sent().empty(), "a full report made the session send something");
        for (int i = 1; i <= 24; ++i)
            require(!form.txtSTTP(i).text.empty(), "a report field stayed empty");
        for (int i = 1; i <= 10; ++i)
            require(!form.txtSmall(i).text.empty(), "a small slot value stayed empty");
        // Fields 0-2 are the header, then 24 report values and 10 small slots before medium 1.
        const quorvel::Fields fields(reports.front().substr(0, reports.front().size() - 2));
        require(fields.count() == 3 + 24 + 26, "the report does not carry every field and slot");
        require(form.txtMedium(1).text != fields[3 + 24 + 10] &&
                    form.txtLarge(1).text != fields[3 + 24 + 18],
                "an OBD slot value was not decoded");
    }

    Harness h;
    std::vector<std::string> reports;
};

void reportCounters(benchmark::State &state, std::size_t bytes)
{
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["reports/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Bytes of a full status report, from the port into the window model.
void BM_StatusReport(benchmark::State &state)
{
    ReportFixture f;
    f.h.session.setObserver(nullptr);
    std::size_t k = 0, bytes = 0;
    for (auto _ : state) {
        const std::string &report = f.reports[k++ % f.reports.size()];
        f.h.receive(report);
        bytes += report.size();
    }
    benchmark::DoNotOptimize(f.h.session.form().txtLarge(5).text.data());
    reportCounters(state, bytes);
}
BENCHMARK(BM_StatusReport);

// The same, and the window model copied out after every event, as the Qt host publishes it.
void BM_StatusReportPublished(benchmark::State &state)
{
    ReportFixture f;
    CopyingObserver observer;
    f.h.session.setObserver(&observer);
    std::size_t k = 0, bytes = 0;
    for (auto _ : state) {
        const std::string &report = f.reports[k++ % f.reports.size()];
        f.h.receive(report);
        bytes += report.size();
    }
    benchmark::DoNotOptimize(observer.copy().txtLarge(5).text.data());
    reportCounters(state, bytes);
}
BENCHMARK(BM_StatusReportPublished);

// Line assembly alone, on the stream of a dialogue: the bytes arrive in the pieces given
// (0: each line whole; otherwise random pieces of 1 to N bytes, as a USB adapter delivers them).
void BM_LineAssembly(benchmark::State &state)
{
    ReportFixture f; // only for realistic lines
    std::string stream;
    for (const std::string &report : f.reports)
        stream += report;
    stream += "PRG;123456789012345;OK;21;00#0C;01#0D;02#05;03#;04#;05#;06#;07#;08#;09#\r\n";
    stream += "$PST;Rdy\r\n";

    std::vector<std::string_view> pieces;
    const auto maxPiece = static_cast<std::size_t>(state.range(0));
    std::mt19937 random(7);
    for (std::size_t at = 0; at < stream.size();) {
        std::size_t size = stream.size() - at;
        if (maxPiece > 0)
            size = std::min(size, std::uniform_int_distribution<std::size_t>(1, maxPiece)(random));
        else
            size = stream.find('\n', at) + 1 - at;
        pieces.emplace_back(stream.data() + at, size);
        at += size;
    }

    quorvel::LineAssembler assembler;
    std::size_t lines = 0;
    const std::chrono::milliseconds now{0};
    for (auto _ : state) {
        for (std::string_view piece : pieces) {
            assembler.feed(piece, now);
            while (assembler.hasLine()) {
                benchmark::DoNotOptimize(assembler.take());
                ++lines;
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LineAssembly)->Arg(0)->Arg(1)->Arg(12)->Arg(64);

} // namespace

BENCHMARK_MAIN();
