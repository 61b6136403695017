// The daily traffic log: "quorvel_yyyymmdd.txt", one line per call ending in CR LF, the file
// opened and closed for every line so that nothing is lost when the program is killed. The day's
// file is written only when it is a regular file of its own (or absent): a planted link, device or
// FIFO under that name is refused, so that a privileged run never appends where it should not.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "serial/seams.h"

namespace quorvel {

class TrafficLog
{
public:
    explicit TrafficLog(std::vector<std::filesystem::path> folders = {});
    void setFolders(std::vector<std::filesystem::path> folders) { m_folders = std::move(folders); }
    // Appends the line, control characters escaped, to the day's file in the first folder that
    // takes it; false when none does.
    bool write(const LocalTime &when, const std::string &line);
    static std::string fileName(const LocalTime &when);
    // The folder the last line went to.
    const std::filesystem::path &folderInUse() const { return m_inUse; }
    const std::vector<std::filesystem::path> &folders() const { return m_folders; }
    // Why the last write failed, when a day's file was refused ("" when the system gave no reason
    // worth showing).
    const std::string &lastError() const { return m_lastError; }

private:
    std::vector<std::filesystem::path> m_folders;
    std::filesystem::path m_inUse;
    std::string m_lastError;
};

} // namespace quorvel
