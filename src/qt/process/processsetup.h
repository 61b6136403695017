#pragma once

namespace quorvel {

// Called first in main(), before Qt compiles any regular expression or starts a thread.
void prepareQtProcess();

} // namespace quorvel
