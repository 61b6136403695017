// The two configuration writers, one per model. Each call acts on the answer in
// state().RxLine (or on the poll tick that starts the write) and sends the next command.
#pragma once

#include "protocol/dialogue.h"

namespace quorvel {

void ConfigureObdModel(Dialogue &d, const ReceivedLine &line);
void ConfigureOtherModel(Dialogue &d, const ReceivedLine &line);
// The same, splitting state().RxLine first.
void ConfigureObdModel(Dialogue &d);
void ConfigureOtherModel(Dialogue &d);

// Ends the write where it stands: the technician's choices stay in the window for another
// "Configurar", and the window says why.
void stopWrite(Dialogue &d, const std::string &why);

// The commands of a whole write, named here only: C1 … C11 for the OBD model, C2 … C7 for every
// other one.
constexpr int ObdWriteSteps = 11;
constexpr int OtherWriteSteps = 6;
inline int writeSteps(bool obdModel)
{
    return obdModel ? ObdWriteSteps : OtherWriteSteps;
}

} // namespace quorvel
