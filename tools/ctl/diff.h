// `diff`: what apply would change in the units on one or more ports, read and compared with the
// profile, nothing written.
#pragma once

namespace quorvel::ctl {

struct Options;
class Printer;

int diff(const Options &o, Printer &printer);

} // namespace quorvel::ctl
