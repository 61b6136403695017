// `history`: what the ledger holds, newest first, filtered by ESN, time, result and station; as
// lines for a technician, CSV or one JSON object a line.
#pragma once

namespace quorvel::ctl {

struct Options;
class Printer;

int history(const Options &o, Printer &printer);

} // namespace quorvel::ctl
