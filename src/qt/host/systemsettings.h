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

// The organization the programs' settings are kept under.
inline constexpr char OrganizationName[] = "Quorvel";
// Settings were once kept under Qt's stand-in organization: when the current place has none yet,
// what is there is copied over (and left where it was, for an older version still installed).
// True when something was copied.
bool adoptFormerSettings(
    const QString &formerOrganization = QStringLiteral("Unknown Organization"));

} // namespace quorvel
