// Start-up marks for measuring where the window's start-up time goes: with QUORVEL_STARTUP_MARKS
// set, each mark prints the milliseconds since the first one to standard error; otherwise a mark
// costs one test of a flag.
#pragma once

namespace quorvel {

void startupMark(const char *what);

} // namespace quorvel
