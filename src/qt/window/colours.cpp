#include "qt/window/colours.h"

namespace quorvel {

std::optional<QColor> colourFromBgr(std::uint32_t value)
{
    // The high bit marks an index into the system's colours rather than a colour.
    if (value & 0x80000000u)
        return std::nullopt;
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

} // namespace quorvel
