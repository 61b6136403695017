// Text from the line made safe to show on a terminal or to write into a text file: control
// characters (C0, DEL and C1) become visible escapes such as "\x1b", so that a device cannot move
// the cursor, ring the bell or start a terminal command through what is printed.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// UTF-8 in, UTF-8 out; every other character is kept as it is.
std::string escapeControls(std::string_view utf8);

} // namespace quorvel
