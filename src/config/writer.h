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

// The wait for the command in hand ran out without its acknowledgement: a possible refusal heard
// meanwhile is taken as the unit's refusal; otherwise the command goes again, at most twice, and
// then the write stops saying which step went unanswered and what the unit last sent.
constexpr int MaxWriteSends = 3;
void WriteWaitExpired(Dialogue &d);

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
