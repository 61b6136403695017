// quorvelctl's command line: what each command was asked to do, checked before any port is
// touched.
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

#include "qt/ledger/ledger.h"
#include "qt/report/reportrow.h"

namespace quorvel::ctl {

struct Options
{
    QString command;
    QStringList arguments;
    QStringList ports;
    std::chrono::milliseconds timeout{60000};
    std::chrono::milliseconds poll{2000};
    QString logFolder;
    bool quiet = false;
    QString output;
    int count = 0; // 0: until stopped
    report::Format format = report::Format::Csv;
    // provision: the port names watched (shell patterns; none: the system's USB adapters), the
    // units to record before ending (0: until stopped), and whether an ESN already provisioned
    // in the run is written again.
    QStringList portPatterns;
    int units = 0;
    bool again = false;
    bool check = false; // provision: units are read and compared, nothing written
    QString report; // apply and provision: the records are appended here
    // apply, provision and history: where the ledger is ("" its default file, "none" off).
    QString ledger;
    // diff: its lines as text or as json.
    bool diffJson = false;
    // history: which records, and as text, csv or json.
    ledger::Filter historyFilter;
    QString historyFormat = QStringLiteral("text");
};

// Fills the options, or returns the reason the command line is unusable ("" for --help and
// --version, whose text is then in help).
std::optional<QString> parseOptions(const QStringList &arguments, Options &o, QString &help);

} // namespace quorvel::ctl
