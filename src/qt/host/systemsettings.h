// The session settings that come from the system rather than from a program's options: the
// program's version and the number format of the user's locale. The window and the tools start
// from these, so that they cannot disagree on either.
#pragma once

#include <QString>

#include "session/session.h"

namespace quorvel {

SessionSettings systemSessionSettings();
// "major.minor.patch", as --version prints it.
QString versionText();

} // namespace quorvel
