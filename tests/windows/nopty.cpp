// Windows has no pseudo-terminals: the window tests link the simulated unit's line, but the tests
// that start it are not run here (tests/windows/CMakeLists.txt); one that is fails with this.
#include "ptytracker.h"

#include <system_error>

namespace quorvel::sim {

PtyTracker::PtyTracker(SimTracker device, Options options)
    : m_device(std::move(device)), m_options(std::move(options))
{
}

PtyTracker::~PtyTracker() = default;

void PtyTracker::start()
{
    throw std::system_error(std::make_error_code(std::errc::not_supported),
                            "the simulated unit's line is a pseudo-terminal, POSIX only: "
                            "this test runs on Linux only");
}

std::string PtyTracker::devicePath() const
{
    return {};
}

// Never reached: start() has already failed the test.
void PtyTracker::scheduleUnplug(int) {}

int PtyTracker::commandsReceived() const
{
    return 0;
}

bool PtyTracker::waitForCommands(int, std::chrono::milliseconds) const
{
    return false;
}

std::vector<std::string> PtyTracker::receivedCommands() const
{
    return {};
}

} // namespace quorvel::sim
