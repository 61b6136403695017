// A read-only log of lines, the newest at the bottom, at most MaxLines kept. While it is hidden
// the lines wait and go in at once when it shows: laying out a line of a document nobody sees
// costs the window's thread more than anything else a status report brings.
#pragma once

#include <QPlainTextEdit>
#include <QStringList>

namespace quorvel {

class LineLog : public QPlainTextEdit
{
    Q_OBJECT
public:
    static constexpr int MaxLines = 2000;

    explicit LineLog(QWidget *parent = nullptr);

    void appendLine(const QString &line);
    // Puts the waiting lines in: before the text is read while the log is hidden.
    void catchUp();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QStringList m_waiting;
};

} // namespace quorvel
