// The identification handshake: wake the unit, learn model, version and ESN, read the two
// blocks of group 53.
#include "protocol/dialogue.h"
#include "protocol/lineformat.h"
#include "protocol/text.h"

namespace quorvel {

void HandleIdentify(Dialogue &d)
{
    ModuleState &st = d.state();
    Form &form = d.form();
    const Fields f(st.RxLine);

    if (f[0] == "$PST") {
        const std::string &name = f[1];
        if (name == "Rdy") {
            d.SendCommand(std::string(cmd::Version));
            d.SetTimerEnabled(false);
        } else if (name == "Ver") {
            form.txtDevice(0).text = split(f[2], '_').front();
            d.BuildFieldLists();
            d.SendCommand(std::string(cmd::GetCsv));
            d.SetTimerEnabled(false);
        } else if (name == "CSV") {
            d.SendCommand(std::string(cmd::UnitInfo));
            d.SetTimerEnabled(false);
        }
    } else {
        // Every other row reads fields 2 and 3, so a shorter line is an error before any row.
        const std::string &f2 = f[2];
        const std::string &f3 = f[3];
        if (f[0] == "RES" && f2 == "03" && f3 == "04") {
            const std::string esn = f[1];
            const std::string version = f[5];
            form.txtDevice(1).text = esn;
            form.txtDevice(2).text = version;
            d.SendCommand(std::string(cmd::ReadParams00To19));
        } else if (f[0] == "RRE" && f2 == "53" && text::startsWith(f3, "00")) {
            d.SendCommand(std::string(cmd::ReadParams20To29));
        } else if (f[0] == "RRE" && f2 == "53" && text::startsWith(f3, "20")) {
            st.IdentifyPending = false;
            d.SendCommand(std::string(cmd::StatusPoll));
            d.SetTimerEnabled(false);
        } else {
            d.SendCommand(std::string(cmd::Ready));
            d.SetTimerEnabled(false);
        }
    }
    form.txtDevice(3).text = st.RxLine;
}

} // namespace quorvel
