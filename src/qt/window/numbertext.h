// How the window writes the numbers it decodes.
#pragma once

#include "catalog/catalog.h"

class QFont;

namespace quorvel {

// A point for decimals, as in the unit's own numbers beside them, and a space between thousands,
// which neither convention reads as a decimal separator: a narrow one where the font has it, a
// no-break space otherwise. A font without the narrow space does not always fall back to one
// that has it: Windows' GDI then draws nothing of the whole text ("123 456.8 km" left the box
// empty under Wine).
catalog::NumberFormat windowNumberFormat(const QFont &font);

} // namespace quorvel
