// Profiles and the window model: the configuration the window shows as a profile, a profile put
// into the window's boxes and lists, and the comparison that verifies a write.
#pragma once

#include <QString>
#include <QStringList>

#include "config/configcheck.h"
#include "model/form.h"
#include "qt/profile/profile.h"

namespace quorvel {
class Session;
}

namespace quorvel::profile {

// The configuration now shown: report-map boxes, slot choices, PID choices (first two characters;
// "N/A" and no choice are ""), and the model in the Model field.
Profile profileFromForm(const Form &form);
// The configuration the unit was last read to hold, as a profile; what the read-back did not give
// is taken from the form.
Profile profileFromRead(const config::ReadConfiguration &read, const Form &form);

// Puts a profile into the window model of an identified unit: ticks the report-map boxes and
// selects the slot and PID items by their texts. Everything is checked first (against the
// identified model, and the PIDs against those the vehicle offers); on any error the form is left
// untouched and the reason is returned, otherwise "".
QString applyProfileToForm(const Profile &profile, Form &form);

// Whether applyProfileToForm would succeed, without changing anything.
QString checkApplicable(const Profile &profile, const Form &form);

// Loads a profile into the session's window as the technician's own choices would: checked
// against what the window now offers, then applied in one edit that marks the configuration as
// changed. "Configurar" then writes it. Returns "" or the reason nothing was changed. On the
// session's thread (SessionHost::query).
QString applyProfile(Session &session, const Profile &profile);

} // namespace quorvel::profile
