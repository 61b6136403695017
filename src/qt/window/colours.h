// The background colours of the window model in Qt terms.
#pragma once

#include <QColor>

#include <cstdint>
#include <optional>

namespace quorvel {

// The colour a stored blue-green-red value stands for; none for the system colours (button face,
// window background), which the widget's own palette gives.
std::optional<QColor> colourFromBgr(std::uint32_t value);

} // namespace quorvel
