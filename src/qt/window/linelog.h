// A read-only log of lines, the newest at the bottom, at most MaxLines kept, one row per line
// (no wrapping: the view scrolls sideways) or several for a line laid out in rows. It follows the
// newest line unless the technician scrolled up, as a terminal does; it can be paused (lines are
// held, not lost), cleared, and can hide the periodic poll and its answer. While it is hidden the
// lines wait and go in at once when it shows: laying out a line of a document nobody sees costs
// the window's thread more than anything else a status report brings.
#pragma once

#include <QPlainTextEdit>
#include <QStringList>

#include <deque>

namespace quorvel {

class LineLog : public QPlainTextEdit
{
    Q_OBJECT
public:
    static constexpr int MaxLines = 2000;

    struct Line
    {
        QString text;  // as shown, one or more rows
        QString dated; // as saved: the same with the date
        // The same line in another log has the same key ("" for none): direction and content.
        QString key;
        bool poll = false;
        QString esn; // the unit on the line when it came
    };

    explicit LineLog(QWidget *parent = nullptr);

    void appendLine(const QString &line);
    void append(Line line);
    // Puts the waiting lines in (unless paused): before the text is read while the log is hidden.
    void catchUp();

    void setPaused(bool paused);
    bool paused() const { return m_paused; }
    // Lines received while paused, not yet shown.
    int held() const;
    void setPollsHidden(bool hidden);
    bool pollsHidden() const { return m_pollsHidden; }
    // Empties the log (what was saved or logged elsewhere stays).
    void clearLines();
    // The unit named on the lines that come from now on, and on those since the last unit known
    // (its identification came before its number).
    void setUnit(const QString &unit);
    // Whether new lines scroll the view to them.
    bool following() const { return m_follow; }
    // After the view was moved to show a line (a find): it follows only if still at the newest.
    void followIfAtNewest();
    // Scrolls to the newest line and follows from now on.
    void followNewest();

    // The lines kept, shown and held alike, less the polls while they are hidden.
    QList<const Line *> visibleLines() const;
    // The line a row of the document belongs to, and the rows of a line (first, count); null or
    // {-1, 0} when none.
    const Line *lineAtRow(int row) const;
    // The n-th line from the end (0 the newest) of those in the document with this key, its
    // rows selected; false when there is none.
    bool selectByKey(const QString &key, int fromEnd);
    // The rows of the line at this row: {first, count}; {row, 1} for a row of no line.
    std::pair<int, int> rowsOfLine(int row) const;
    // Which of the lines with the same key, counted from the end, the line at this row is.
    int rankFromEnd(int row) const;

signals:
    void heldChanged(int held);

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Shown
    {
        qint64 serial;
        int rows;
    };
    bool hides(const Line &line) const { return m_pollsHidden && line.poll; }
    void trim();
    void rebuild();
    void scrollToNewest();
    const Line *bySerial(qint64 serial) const;

    // Every line kept; the first m_inDocument of them have been through the document.
    std::deque<std::pair<qint64, Line>> m_lines;
    std::size_t m_inDocument = 0;
    std::deque<Shown> m_shown; // the lines in the document, in order, with their rows
    qint64 m_nextSerial = 0;
    bool m_paused = false;
    bool m_pollsHidden = false;
    bool m_follow = true;
    QString m_esn;
};

} // namespace quorvel
