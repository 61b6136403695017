// The core's texts are UTF-8 std::string; the window's are QString.
#pragma once

#include <QString>

#include <string>

namespace quorvel {

inline QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

} // namespace quorvel
