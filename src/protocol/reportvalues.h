// A status report read into its list of values, once, where it is handled: each value with its
// source, the unit's raw text, the text the window shows, its number and unit, and a key that
// names it in a row of a file, a plot or another program.
#pragma once

#include <string>

#include "model/modulestate.h"
#include "model/reportvalues.h"
#include "protocol/lineformat.h"

namespace quorvel {

class Dialogue;

// The values of a status report whose fields fit the maps the window holds (the report map in
// state().ReportMapBits, the assign map in AssignMapBits): the enabled report fields, then the
// enabled slots, each named and decoded by what the unit holds (Dialogue::HeldField, HeldPid),
// not by a choice in the window not yet written.
//
// A numeric report field (speed, course, satellites, signal level, position), a small or medium
// slot holding a plain number and an OBD slot whose PID decodes are numeric; an OBD slot is keyed
// by its PID code and unit ("OBD_0C_rpm"). A slot with no field, or whose key an earlier value
// already has, is keyed by its size and number as well ("VAZIO_large_2"); the older names
// ("OBD_PID_#1") follow the same rule among themselves.
ReportValues readReportValues(Dialogue &d, const Fields &fields);
// The same into the values of the report before, whose names are kept while `shape` (what they
// were named by, kept beside them) still holds: only what the report says is read again.
void readReportValues(Dialogue &d, const Fields &fields, ReportValues &values, std::string &shape);

// The slots of a size the assign map enables: the unit numbers its enabled slots in order, so the
// n-th value it sends goes to the n-th box.
int enabledSlots(const ModuleState &state, SlotSize size);

} // namespace quorvel
