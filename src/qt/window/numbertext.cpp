#include "qt/window/numbertext.h"

#include <QRawFont>

namespace quorvel {

catalog::NumberFormat windowNumberFormat(const QFont &font)
{
    constexpr char32_t NarrowSpace = 0x202F;
    // The font itself, not the fallbacks QFontMetrics would also count.
    const bool narrow = QRawFont::fromFont(font).supportsCharacter(NarrowSpace);
    return {".", narrow ? "\u202F" : "\u00A0"};
}

} // namespace quorvel
