// One unit's whole apply, on its own: open, identify, read back, check the profile against the
// unit, write, read back again and compare. apply runs one per port and the provisioning station
// one per unit plugged in, each on its own thread: no unit waits for another.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "config/changesummary.h"
#include "qt/profile/profile.h"
#include "unitlink.h"
#include "unitrecord.h"

namespace quorvel::ctl {

struct Options;
class Printer;
class ReportFile;

// The profile of a command that writes (apply, provision) and its --report file, both checked
// before any port is opened: an unusable one costs no dialogue. Says why on stderr and returns
// nothing when either is unusable.
std::optional<profile::Profile> loadForWriting(const Options &o, Printer &printer,
                                               ReportFile &report);

// What apply would change in a unit just read back (the window's words, slot by slot), and
// whether the unit already holds the profile as a write's verification judges it: the unit
// numbers its enabled slots in order, so a profile with gaps is held in its compacted form.
struct Plan
{
    QString unusable; // why the profile cannot be applied to this unit; "" when it can
    config::ChangeSummary changes;
    bool holds = false;
};
Plan planFor(const profile::Profile &p, const Snapshot &readBack);

class UnitJob
{
public:
    // "" when the unit of this ESN is to be written; else why it is already provisioned (it is
    // recorded so, with nothing written).
    using Claim = std::function<QString(const QString &esn)>;

    // prefixed: messages name the port (several units at once).
    UnitJob(const Options &o, const profile::Profile &p, const QString &port, Printer &printer,
            bool prefixed);
    ~UnitJob();
    UnitJob(const UnitJob &) = delete;
    UnitJob &operator=(const UnitJob &) = delete;

    void setClaim(Claim claim) { m_claim = std::move(claim); }
    // Reads the unit and compares it with the profile, writing nothing: recorded as matches or
    // differs (the changes apply would make), as a check. No claim is asked.
    void setCheck(bool check) { m_record.check = check; }
    // A port that does not open is tried again for this long: a new adapter's device may be
    // given its permissions a moment after its name appears.
    void setOpenGrace(std::chrono::milliseconds grace) { m_openGrace = grace; }

    // Takes the unit through the whole apply and says what became of it. Blocks.
    UnitRecord run();
    // From any thread: the unit is left where it is and recorded as lost.
    void abort();

    const QString &port() const { return m_port; }
    // After run() of a check that reached the comparison: what apply would change.
    const config::ChangeSummary &changes() const { return m_plan.changes; }
    // After run(): another unit answered on the port after the line came back, so the unit behind
    // the name now is not the one recorded.
    bool anotherUnitSeen() const { return m_anotherUnit; }

private:
    enum class Phase
    {
        Reading,
        Writing,
    };

    void onChange(const UnitLink::Observation &ob);
    void setStep(const QString &step);
    // A step of the write or its verification: shown, and kept as the furthest reached.
    void reach(int rank, const QString &step);
    // What a record says the unit reached: the furthest step of the write, else where it is.
    QString stepReached() const;
    // The steps of the write the unit acknowledged and their number, once it acknowledged any.
    std::optional<std::pair<int, int>> stepsAcked() const;
    void write();
    void check(const Snapshot &readBack);
    void finish(Result result, int status, const QString &message);
    // Why the unit ended before it was verified, once a wait has given up.
    QString stopped(const QString &awaited) const;

    const Options &m_o;
    const profile::Profile &m_profile;
    const QString m_port;
    Printer &m_printer;
    const QString m_prefix;
    std::unique_ptr<UnitLink> m_link;
    Claim m_claim;
    std::chrono::milliseconds m_openGrace{0};

    // Moves on whenever the unit gets a step further (see onChange).
    Deadline m_deadline;
    std::string m_progress;
    Phase m_phase = Phase::Reading;
    QString m_step;
    bool m_writeBegun = false;
    // "Configurar" pressed on this connection; a line that comes back starts over before it.
    bool m_clicked = false;
    int m_clickConnection = 0;
    QString m_furthest;
    int m_furthestRank = 0;
    int m_stepShown = 0;  // the last step of the write in hand shown as progress
    int m_writeTotal = 0; // its number of steps
    bool m_anotherUnit = false;
    std::function<void(const UnitLink::Observation &)> m_watch;
    UnitRecord m_record;
    Plan m_plan;
};

} // namespace quorvel::ctl
