// The two configuration writers, one per model. Each call acts on the answer in
// state().RxLine (or on the poll tick that starts the write) and sends the next command.
#pragma once

#include "protocol/dialogue.h"

namespace quorvel {

void ConfigureObdModel(Dialogue &d);
void ConfigureOtherModel(Dialogue &d);

} // namespace quorvel
