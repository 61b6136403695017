/*
 * Checks how a read-back configuration, or an earlier set of choices, is compared with the
 * window's current choices. summarizeChanges gives Portuguese text, a list of changes per box, the
 * stopsSending and emptied names and a losesData flag. differingControls gives the 1-based
 * controls to mark. Each test builds one unit state with unitChoices, copies it, edits the copy
 * and compares, so any difference comes only from the edit.
 */
#include "config/changesummary.h"

#include <gtest/gtest.h>

namespace quorvel::config {
namespace {

// What a unit holds after a read-back: every report field, a few slots, two PIDs.
Choices unitChoices()
{
    // Every report-map box starts ticked, so a case can only untick boxes unless it first builds a
    // sparser map.
    Choices c;
    c.map.fill(1);
    // There are ten small slots, eight medium, eight large and ten PIDs. Only the first two small
    // slots, the first large slot and the first two PIDs hold a value.
    c.small = {"PWR_VOLT", "BCK_VOLT", "", "", "", "", "", "", "", ""};
    c.medium = std::vector<std::string>(8, "");
    c.large = std::vector<std::string>(8, "");
    c.large[0] = "ODOMETER";
    c.pids = {"0C", "0D", "", "", "", "", "", "", "", ""};
    return c;
}

// Builds a read-back in which all three parts were read, with the slot lists in small, medium,
// large order.
ReadConfiguration readOf(const Choices &c)
{
    ReadConfiguration r;
    r.map = c.map;
    r.assign = std::array<std::vector<std::string>, 3>{c.small, c.medium, c.large};
    r.pids = c.pids;
    return r;
}

TEST(ChangeSummary, SaysEachChangeInWordsAndWhetherDataIsLost)
{
    struct Case
    {
        const char *name;
        void (*change)(Choices &);
        const char *text;
        bool losesData;
    };
    // Map indices are 0-based while labels are 1-based: map[11] and map[12] are Latitude and
    // Longitude, small[0] is "Pequeno 1" and pids[6] is "PID #07". Data counts as lost when a
    // field stops being sent, a slot is emptied or set to VAZIO, or a PID is removed. A slot or
    // PID that only changes or gets filled loses nothing.
    const Case cases[] = {
        {"nothing changed", [](Choices &) {}, "", false},
        {"fields stop being sent", [](Choices &c) { c.map[11] = c.map[12] = 0; },
         "Mapa de relatório: Latitude, Longitude deixam de ser enviados", true},
        {"one field stops", [](Choices &c) { c.map[13] = 0; },
         "Mapa de relatório: Velocidade deixa de ser enviado", true},
        {"a slot changes its field", [](Choices &c) { c.small[0] = "IGN_TIME"; },
         "Pequeno 1: PWR_VOLT → IGN_TIME", false},
        {"a slot is filled", [](Choices &c) { c.medium[2] = "TRIP_KM"; },
         "Médio 3: vazio → TRIP_KM", false},
        {"a slot is emptied", [](Choices &c) { c.large[0] = ""; }, "Grande 1: ODOMETER → vazio",
         true},
        {"a slot set to VAZIO counts as emptied", [](Choices &c) { c.small[1] = "VAZIO"; },
         "Pequeno 2: BCK_VOLT → VAZIO", true},
        {"a PID is added with its description", [](Choices &c) { c.pids[6] = "0D"; },
         "PID #07: vazio → 0D-Velocidade do veículo", false},
        {"a PID is removed", [](Choices &c) { c.pids[0] = ""; }, "PID #01: 0C-RPM do motor → vazio",
         true},
        {"several parts in order",
         [](Choices &c) {
             // Swapping the two small slots gives two entries. The parts come out map first, then
             // slots in order, then PIDs, joined by "; ".
             c.map[11] = c.map[12] = 0;
             c.small[1] = "PWR_VOLT";
             c.small[0] = "BCK_VOLT";
             c.pids[6] = "0D";
         },
         "Mapa de relatório: Latitude, Longitude deixam de ser enviados; Pequeno 1: PWR_VOLT → "
         "BCK_VOLT; Pequeno 2: BCK_VOLT → PWR_VOLT; PID #07: vazio → 0D-Velocidade do veículo",
         true},
    };
    for (const Case &c : cases) {
        const Choices unit = unitChoices();
        Choices after = unit;
        c.change(after);
        // The third argument true lets PID changes count and appends the description to a PID
        // code.
        const ChangeSummary s = summarizeChanges(readOf(unit), after, true);
        EXPECT_EQ(s.text(), c.text) << c.name;
        EXPECT_EQ(s.losesData(), c.losesData) << c.name;
        // An empty summary must mean empty text, so empty() and text() cannot disagree.
        EXPECT_EQ(s.empty(), std::string(c.text).empty()) << c.name;
        // From choices to choices says the same.
        EXPECT_EQ(summarizeChanges(unit, after, true).text(), c.text) << c.name;
    }
}

// The same changes as data, one per box or slot, for a machine to read.
TEST(ChangeSummary, GivesEachChangeAsFieldSlotFromAndTo)
{
    const Choices unit = unitChoices();
    Choices after = unit;
    after.map[11] = after.map[12] = 0;
    after.small[1] = "VAZIO";
    after.medium[2] = "TRIP_KM";
    after.pids[0] = "";
    const ChangeSummary s = summarizeChanges(readOf(unit), after, true);
    // Each change names its box or slot 1-based, as the text does, with the raw before and after
    // values; a map box gives "1" and "0".
    const std::vector<Change> expected{
        {"report_map", 12, "1", "0"},
        {"report_map", 13, "1", "0"},
        {"small", 2, "BCK_VOLT", "VAZIO"},
        {"medium", 3, "", "TRIP_KM"},
        {"pids", 1, "0C", ""},
    };
    EXPECT_EQ(s.changes, expected);
    // Both map boxes go into one part and each slot or PID into its own, so five changes make four
    // parts.
    EXPECT_EQ(s.parts.size(), 4u) << s.text();
    // Comparing the unit with itself yields no change.
    EXPECT_TRUE(summarizeChanges(readOf(unit), unit, true).changes.empty());
}

TEST(ChangeSummary, UnreadPartsAndPidsOfAnotherModelAreLeftOut)
{
    const Choices unit = unitChoices();
    Choices after = unit;
    after.map[4] = 0;    // Data
    after.small[0] = ""; // emptied
    after.pids[2] = "05";
    // Only the map was read, so the emptied small slot and the changed PID are left out and
    // emptied stays empty.
    ReadConfiguration mapOnly;
    mapOnly.map = unit.map;
    const ChangeSummary s = summarizeChanges(mapOnly, after, true);
    EXPECT_EQ(s.text(), "Mapa de relatório: Data deixa de ser enviado");
    EXPECT_EQ(s.stopsSending, std::vector<std::string>{"Data"});
    EXPECT_TRUE(s.emptied.empty());

    // With all parts read but false as the third argument, the slot change shows and the PID
    // change at pids[2] does not.
    const ChangeSummary other = summarizeChanges(readOf(unit), after, false);
    EXPECT_EQ(other.text(), "Mapa de relatório: Data deixa de ser enviado; Pequeno 1: PWR_VOLT → "
                            "vazio");
    EXPECT_EQ(other.emptied, std::vector<std::string>{"Pequeno 1"});
    // Fields that start being sent, beside one that stops.
    Choices sparse = unit;
    sparse.map[13] = sparse.map[14] = 0;
    Choices more = sparse;
    more.map[13] = more.map[14] = 1;
    more.map[15] = 0;
    // Unticking map[15] while reticking map[13] and map[14] names one field that stops and two
    // that start, with the plural wording for the two.
    const ChangeSummary added = summarizeChanges(sparse, more, true);
    EXPECT_EQ(added.text(), "Mapa de relatório: Qde_Sat deixa de ser enviado; Velocidade, Curso "
                            "passam a ser enviados");
    // One field that stops is enough for losesData. Once map[15] is ticked again only additions
    // remain and nothing is lost.
    EXPECT_TRUE(added.losesData());
    more.map[15] = 1;
    EXPECT_FALSE(summarizeChanges(sparse, more, true).losesData());
    // The boxes of the maps themselves have a name too.
    after.map[0] = 0;
    after.map[23] = 0;
    // Boxes 0 and 23 carry the names Report Map and Assign Map, and stopsSending lists names in
    // box order: 0, 4, 23.
    EXPECT_EQ(summarizeChanges(mapOnly, after, false).stopsSending,
              (std::vector<std::string>{"Report Map", "Data", "Assign Map"}));
}

TEST(DifferingControls, MarksExactlyTheControlsThatDifferFromTheReadBack)
{
    const Choices unit = unitChoices();
    Choices now = unit;
    EXPECT_TRUE(differingControls(readOf(unit), now).empty());
    now.map[0] = 0;
    now.map[23] = 0;
    now.medium[7] = "TRIP_KM";
    now.pids[9] = "0C";
    const DifferingControls d = differingControls(readOf(unit), now);
    // Controls are numbered 1-based: map[0] and map[23] give 1 and 24, medium[7] gives 8 and
    // pids[9] gives 10.
    EXPECT_EQ(d.map, (std::vector<int>{1, 24}));
    EXPECT_TRUE(d.small.empty());
    EXPECT_EQ(d.medium, std::vector<int>{8});
    EXPECT_TRUE(d.large.empty());
    EXPECT_EQ(d.pids, std::vector<int>{10});
    // Before the PIDs are read back, none of them is marked.
    ReadConfiguration partial = readOf(unit);
    // With the PIDs reset, none is marked even though pids[9] differs. With nothing read, nothing
    // is marked at all.
    partial.pids.reset();
    EXPECT_TRUE(differingControls(partial, now).pids.empty());
    EXPECT_TRUE(differingControls(ReadConfiguration{}, now).empty());
}

} // namespace
} // namespace quorvel::config
