// The configuration read-back: status report → assign map → (OBD model) supported PIDs →
// configured PIDs, each step chosen by the answer alone.
#include <charconv>
#include <stdexcept>

#include "catalog/catalog.h"
#include "protocol/dialogue.h"
#include "protocol/lineclass.h"
#include "protocol/lineformat.h"
#include "protocol/reportshape.h"
#include "model/text.h"

namespace quorvel {

namespace {

// The value of a text read as hexadecimal, as far as it holds hex digits.
long hexValue(std::string_view s)
{
    unsigned long long v = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    (void)end;
    if (error == std::errc::result_out_of_range || v > 0x7FFFFFFF)
        throw DialogueError(6, "Estouro de capacidade");
    return static_cast<long>(v);
}

// Selects the last item whose data equals value, or nothing. The value is compared as the number
// it is, so a code no item can carry (too large, or with a fraction) matches none.
void selectByData(ComboBox &box, double value)
{
    for (int k = box.listCount() - 1; k >= 0; --k) {
        if (box.itemData(k) == value) {
            box.setListIndex(k);
            return;
        }
    }
    box.setListIndex(-1);
}

const std::string &code(const std::vector<std::string> &codes, std::size_t index)
{
    if (index >= codes.size())
        throw DialogueError(9, "Subscrito fora do intervalo");
    return codes[index];
}

template <typename Array>
void applyAssignRange(Array &slots, const std::string &bits, const AssignRun &run,
                      const std::string &list)
{
    int g = 0;
    for (int p = run.first; p <= run.last(); ++p) {
        if (p > static_cast<int>(bits.size()) || bits[static_cast<std::size_t>(p - 1)] != '1')
            continue;
        const std::vector<std::string> codes = split(list, ',');
        selectByData(slots(g + 1), text::val(code(codes, static_cast<std::size_t>(g))));
        ++g;
    }
}

void reportMapStep(Dialogue &d, const Fields &f)
{
    ModuleState &st = d.state();
    Form &form = d.form();
    // A map is six hex digits with bit 0 (itself) set. One report without one may be noise;
    // only two in a row that agree (counted by the session for every report it receives) show a
    // unit that does not send its map, worth reprogramming. Either way the read-back waits for a
    // report it can trust: the poll asks for the next one.
    if (!isReportMap(f[3])) {
        if (st.ShortMapReports >= 2 && st.RxLineEnded) {
            st.ShortMapReports = 0;
            d.Note("Mapa de relatório ausente ou incompleto em dois relatórios seguidos: "
                   "corrigido com " +
                   std::string(cmd::ReportMapBitZero));
            d.SendCommand(std::string(cmd::ReportMapBitZero));
        } else {
            ++st.ReportsUnreadable;
            st.UnreadableReport = "mapa de relatório danificado (\"" + text::left(f[3], 12) + "\")";
            d.Remark("Mapa de relatório ilegível na releitura (\"" + f[3] +
                     "\"): aguardando o próximo relatório");
        }
        d.SetTimerEnabled(true);
        return;
    }
    // A report of the unit's own while the read-back waits for an answer, with the map already
    // read: asking again would discard the answer on its way, and a unit that reports before
    // every answer would be asked for ever.
    if (!st.ReadBackAsked.empty() && text::upper(f[3]) == st.ReportMapHex) {
        d.Remark("Relatório durante a releitura: aguardando a resposta a " + st.ReadBackAsked);
        return;
    }
    st.ReportMapHex = text::upper(f[3]);
    st.ReportMapBits = HexToBits(st.ReportMapHex, 6);
    st.ReportMapNames.clear();
    for (std::size_t c = 1; c <= st.ReportMapBits.size(); ++c)
        if (st.ReportMapBits[c - 1] == '1')
            st.ReportMapNames += catalog::reportFieldName(static_cast<int>(c));
    form.txtDevice(4).text = st.ReportMapNames;
    st.MapClickMuted = true;
    for (int i = 1; i <= ReportFields; ++i) {
        const bool set = i <= static_cast<int>(st.ReportMapBits.size()) &&
                         st.ReportMapBits[static_cast<std::size_t>(i - 1)] == '1';
        form.chkSTTP(i).value = set ? 1 : 0;
    }
    st.MapClickMuted = false;
    d.ReadBackApplied(Dialogue::ReadPart::Map);
    st.ReadBackAsked = std::string(cmd::AssignMap);
    d.SendCommand(std::string(cmd::AssignMap));
    d.SetTimerEnabled(false);
}

void assignMapStep(Dialogue &d, const Fields &f)
{
    ModuleState &st = d.state();
    Form &form = d.form();
    if (!isHexOfLength(f[4], 8)) {
        // Damaged on the way: asked again when the answer is overdue.
        d.Note("Mapa de atribuição ilegível na releitura: \"" + f[4] + "\"");
        return;
    }
    // Every field is read before any is kept: an answer short of its lists must leave the map
    // and its bits as they were, never one of them new and the other old.
    std::string small = f[5], medium = f[6], large = f[7];
    st.AssignMapHex = text::upper(f[4]);
    st.SmallAssignList = std::move(small);
    st.MediumAssignList = std::move(medium);
    st.LargeAssignList = std::move(large);
    st.AssignMapBits = HexToBits(st.AssignMapHex, 8);
    applyAssignRange(form.cmbSmall, st.AssignMapBits, assignRun(SlotSize::Small),
                     st.SmallAssignList);
    applyAssignRange(form.cmbMedium, st.AssignMapBits, assignRun(SlotSize::Medium),
                     st.MediumAssignList);
    applyAssignRange(form.cmbLarge, st.AssignMapBits, assignRun(SlotSize::Large),
                     st.LargeAssignList);
    d.ReadBackApplied(Dialogue::ReadPart::Slots);
    if (!catalog::isObdModel(form.txtDevice(0).text)) {
        form.frmConfig.backColor = colour::ButtonFace;
        st.ReadBackPending = false;
        st.ReadBackAsked.clear();
        d.SendCommand(std::string(cmd::StatusPoll));
    } else {
        st.ReadBackAsked = std::string(cmd::SupportedPids);
        d.SendCommand(std::string(cmd::SupportedPids));
    }
}

void supportedPidStep(Dialogue &d, const Fields &f)
{
    ModuleState &st = d.state();
    Form &form = d.form();
    const std::vector<std::string> codes = split(f[4], ',');
    const bool vehicle = text::isNumeric(text::left(codes.front(), 3));
    for (int i = 1; i <= PidSlots; ++i) {
        form.cmbOBDPid(i).clear();
        form.cmbOBDPid(i).addItem(vehicle ? "" : "N/A", 0);
    }
    if (vehicle) {
        for (std::size_t i = 1; i < codes.size(); ++i) {
            const std::string &c = codes[i];
            if (c == "20" || c == "00" || c == "40")
                continue;
            for (const std::string &entry : st.PidCatalogue) {
                if (text::left(entry, 2) != c)
                    continue;
                const long value = hexValue(c);
                for (int k = 1; k <= PidSlots; ++k)
                    form.cmbOBDPid(k).addItem(entry, static_cast<std::int32_t>(value));
            }
        }
    }
    st.ReadBackAsked = std::string(cmd::ConfiguredPids);
    d.SendCommand(std::string(cmd::ConfiguredPids));
}

void configuredPidStep(Dialogue &d, const Fields &f)
{
    ModuleState &st = d.state();
    Form &form = d.form();
    st.ConfiguredPids = split(f[4], ',');
    for (int i = 0; i <= 9; ++i)
        selectByData(form.cmbOBDPid(i + 1),
                     hexValue(code(st.ConfiguredPids, static_cast<std::size_t>(i))));
    form.frmConfig.backColor = colour::ButtonFace;
    d.ReadBackApplied(Dialogue::ReadPart::Pids);
    form.cmdConfigurar.enabled = true;
    st.ReadBackPending = false;
    st.ReadBackAsked.clear();
}

} // namespace

void HandleReadBack(Dialogue &d, const ReceivedLine &line)
{
    Form &form = d.form();
    try {
        form.Led2.backColor = colour::Green;
        const Fields &f = line.fields;
        form.txtDevice(3).text = d.state().RxLine;
        if (f[0] == "RES" && line.lineClass.kind == LineKind::StatusReport) {
            reportMapStep(d, f);
            return;
        }
        const std::string &group = f[2];
        const std::string &param = f[3];
        if (group == "05" && param == "07")
            assignMapStep(d, f);
        else if (group == "06" && param == "02")
            supportedPidStep(d, f);
        else if (group == "06" && param == "13")
            configuredPidStep(d, f);
    } catch (const std::exception &e) {
        d.SetTimerEnabled(true);
        form.txtDevice(3).text = e.what();
        d.WriteLog(e.what());
    }
}

} // namespace quorvel
