#include "qt/window/numbertext.h"

#include <QFontMetrics>

namespace quorvel {

catalog::NumberFormat windowNumberFormat(const QFont &font)
{
    constexpr char32_t NarrowSpace = 0x202F;
    const bool narrow = QFontMetrics(font).inFontUcs4(NarrowSpace);
    return {".", narrow ? "\u202F" : "\u00A0"};
}

} // namespace quorvel
