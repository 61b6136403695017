/*
 * Keeps every line in a deque, each numbered by a serial that rises by one per line, and puts
 * lines into the text document only while the view is shown and not paused. m_inDocument counts
 * how many kept lines have been through the document. m_shown lists those actually drawn, with
 * their row counts, so that rows map back to lines and trimming removes exactly a dropped line's
 * rows. Hiding or showing polls rebuilds the document from the lines already through it.
 */
#include "qt/window/linelog.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>

namespace quorvel {

LineLog::LineLog(QWidget *parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    // Status reports run to hundreds of characters: one row each, read by scrolling sideways, so
    // that a screen shows as many exchanges as it has rows.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Only the technician's own scrolling decides whether the view follows: a find or a line
    // going in moves the scroll bar too.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] {
        const QScrollBar *bar = verticalScrollBar();
        // sliderPosition already holds where the action moves to, while value does not yet, so
        // this reads the new position; any stop above the bottom turns following off.
        m_follow = bar->sliderPosition() >= bar->maximum();
    });
}

void LineLog::appendLine(const QString &line)
{
    // Shown and saved text are the same, with no key and no poll flag, so such a line is never
    // hidden and never matched by key.
    append({line, line, QString(), false, QString()});
}

void LineLog::append(Line line)
{
    // A line with no unit of its own takes the current one; setUnit fills in lines that are still
    // empty later.
    if (line.esn.isEmpty())
        line.esn = m_esn;
    m_lines.emplace_back(m_nextSerial++, std::move(line));
    // Decided before trimming: a line adds to the held count only while paused and only if it
    // would show.
    const bool held = m_paused && !hides(m_lines.back().second);
    if (isVisible() && !m_paused)
        catchUp();
    else
        trim();
    if (held)
        emit heldChanged(this->held());
}

void LineLog::catchUp()
{
    if (m_paused || m_inDocument == m_lines.size()) {
        trim();
        return;
    }
    QStringList texts;
    for (std::size_t i = m_inDocument; i < m_lines.size(); ++i) {
        const auto &[serial, line] = m_lines[i];
        if (hides(line))
            continue;
        texts << line.text;
        // Rows are the text's newlines plus one: a line laid out as three 16-byte rows, joined by
        // two newlines, counts 3.
        m_shown.push_back({serial, static_cast<int>(line.text.count(QLatin1Char('\n'))) + 1});
    }
    // Hidden polls count as through the document too, so rebuild can draw them if polls are shown
    // again.
    m_inDocument = m_lines.size();
    if (!texts.isEmpty())
        appendPlainText(texts.join(QLatin1Char('\n')));
    trim();
    scrollToNewest();
}

void LineLog::trim()
{
    while (m_lines.size() > MaxLines) {
        const qint64 serial = m_lines.front().first;
        m_lines.pop_front();
        if (m_inDocument > 0)
            --m_inDocument;
        // A line that went through while hidden has no rows in the document, so only the counts
        // move.
        if (m_shown.empty() || m_shown.front().serial != serial)
            continue;
        // The line's rows and the line end after them.
        const int rows = m_shown.front().rows;
        m_shown.pop_front();
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::Start);
        // The last shown line has no line end after it, so the whole document goes; otherwise
        // moving rows blocks forward selects its rows and their line ends, e.g. 2 rows end at the
        // start of the third block.
        if (m_shown.empty())
            cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        else
            cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, rows);
        cursor.removeSelectedText();
    }
}

void LineLog::scrollToNewest()
{
    if (!m_follow)
        return;
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

void LineLog::setUnit(const QString &unit)
{
    if (unit == m_esn)
        return;
    m_esn = unit;
    if (unit.isEmpty())
        return;
    // Walks back from the newest line and stops at the first that already names a unit, so only
    // the trailing run of unnamed lines takes this one.
    for (auto it = m_lines.rbegin(); it != m_lines.rend() && it->second.esn.isEmpty(); ++it)
        it->second.esn = unit;
}

void LineLog::followIfAtNewest()
{
    const QScrollBar *bar = verticalScrollBar();
    m_follow = bar->value() >= bar->maximum();
}

void LineLog::followNewest()
{
    m_follow = true;
    scrollToNewest();
}

int LineLog::held() const
{
    int count = 0;
    // Held lines are those after m_inDocument that would show; hidden polls are not counted.
    for (std::size_t i = m_inDocument; i < m_lines.size(); ++i)
        count += hides(m_lines[i].second) ? 0 : 1;
    return count;
}

void LineLog::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    // While hidden, the lines keep waiting until showEvent calls catchUp.
    if (!paused && isVisible())
        catchUp();
    emit heldChanged(held());
}

void LineLog::setPollsHidden(bool hidden)
{
    if (m_pollsHidden == hidden)
        return;
    m_pollsHidden = hidden;
    // Only lines already through the document are redrawn; waiting ones are filtered when catchUp
    // adds them.
    rebuild();
    emit heldChanged(held());
}

void LineLog::clearLines()
{
    // Held lines go too: the technician clears what has come so far.
    m_lines.clear();
    m_inDocument = 0;
    m_shown.clear();
    clear();
    m_follow = true;
    emit heldChanged(0);
}

void LineLog::rebuild()
{
    QStringList texts;
    m_shown.clear();
    for (std::size_t i = 0; i < m_inDocument; ++i) {
        const auto &[serial, line] = m_lines[i];
        if (hides(line))
            continue;
        texts << line.text;
        m_shown.push_back({serial, static_cast<int>(line.text.count(QLatin1Char('\n'))) + 1});
    }
    clear();
    if (!texts.isEmpty())
        appendPlainText(texts.join(QLatin1Char('\n')));
    scrollToNewest();
}

QList<const LineLog::Line *> LineLog::visibleLines() const
{
    QList<const Line *> lines;
    for (const auto &[serial, line] : m_lines)
        if (!hides(line))
            lines << &line;
    return lines;
}

const LineLog::Line *LineLog::bySerial(qint64 serial) const
{
    // Serials run without gaps from the front line's, so the index is a subtraction: front serial
    // 40, serial 43 gives index 3.
    if (m_lines.empty() || serial < m_lines.front().first)
        return nullptr;
    const auto index = static_cast<std::size_t>(serial - m_lines.front().first);
    return index < m_lines.size() ? &m_lines[index].second : nullptr;
}

const LineLog::Line *LineLog::lineAtRow(int row) const
{
    // With rows 1, 3, 1, row 2 falls in the second line: 2 is not below 1, leaving 1, which is
    // below 3.
    for (const Shown &shown : m_shown) {
        if (row < shown.rows)
            return bySerial(shown.serial);
        row -= shown.rows;
    }
    return nullptr;
}

std::pair<int, int> LineLog::rowsOfLine(int row) const
{
    int first = 0;
    for (const Shown &shown : m_shown) {
        if (row < first + shown.rows)
            return {first, shown.rows};
        first += shown.rows;
    }
    // A row past every shown line stands as a one-row line of its own.
    return {row, 1};
}

int LineLog::rankFromEnd(int row) const
{
    const Line *line = lineAtRow(row);
    if (!line || line->key.isEmpty())
        return -1;
    int rank = 0;
    bool past = false;
    // Counts later shown lines with the same key, so the newest has rank 0, as selectByKey's
    // fromEnd counts.
    for (const Shown &shown : m_shown) {
        const Line *other = bySerial(shown.serial);
        if (other == line)
            past = true;
        else if (past && other && other->key == line->key)
            ++rank;
    }
    return rank;
}

bool LineLog::selectByKey(const QString &key, int fromEnd)
{
    if (key.isEmpty() || fromEnd < 0)
        return false;
    // Starts at the total rows and moves back to each line's first row while walking from the
    // newest.
    int rowEnd = 0;
    for (const Shown &shown : m_shown)
        rowEnd += shown.rows;
    for (auto it = m_shown.rbegin(); it != m_shown.rend(); ++it) {
        rowEnd -= it->rows;
        const Line *line = bySerial(it->serial);
        // fromEnd counts down only on matching lines; the match reached at 0 is the one selected.
        if (!line || line->key != key || fromEnd-- > 0)
            continue;
        const QTextBlock first = document()->findBlockByNumber(rowEnd);
        const QTextBlock last = document()->findBlockByNumber(rowEnd + it->rows - 1);
        // The cursor at the line's start, so that the view shows where the line begins.
        QTextCursor cursor(last);
        cursor.movePosition(QTextCursor::EndOfBlock);
        cursor.setPosition(first.position(), QTextCursor::KeepAnchor);
        setTextCursor(cursor);
        return true;
    }
    return false;
}

void LineLog::showEvent(QShowEvent *event)
{
    // Lines that waited while hidden go in before the widget shows.
    catchUp();
    QPlainTextEdit::showEvent(event);
    // Laid out only now: the newest line is at the bottom once the layout knows its height.
    QTimer::singleShot(0, this, [this] { scrollToNewest(); });
}

} // namespace quorvel
