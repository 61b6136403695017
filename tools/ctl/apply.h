// `apply`: one profile written to the units on one or more ports at once, each with its own
// session, and verified by reading it back.
#pragma once

namespace quorvel::ctl {

struct Options;
class Printer;

int apply(const Options &o, Printer &printer);

} // namespace quorvel::ctl
