/*
 * Prints a start-up mark to standard error when QUORVEL_STARTUP_MARKS is set. The flag and the
 * reference time are both read on the first call and never again.
 */
#include "qt/window/startupmarks.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace quorvel {

void startupMark(const char *what)
{
    using Clock = std::chrono::steady_clock;
    static const bool on = std::getenv("QUORVEL_STARTUP_MARKS") != nullptr;
    // Set on the first call whether or not marks are on, so the first mark reads 0 ms and each
    // later one counts from it.
    static const Clock::time_point start = Clock::now();
    if (!on)
        return;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Resident memory beside the time, where the system tells it.
    long pages = 0, resident = 0;
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
        // A file that opens but does not yield two numbers reports 0 KiB, the same as a system
        // without it.
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    std::fprintf(stderr, "startup %8.2f ms %7ld KiB  %s\n", ms, resident * 4, what);
}

} // namespace quorvel
