// `apply`: one profile written to the units on one or more ports at once, each unit through its
// whole apply on its own, and verified by reading it back.
#pragma once

namespace quorvel::ctl {

struct Options;
class Printer;

int apply(const Options &o, Printer &printer);

} // namespace quorvel::ctl
