// The technician's configuration as the window holds it, compared with what the unit was read to
// hold, checked for what the unit would refuse, and a refusal put into plain words.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/form.h"

namespace quorvel::config {

// What a write sends and a read-back shows: the report-map boxes, the selected text of every slot
// and the code of every PID slot ("" where none).
struct Choices
{
    std::array<int, ReportFields> map{}; // boxes 1..24, 1 ticked
    std::vector<std::string> small, medium, large;
    std::vector<std::string> pids;
};

Choices choicesOf(const Form &form);

// Whether the window's choices differ from those read back; each part only when it was read.
struct ReadConfiguration
{
    std::optional<std::array<int, ReportFields>> map;
    std::optional<std::array<std::vector<std::string>, 3>> assign; // small, medium, large
    std::optional<std::vector<std::string>> pids;
};
bool differsFromRead(const Form &form, const ReadConfiguration &read);

// What the unit holds, which a choice not yet written does not change: the field of the index-th
// slot of a size (1-based, "" for none) and the PID code of a PID entry ("" for none), as read
// back; the window's choice where that part was not read.
std::string heldField(const Form &form, const ReadConfiguration &read, SlotSize size, int index);
std::string heldPid(const Form &form, const ReadConfiguration &read, int index);

// The rule the unit holds a write to: one field in two positions of one size, or one PID in two
// entries, is refused; empty positions and "VAZIO" repeat freely. The earlier position that
// entries[at] repeats, or none.
std::optional<std::size_t> repeatedFrom(std::span<const std::string> entries, std::size_t at);

// What the unit would refuse, one text per fault: the same field twice in one size ("VAZIO" may
// repeat), the same PID twice. Empty when the configuration can be written.
std::vector<std::string> duplicates(const Form &form, bool obdModel);

// Slots chosen to carry an OBD PID entry that is left empty: the unit would report FFFFFFFF in
// them for ever. One text each, saying which entry to fill ("Médio 3: OBD_PID_#7 lê o PID #07,
// que está vazio; escolha um PID em PID #07").
std::vector<std::string> emptyPidSlots(const Choices &choices, bool obdModel);

// What a write put in that the read-back after it does not show, in the window's words. The unit
// numbers its enabled slots in order, so slots compare as the list of non-empty choices.
std::vector<std::string> differences(const Choices &written, const Choices &read, bool obdModel);

// A refusal "ERR;<esn>;<gg><pp>" in plain words ("Mapa de relatório recusado", "Médio 6: campo
// já usado", "PID #08: 0C repetido"); the form gives the choice the parameter stands for.
std::string refusalText(const Form &form, const std::string &code);

// The slot a refused assign parameter stands for: small 00..09, medium 40..47, large 60..67 of
// group 11 or 12; nullptr for any other parameter.
ComboBox *refusedSlot(Form &form, const std::string &code);

} // namespace quorvel::config
