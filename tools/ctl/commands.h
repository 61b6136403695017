// The commands on one port (and `ports`): each returns its exit status.
#pragma once

#include "ctl.h"

namespace quorvel::ctl {

struct Options;
class Printer;

int listPorts(const Options &o, Printer &printer, const Environment &env);
int identify(const Options &o, Printer &printer);
int read(const Options &o, Printer &printer);
int reboot(const Options &o, Printer &printer);
int monitor(const Options &o, Printer &printer);

} // namespace quorvel::ctl
