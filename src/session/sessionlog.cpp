/*
 * Writes each traffic line through TrafficLog and keeps the window's log fields in step. On
 * success, logWhere names the day's file and any earlier failure note is cleared. On failure,
 * logNote is set and returned only for the first failure in a row, and the log box is unticked.
 */
#include "session/sessionlog.h"

namespace quorvel {

std::string SessionLog::write(const LocalTime &now, const std::string &line, Form &form)
{
    if (m_log.write(now, line)) {
        if (m_failed) {
            m_failed = false;
            form.logNote.clear();
        }
        std::string where = (m_log.folderInUse() / TrafficLog::fileName(now)).string();
        // A folder other than the first means the preferred one could not be written, and the path
        // shown says so.
        if (!m_log.folders().empty() && m_log.folderInUse() != m_log.folders().front())
            where += " (a pasta do programa não pode ser gravada: usada a pasta do usuário)";
        form.logWhere = where;
        return {};
    }
    std::string note;
    if (!m_failed) {
        // Said once, not for every lost line; cleared when writing works again.
        m_failed = true;
        std::string where;
        for (const auto &folder : m_log.folders())
            where += (where.empty() ? "" : ", ") + folder.string();
        form.logNote = "Não foi possível gravar o log" + (where.empty() ? "" : " em " + where);
        if (!m_log.lastError().empty())
            form.logNote += ": " + m_log.lastError();
        note = form.logNote;
    }
    form.chkLog.value = 0;
    form.logWhere.clear();
    return note;
}

} // namespace quorvel
