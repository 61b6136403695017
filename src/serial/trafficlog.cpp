#include "serial/trafficlog.h"

#include <cstdio>
#include <system_error>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <fstream>
#else
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "files/regularfile.h"
#include "serial/printable.h"

namespace quorvel {

namespace {

std::string notRegular(const std::filesystem::path &file)
{
    return file.string() + " não é um arquivo comum";
}

std::string isLink(const std::filesystem::path &file)
{
    return file.string() + " é um link simbólico, que o log não segue";
}

#ifndef _WIN32
// Looks before opening (opening a device node can itself act on the device), opens without
// following a link, and looks again at what was opened, in case the name was swapped meanwhile.
bool append(const std::filesystem::path &file, const std::string &text, std::string &why)
{
    struct stat st;
    if (::lstat(file.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            why = isLink(file);
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            why = notRegular(file);
            return false;
        }
    }
    const files::Opened opened = files::openRegular(file.string(), true);
    if (opened.fd < 0) {
        if (opened.notRegular || opened.error == ENXIO)
            why = notRegular(file);
        else if (opened.error == ELOOP)
            why = isLink(file);
        return false;
    }
    bool ok = true;
    if (opened.links > 1) {
        // A hard link planted under the day's name would lead to another file.
        why = file.string() + " tem outro nome no sistema de arquivos (link); o log não o usa";
        ok = false;
    }
    std::size_t done = 0;
    ok = ok && files::writeAll(opened.fd, text.data(), text.size(), done) == 0;
    return ::close(opened.fd) == 0 && ok;
}
#else
bool append(const std::filesystem::path &file, const std::string &text, std::string &why)
{
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(file, ec);
    if (!ec && std::filesystem::is_symlink(status)) {
        why = isLink(file);
        return false;
    }
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        why = notRegular(file);
        return false;
    }
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (!out)
        return false;
    out << text;
    out.close();
    return static_cast<bool>(out);
}
#endif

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
    const std::string text = inFileEncoding(escapeControls(line)) + "\r\n";
    m_lastError.clear();
    for (const auto &folder : m_folders) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        std::string why;
        if (append(folder / name, text, why)) {
            m_inUse = folder;
            m_lastError.clear();
            return true;
        }
        if (m_lastError.empty())
            m_lastError = why;
    }
    return false;
}

} // namespace quorvel
