/*
 * Copies UTF-8 text byte by byte, turning C0 controls, DEL and C1 sequences into a \xNN escape and
 * passing all other bytes through unchanged.
 */
#include "serial/printable.h"

#include <cstdio>

namespace quorvel {

namespace {

void appendEscape(std::string &out, unsigned code)
{
    char buf[8];
    // Each escape is four characters, so 0x1b becomes \x1b; for C1 the code shown is the second
    // byte, so C2 9B becomes \x9b.
    std::snprintf(buf, sizeof buf, "\\x%02x", code);
    out += buf;
}

} // namespace

std::string escapeControls(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x20 || byte == 0x7f) {
            appendEscape(out, byte);
        } else if (byte == 0xc2 && i + 1 < utf8.size() &&
                   static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9f) {
            // U+0080..U+009F: some terminals take these as controls too (U+009B starts a command).
            appendEscape(out, static_cast<unsigned char>(utf8[++i]));
        } else {
            out += utf8[i];
        }
    }
    return out;
}

} // namespace quorvel
