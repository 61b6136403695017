// The identification handshake: wake the unit, learn model, version and ESN, read the two
// blocks of group 53.
#include "protocol/dialogue.h"
#include "protocol/lineclass.h"
#include "protocol/lineformat.h"
#include "model/text.h"

namespace quorvel {

void HandleIdentify(Dialogue &d, const ReceivedLine &line)
{
    ModuleState &st = d.state();
    Form &form = d.form();
    const Fields &f = line.fields;

    if (f[0] == "$PST") {
        const std::string &name = f[1];
        if (name == "Rdy") {
            if (d.Asked(cmd::Ready)) {
                d.SendCommand(std::string(cmd::Version));
                d.SetTimerEnabled(false);
            }
        } else if (name == "Ver") {
            if (d.Asked(cmd::Version)) {
                form.txtDevice(0).text = split(f[2], '_').front();
                d.BuildFieldLists();
                d.SendCommand(std::string(cmd::GetCsv));
                d.SetTimerEnabled(false);
            }
        } else if (name == "CSV") {
            if (d.Asked(cmd::GetCsv)) {
                d.SendCommand(std::string(cmd::UnitInfo));
                d.SetTimerEnabled(false);
            }
        }
    } else {
        // Every other row reads fields 2 and 3, so a shorter line is an error before any row.
        const std::string &f2 = f[2];
        const std::string &f3 = f[3];
        // An answer to a step that was not asked on this connection (left on the line from before
        // the port was reopened) is shown and otherwise ignored: taking it would skip the steps
        // that fill the model and the ESN.
        if ((f[0] == "RES" && f[1] == "STT") || line.lineClass.kind == LineKind::Acknowledgement) {
            // The unit's own status report, or a late acknowledgement of a write (the write that
            // just ended, answered twice), is no answer to the handshake: starting it over here
            // would discard the answer on its way and run a second handshake beside the one the
            // poll keeps going.
        } else if (f[0] == "RES" && f2 == "03" && f3 == "04") {
            if (d.Asked(cmd::UnitInfo)) {
                form.txtDevice(1).text = f[1];
                form.txtDevice(2).text = f[5];
                d.SendCommand(std::string(cmd::ReadParams00To19));
            }
        } else if (f[0] == "RRE" && f2 == "53" && text::startsWith(f3, "00")) {
            if (d.Asked(cmd::ReadParams00To19))
                d.SendCommand(std::string(cmd::ReadParams20To29));
        } else if (f[0] == "RRE" && f2 == "53" && text::startsWith(f3, "20")) {
            if (d.Asked(cmd::ReadParams20To29)) {
                st.IdentifyPending = false;
                d.SendCommand(std::string(cmd::StatusPoll));
                d.SetTimerEnabled(false);
            }
        } else {
            d.SendCommand(std::string(cmd::Ready));
            d.SetTimerEnabled(false);
        }
    }
    form.txtDevice(3).text = st.RxLine;
}

} // namespace quorvel
