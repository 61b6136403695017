// What quorvelctl prints: results on stdout, messages and progress on stderr, a whole line at a
// time whichever unit's thread prints it; and the texts several commands share.
#pragma once

#include <QString>
#include <QTextStream>

#include <chrono>
#include <mutex>

#include "unitlink.h"

namespace quorvel::ctl {

struct Options;

class Printer
{
public:
    Printer(QTextStream &out, QTextStream &err, bool quiet, bool progress)
        : m_out(out), m_err(err), m_quiet(quiet), m_progress(progress && !quiet)
    {
    }
    void result(const QString &line) { write(m_out, line); }
    // What went well; --quiet leaves it out.
    void info(const QString &line)
    {
        if (!m_quiet)
            write(m_out, line);
    }
    void error(const QString &line) { write(m_err, line); }
    // A message on stderr that is no failure; --quiet leaves it out.
    void notice(const QString &line)
    {
        if (!m_quiet)
            write(m_err, line);
    }
    void progress(const QString &line)
    {
        if (m_progress)
            write(m_err, line);
    }

private:
    void write(QTextStream &stream, const QString &line);

    QTextStream &m_out;
    QTextStream &m_err;
    bool m_quiet;
    bool m_progress;
    std::mutex m_mutex;
};

QString seconds(std::chrono::milliseconds d);
QString noAnswer(const Options &o, const QString &awaited);
// Why read and monitor end when the unit's reports carry no report map.
QString noReportMap();
QString otherUnitAnswered(const UnitLink::Observation &ob);
// Why read and monitor end when reports came during the wait, `unreadable` of them since it
// began, and none could be used: the session's reason for the newest.
QString unreadableReports(const Options &o, const UnitLink::Observation &ob, int unreadable);

} // namespace quorvel::ctl
