#include "serial/trafficlog.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace quorvel {

namespace {

// The text is UTF-8. On Windows the file is in the system's ANSI code page, as the log has always
// been there and as the editors and spreadsheets technicians open it with read a plain .txt.
std::string inFileEncoding(const std::string &utf8)
{
#ifdef _WIN32
    const int size = static_cast<int>(utf8.size());
    const int wide = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    if (wide <= 0)
        return utf8;
    std::wstring text(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), wide);
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return utf8;
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), wide, out.data(), bytes, nullptr, nullptr);
    return out;
#else
    return utf8;
#endif
}

} // namespace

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
    const std::string text = inFileEncoding(line);
    for (const auto &folder : m_folders) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        std::ofstream out(folder / name, std::ios::binary | std::ios::app);
        if (!out)
            continue;
        out << text << "\r\n";
        out.close();
        if (!out)
            continue;
        m_inUse = folder;
        return true;
    }
    return false;
}

} // namespace quorvel
