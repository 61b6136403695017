// The traffic log as the window shows it: the day's file written line by line, where it goes,
// and why not when it cannot be written.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "model/form.h"
#include "serial/seams.h"
#include "serial/trafficlog.h"

namespace quorvel {

class SessionLog
{
public:
    explicit SessionLog(std::vector<std::filesystem::path> folders) : m_log(std::move(folders)) {}

    // Writes the line and says in the window where it went (logWhere). When it cannot be
    // written, the window says why once (logNote) and "Gravar Log" goes off, since the box would
    // say the log is kept when it is not; the note is returned then, "" otherwise.
    std::string write(const LocalTime &now, const std::string &line, Form &form);

private:
    TrafficLog m_log;
    bool m_failed = false;
};

} // namespace quorvel
