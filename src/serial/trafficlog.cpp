#include "serial/trafficlog.h"

#include <cstdio>
#include <fstream>
#include <system_error>

namespace quorvel {

TrafficLog::TrafficLog(std::vector<std::filesystem::path> folders) : m_folders(std::move(folders)) {}

std::string TrafficLog::fileName(const LocalTime &when)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "quorvel_%04d%02d%02d.txt", when.year, when.month, when.day);
    return buf;
}

bool TrafficLog::write(const LocalTime &when, const std::string &line)
{
    const std::string name = fileName(when);
    for (const auto &folder : m_folders) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        std::ofstream out(folder / name, std::ios::binary | std::ios::app);
        if (!out)
            continue;
        out << line << "\r\n";
        out.close();
        if (!out)
            continue;
        m_inUse = folder;
        return true;
    }
    return false;
}

} // namespace quorvel
