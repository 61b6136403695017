// A configuration profile: the report map, the assign slots and the OBD PIDs of one unit, as the
// JSON object that `quorvelctl read` prints and `apply` and the window's "Abrir perfil…" take.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <string>

#include "model/form.h" // the slot counts

namespace quorvel::profile {

// A real profile is under 1 KiB; more is not a profile, and is not read.
inline constexpr qsizetype MaxProfileBytes = 1024 * 1024;

struct Profile
{
    std::string model;                // "" when the profile names none
    std::string reportMap = "000001"; // six upper-case hexadecimal digits
    // Field texts exactly as the model's lists show them; "" no choice, "VAZIO" an empty slot.
    std::array<std::string, SmallSlots> small;
    std::array<std::string, MediumSlots> medium;
    std::array<std::string, LargeSlots> large;
    // Two upper-case hexadecimal digits each, "" for none.
    std::array<std::string, PidSlots> pids;

    bool operator==(const Profile &) const = default;
};

// A parsed profile, or the reason it is invalid (naming the key and the entry).
struct ProfileResult
{
    Profile profile;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// Reads and checks a profile: known keys only, texts where texts belong, at most as many entries
// as the unit has, hex where hex belongs, field texts that some model offers (the model's own
// lists when the profile names one), PIDs from the catalogue.
// A key twice in one object is invalid too (not "the last one wins"). A UTF-8 byte-order mark at
// the start is skipped; a UTF-16 file is refused as such.
ProfileResult parseProfile(const QByteArray &json);
// Only a regular file (or a link to one) of at most MaxProfileBytes, checked before reading: a
// device, a FIFO or a folder is refused without blocking.
ProfileResult loadProfile(const QString &path);

// Checks a profile against the model of the unit it is meant for: the profile's own model, the
// field texts that model offers, no field twice in one slot size, PIDs only for the OBD model.
// Returns "" when it fits.
QString checkAgainstModel(const Profile &profile, const std::string &model);

// The JSON text, keys in the order a reader expects; "pids" only for the OBD model.
QByteArray toJson(const Profile &profile);
// Writes the file as a whole or not at all, only over a regular file or where nothing is (see
// safefile.h); returns "" or the reason.
QString saveProfile(const Profile &profile, const QString &path);

} // namespace quorvel::profile
