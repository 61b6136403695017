// Report handling in normal operation: status reports spread over the window, acknowledgements of
// map and assign writes starting a read-back.
#include "catalog/catalog.h"
#include "protocol/dialogue.h"
#include "protocol/lineclass.h"
#include "protocol/lineformat.h"
#include "protocol/reportshape.h"
#include "protocol/reportvalues.h"
#include "model/text.h"

namespace quorvel {

namespace {

// An accepted report-map or assign write: what the unit holds has changed, so it is read back.
bool isAcknowledgement(const LineClass &line, const Fields &f)
{
    if (line.kind != LineKind::Acknowledgement)
        return false;
    const std::string param = text::left(f[4], 2);
    const std::string &group = f[3];
    if (group == "10")
        return param == "80" || param == "81";
    if (group == "11")
        return param == "00" || param == "40" || param == "60";
    return false;
}

// Runs one statement of the report; a failed field access is logged and the report goes on with
// the next statement. An invalid control index ends the report.
template <typename Statement> void step(Dialogue &d, Statement &&statement)
{
    try {
        statement();
    } catch (const InvalidIndex &) {
        throw;
    } catch (const std::exception &e) {
        d.SetTimerEnabled(true);
        d.WriteLog(e.what());
    }
}

TextBox &boxOf(Form &form, const ReportValue &value)
{
    switch (value.source) {
    case ReportValue::Source::ReportField:
        return form.txtSTTP(value.index);
    case ReportValue::Source::Small:
        return form.txtSmall(value.index);
    case ReportValue::Source::Medium:
        return form.txtMedium(value.index);
    case ReportValue::Source::Large:
        break;
    }
    return form.txtLarge(value.index);
}

void statusReport(Dialogue &d, const Fields &f)
{
    Form &form = d.form();
    ModuleState &st = d.state();
    form.txtDevice(3).text = st.RxLine;
    if (!f.has(3) || !isReportMap(f[3])) {
        if (!f.has(3))
            step(d, [&] { (void)f[3]; });
        // A damaged map in one report may be noise on the line; two in a row that agree show a
        // unit that does not send it.
        if (d.state().ShortMapReports >= 2 && st.RxLineEnded) {
            d.state().ShortMapReports = 0;
            d.Note("Mapa de relatório ausente ou incompleto em dois relatórios seguidos: "
                   "corrigido com " +
                   std::string(cmd::ReportMapAll));
            d.SendCommand(std::string(cmd::ReportMapAll));
        }
    }

    // Values are taken only from a report whose fields fit its maps, and only while those maps
    // are the structure the window holds: the slots' choices (which PID an OBD slot decodes by)
    // belong to that structure.
    const ReportShape shape = readReportShape(f, st.ReportMapBits, st.AssignMapBits);
    if (!shape.readable) {
        // The line is in the traffic view whole; the status field says why, with its start.
        constexpr std::size_t Shown = 300;
        form.txtDevice(3).text = "Relatório ilegível (" + shape.why + "): " +
                                 text::left(st.RxLine, Shown) +
                                 (text::length(st.RxLine) > Shown ? "…" : "");
        ++st.ReportsUnreadable;
        st.UnreadableReport = shape.why;
        d.Remark("Relatório ilegível, ignorado: " + shape.why);
        return;
    }
    if (shape.reportBits != st.ReportMapBits ||
        (shape.ownAssignMap && shape.assignBits != st.AssignMapBits)) {
        // Read back twice at most: a unit whose reports never agree with what it answers when
        // read would otherwise be read for ever.
        if (st.StructureRereads < 2) {
            ++st.StructureRereads;
            d.ReadBackNeeded("o relatório da unidade segue outra estrutura");
        } else {
            d.Note("Relatório ignorado: sua estrutura difere da configuração lida da unidade");
        }
        return;
    }
    st.StructureRereads = 0;
    if (shape.extraFields > 0) {
        const std::string key = shape.reportBits + "/" + shape.assignBits + "/" +
                                std::to_string(shape.extraFields);
        if (key != st.ExtraFieldsNoted) {
            st.ExtraFieldsNoted = key;
            d.Remark("Relatório com " + std::to_string(shape.extraFields) +
                     (shape.extraFields == 1 ? " campo" : " campos") +
                     " além dos que os mapas anunciam: ignorado" +
                     (shape.extraFields == 1 ? "" : "s"));
        }
    }

    // The boxes show the report's values as read once; the watchers take the same list.
    readReportValues(d, f, st.LastReport, st.LastReportShape);
    for (std::size_t i = 1; i <= st.ReportMapBits.size(); ++i)
        if (st.ReportMapBits[i - 1] != '1')
            form.txtSTTP(static_cast<int>(i)).text.clear();
    for (const ReportValue &value : st.LastReport.values)
        boxOf(form, value).text = value.shown;
    ++d.state().ReportsShown;
}

} // namespace

void HandleReport(Dialogue &d, const ReceivedLine &received)
{
    Form &form = d.form();
    try {
        form.Led2.backColor = colour::Green;
        const Fields &f = received.fields;
        const LineClass &line = received.lineClass;
        if (f.count() < 2) {
            // Noise, not a report: shown, never answered with a write.
            form.txtDevice(3).text = d.state().RxLine;
        } else if (line.kind == LineKind::StatusReport) {
            statusReport(d, f);
        } else if (f.count() < 5) {
            form.txtDevice(3).text = d.state().RxLine;
        } else if (isAcknowledgement(line, f)) {
            d.ReadBackNeeded("a unidade confirmou uma gravação");
        } else {
            form.txtDevice(3).text = d.state().RxLine;
        }
    } catch (const InvalidIndex &) {
        // ends the report at once, without a log line
    } catch (const std::exception &e) {
        d.WriteLog(e.what());
    }
    d.SetTimerEnabled(true);
}

} // namespace quorvel
