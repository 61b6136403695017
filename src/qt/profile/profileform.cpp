/*
 * Moves profiles in and out of the session's Form. profileFromForm reads the report-map check
 * boxes and the combo texts into a Profile, and profileFromRead starts from that and overlays what
 * a read from the unit returned. resolve checks a profile against the model shown in txtDevice(0)
 * and turns each text into an item index of the form's lists. applyProfileToForm changes the form
 * only after resolve has found every index, so a refused profile leaves the form as it was.
 * applyProfile checks against session.form() first and only then makes the change through
 * session.applyEdit.
 */
#include "qt/profile/profileform.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <vector>

#include "catalog/catalog.h"
#include "model/text.h"
#include "protocol/lineformat.h"
#include "qt/files/safefile.h"
#include "session/session.h"

namespace quorvel::profile {

namespace {

// The "N/A" item of a PID list is never taken as a PID, neither when reading the form nor when
// matching.
const std::string NotAvailable = "N/A";

QString inQuotes(const std::string &text)
{
    return QLatin1Char('"') + safefile::echoed(QString::fromStdString(text)) + QLatin1Char('"');
}

int findText(const ComboBox &box, const std::string &text)
{
    for (int k = 0; k < box.listCount(); ++k)
        if (box.items[static_cast<std::size_t>(k)].text == text)
            return k;
    return -1;
}

// A PID matches an item whose text begins with those two characters. For example, "0C" matches an
// item whose text starts with "0C".
int findPid(const ComboBox &box, const std::string &pid)
{
    for (int k = 0; k < box.listCount(); ++k) {
        const std::string &text = box.items[static_cast<std::size_t>(k)].text;
        if (text != NotAvailable && text::left(text, 2) == pid)
            return k;
    }
    return -1;
}

// The window's choice for each slot of one size: -1 for "" (no choice), else the item's index.
template <typename Array, std::size_t N>
QString resolveSlots(const Array &boxes, const std::array<std::string, N> &texts, const char *key,
                     std::vector<int> &indexes)
{
    // Slots are 1-based for boxes() and for the message, and indexes gets one value per slot, so
    // indexes[i] belongs to slot i + 1. For example, texts "", "X" give -1, then X's item index.
    for (std::size_t i = 0; i < N; ++i) {
        const int slot = static_cast<int>(i) + 1;
        int index = -1;
        if (!texts[i].empty()) {
            index = findText(boxes(slot), texts[i]);
            if (index < 0)
                return QStringLiteral("chave \"%1\", entrada %2: a lista não oferece %3")
                    .arg(QLatin1String(key))
                    .arg(slot)
                    .arg(inQuotes(texts[i]));
        }
        indexes.push_back(index);
    }
    return {};
}

struct Choices
{
    std::vector<int> small, medium, large, pids;
};

QString resolve(const Profile &p, const Form &form, Choices &c)
{
    const std::string &model = form.txtDevice(0).text;
    // With no model shown there is nothing to check against, so the profile is refused before any
    // list is looked at.
    if (model.empty())
        return QStringLiteral("nenhuma unidade identificada: não há modelo para conferir o perfil");
    if (QString e = checkAgainstModel(p, model); !e.isEmpty())
        return e;
    for (const QString &e : {resolveSlots(form.cmbSmall, p.small, "small", c.small),
                             resolveSlots(form.cmbMedium, p.medium, "medium", c.medium),
                             resolveSlots(form.cmbLarge, p.large, "large", c.large)})
        if (!e.isEmpty())
            return e;
    // For a model without OBD, c.pids stays empty, so applyProfileToForm's PID loop touches no PID
    // box.
    if (!catalog::isObdModel(model))
        return {};
    for (int i = 1; i <= PidSlots; ++i) {
        const std::string &pid = p.pids[static_cast<std::size_t>(i - 1)];
        int index = -1;
        if (!pid.empty()) {
            index = findPid(form.cmbOBDPid(i), pid);
            if (index < 0)
                return QStringLiteral("chave \"pids\", entrada %1: o veículo não oferece o PID %2")
                    .arg(i)
                    .arg(inQuotes(pid));
        }
        c.pids.push_back(index);
    }
    return {};
}

} // namespace

Profile profileFromForm(const Form &form)
{
    Profile p;
    p.model = form.txtDevice(0).text;
    unsigned map = 0;
    // Check box i with value 1 sets bit i - 1. For example, boxes 1 and 3 give map 5, written as
    // six hex digits.
    for (int i = 1; i <= catalog::ReportFieldCount; ++i)
        if (form.chkSTTP(i).value == 1)
            map |= 1u << (i - 1);
    p.reportMap = hexPadded(static_cast<unsigned long>(map), 6);
    for (int i = 1; i <= SmallSlots; ++i)
        p.small[static_cast<std::size_t>(i - 1)] = form.cmbSmall(i).text();
    for (int i = 1; i <= MediumSlots; ++i)
        p.medium[static_cast<std::size_t>(i - 1)] = form.cmbMedium(i).text();
    for (int i = 1; i <= LargeSlots; ++i)
        p.large[static_cast<std::size_t>(i - 1)] = form.cmbLarge(i).text();
    if (catalog::isObdModel(p.model)) {
        for (int i = 1; i <= PidSlots; ++i) {
            const std::string text = form.cmbOBDPid(i).text();
            // An empty text or "N/A" leaves the entry "", meaning no PID.
            if (!text.empty() && text != NotAvailable)
                p.pids[static_cast<std::size_t>(i - 1)] = text::left(text, 2);
        }
    }
    return p;
}

Profile profileFromRead(const config::ReadConfiguration &read, const Form &form)
{
    // Each part of the read is optional, and a part that is missing keeps the form's values.
    Profile p = profileFromForm(form);
    if (read.map) {
        unsigned map = 0;
        for (std::size_t i = 0; i < read.map->size(); ++i)
            if ((*read.map)[i] == 1)
                map |= 1u << i;
        p.reportMap = hexPadded(static_cast<unsigned long>(map), 6);
    }
    // Copies as many entries as both sides hold, so extra read entries are dropped and missing
    // ones keep the form's text.
    const auto take = [](auto &into, const std::vector<std::string> &from) {
        for (std::size_t i = 0; i < into.size() && i < from.size(); ++i)
            into[i] = from[i];
    };
    if (read.assign) {
        // The three read lists are taken, in order, as small, medium and large.
        take(p.small, (*read.assign)[0]);
        take(p.medium, (*read.assign)[1]);
        take(p.large, (*read.assign)[2]);
    }
    if (read.pids && catalog::isObdModel(p.model))
        take(p.pids, *read.pids);
    return p;
}

QString checkApplicable(const Profile &profile, const Form &form)
{
    Choices c;
    return resolve(profile, form, c);
}

QString applyProfileToForm(const Profile &profile, Form &form)
{
    Choices c;
    if (QString e = resolve(profile, form, c); !e.isEmpty())
        return e;
    const unsigned map = QString::fromStdString(profile.reportMap).toUInt(nullptr, 16);
    // Every box from 1 to ReportFieldCount is written, clearing those whose bit is 0.
    for (int i = 1; i <= catalog::ReportFieldCount; ++i)
        form.chkSTTP(i).value = (map >> (i - 1) & 1u) ? 1 : 0;
    for (int i = 1; i <= SmallSlots; ++i)
        form.cmbSmall(i).setListIndex(c.small[static_cast<std::size_t>(i - 1)]);
    for (int i = 1; i <= MediumSlots; ++i)
        form.cmbMedium(i).setListIndex(c.medium[static_cast<std::size_t>(i - 1)]);
    for (int i = 1; i <= LargeSlots; ++i)
        form.cmbLarge(i).setListIndex(c.large[static_cast<std::size_t>(i - 1)]);
    for (std::size_t i = 0; i < c.pids.size(); ++i)
        form.cmbOBDPid(static_cast<int>(i) + 1).setListIndex(c.pids[i]);
    return {};
}

QString applyProfile(Session &session, const Profile &profile)
{
    if (QString e = checkApplicable(profile, session.form()); !e.isEmpty())
        return e;
    // The check has just run on session.form(), so the lambda ignores applyProfileToForm's
    // message.
    session.applyEdit([&profile](Form &form) { applyProfileToForm(profile, form); });
    return {};
}

} // namespace quorvel::profile
