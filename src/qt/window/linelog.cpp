#include "qt/window/linelog.h"

namespace quorvel {

LineLog::LineLog(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setMaximumBlockCount(MaxLines);
}

void LineLog::appendLine(const QString &line)
{
    if (isVisible()) {
        appendPlainText(line);
        return;
    }
    m_waiting << line;
    // Only the newest would be kept anyway.
    if (m_waiting.size() > MaxLines)
        m_waiting.remove(0, m_waiting.size() - MaxLines);
}

void LineLog::catchUp()
{
    if (m_waiting.isEmpty())
        return;
    appendPlainText(m_waiting.join(QLatin1Char('\n')));
    m_waiting.clear();
}

void LineLog::showEvent(QShowEvent *event)
{
    catchUp();
    QPlainTextEdit::showEvent(event);
}

} // namespace quorvel
