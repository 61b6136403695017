// The provisioning ledger: one record for every unit that quorvelctl or the window wrote (or tried
// to), kept across runs and shared by the stations of a depot. By default a SQLite file in the
// user's data folder; a depot's stations may share one PostgreSQL database instead. The schema
// carries its version: a ledger made by a newer program is refused and left untouched.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

#include "ledgererror.h"

namespace quorvel::profile {
struct Profile;
}

namespace quorvel::ledger {

// The version of the schema this program makes and understands. 2 added the kind of a record
// (a write or a check); a ledger of version 1 is brought up to it when first opened.
inline constexpr int SchemaVersion = 2;

// How long one statement may wait on the ledger (a lock another program holds, a server that does
// not answer) before its call gives up and says why. A healthy ledger answers in milliseconds;
// a record it does not take in time goes to the spool, so nothing waits on it for long.
inline constexpr std::chrono::milliseconds DefaultDeadline{3000};

struct Record
{
    QString id;           // unique: a record sent twice (from the spool) is kept once
    QDateTime time;       // UTC
    QString station;      // the host name
    QString port;
    QString esn, model, version; // version: the unit's firmware
    QString profileName;  // the profile file's name, without its folder
    QString profileHash;  // SHA-256 of the profile's canonical text, lower-case hex
    QString result;       // ok, differs, refused, lost, wrong-model, silent, already, matches
    // A check: the unit was read and compared with the profile, nothing written ("kind" "check";
    // a write's is "write").
    bool check = false;
    QString step;
    QStringList differences;
    QString message;
    double seconds = 0;
    QString programVersion;

    bool operator==(const Record &) const = default;
};

// A new record: a fresh id, the time now, this machine's name.
Record newRecord();
// The record as one JSON object (the fields the ledger holds, by their column names) and back.
QJsonObject toJson(const Record &r);
std::optional<Record> fromJson(const QJsonObject &o);
// Time as the ledger keeps it: UTC, ISO 8601 with milliseconds and Z, so that text sorts as time.
QString timeText(const QDateTime &t);

// The canonical text of a profile: its JSON object with every key sorted and no white space,
// every list at its full length. Two files that give the same profile give the same text.
QByteArray canonicalProfile(const profile::Profile &p);
QString profileHash(const profile::Profile &p);

// Where the ledger is.
struct Location
{
    enum class Kind
    {
        None,
        Sqlite,
        Postgres,
    };
    Kind kind = Kind::None;
    QString path;  // SQLite: the file
    bool named = false; // SQLite: the path came from the user (a link there is theirs to follow)
    QString user, password, host, database;
    int port = 0; // 0: the driver's default
    QString text; // as the user would write it, the password left out
};

// The default SQLite file: <data folder>/quorvel/ledger.sqlite.
QString defaultPath();
// "" → the default file; "none"; "sqlite:PATH"; "postgresql://user[:password]@host[:port]/db"
// (host may be a socket folder, percent-encoded, or given as ?host=/folder). The reason, in
// Portuguese, when the text is none of these.
std::optional<Location> parseLocation(const QString &text, QString *error);

struct Filter
{
    QString esn;
    QDateTime since; // invalid: from the start
    QString result;
    QString station;
    int limit = 0; // 0: all; else the newest ones
};

// One ledger. Any thread may use it: each call opens a connection of its own thread and closes it
// again, so a server that went and came back is simply reached again. No statement waits longer
// than the deadline: a lock held elsewhere or a silent server is a failure that says so.
class Ledger
{
public:
    explicit Ledger(Location location, std::chrono::milliseconds deadline = DefaultDeadline);
    ~Ledger();
    Ledger(const Ledger &) = delete;
    Ledger &operator=(const Ledger &) = delete;

    const Location &location() const { return m_location; }
    bool isNone() const { return m_location.kind == Location::Kind::None; }
    // For the calls made from now on (a connection takes it when it is opened).
    void setDeadline(std::chrono::milliseconds deadline) { m_deadline = deadline.count(); }
    std::chrono::milliseconds deadline() const { return std::chrono::milliseconds(m_deadline); }

    // Makes the schema where there is none; refuses a newer one (kind Newer: nothing here will
    // touch that ledger).
    Error open();
    // Adds a record (a record of that id already there counts as added).
    Error add(const Record &r);
    // Adds several in one transaction: all or none.
    Error addAll(const std::vector<Record> &records);
    // The newest record of the ESN that says what the unit holds: records of units left untouched
    // (already, wrong-model) say nothing of it; a check's does.
    Error latestWritten(const QString &esn, std::optional<Record> &out);
    // Newest first.
    Error history(const Filter &filter, std::vector<Record> &out);

private:
    class Connection;
    Error ensureSchema(Connection &c);
    // A connection of this thread with the schema checked, or why there is none.
    Error connect(std::optional<Connection> &c);
    // The records of "SELECT … FROM unit_records" followed by tail, its ? bound to values.
    Error select(const QString &tail, const QVariantList &values, std::vector<Record> &out);

    const Location m_location;
    const int m_serial;
    std::atomic<long long> m_deadline;
    std::atomic<bool> m_schemaReady{false};
};

} // namespace quorvel::ledger
