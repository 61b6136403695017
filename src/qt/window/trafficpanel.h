// "Tráfego": the dialogue as text beside the bytes in hexadecimal, as a serial terminal shows it:
// find (one match in both panes), pause, clear, the polls hidden, a command typed by hand with
// its history, copy of the selected lines and saving to a file.
#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quorvel {

class HexView;
class TrafficView;

class TrafficPanel : public QWidget
{
    Q_OBJECT
public:
    explicit TrafficPanel(QWidget *parent = nullptr);

    TrafficView *textView() const { return m_text; }
    HexView *hexView() const { return m_hex; }

    // The find field, with its text selected for typing over.
    void focusFind();
    // Finds the text after the text pane's cursor (before it, backwards), going round at the
    // end, and shows the same line in the hexadecimal pane; text only the hexadecimal pane holds
    // (its bytes) is found there. False when it is nowhere.
    bool find(const QString &text, bool backwards = false);
    // The whole lines the selection touches (the cursor's line without one), to the clipboard.
    QString copySelectedLines();
    // The text lines, or the hexadecimal ones, dated, to a file, headed by every unit they come
    // from; "" or the reason it failed.
    QString saveTo(const QString &path, bool hex = false);
    // The unit on the line: named in the suggested file name and beside the lines from now on.
    void setUnit(const QString &model, const QString &esn);

    // The port opened or closed: a new connection is shown from its newest line in both panes,
    // and a line the closing cut off is shown as it stands.
    void setPortOpen(bool open, qint64 when);

    // Both panes at once.
    void setPaused(bool paused);
    void setPollsHidden(bool hidden);
    void clearLines();

    // Whoever sends a typed command for the panel: the session, which owns the line. The answer
    // comes back through sendAnswered().
    void setSender(std::function<void(const QString &command)> sender)
    {
        m_sender = std::move(sender);
    }
    // Sends a command as if typed and entered: a write asks first. False when it did not go to
    // the sender (nothing typed, or the technician said no).
    bool sendTyped(const QString &command);
    // The session's answer to a send: "" sent, otherwise why not.
    void sendAnswered(const QString &command, const QString &refusal);
    // The question before a write, for tests to answer: true sends.
    void setConfirm(std::function<bool(const QString &command)> confirm)
    {
        m_confirm = std::move(confirm);
    }
    const QStringList &history() const { return m_history; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPlainTextEdit *lastUsed() const;
    void askSave();
    bool confirmWrite(const QString &command);
    void showHeld(int held);
    void stepHistory(int step);

    TrafficView *m_text = nullptr;
    HexView *m_hex = nullptr;
    QPlainTextEdit *m_lastUsed = nullptr;
    bool m_syncing = false; // one pane follows the other's match
    bool m_portOpen = false;
    QString m_model;
    QString m_esn;
    QLineEdit *m_find = nullptr;
    QLabel *m_findNote = nullptr;
    QPushButton *m_pause = nullptr;
    QPushButton *m_polls = nullptr;
    QLabel *m_held = nullptr;
    QLineEdit *m_command = nullptr;
    QLabel *m_commandNote = nullptr;
    std::function<void(const QString &)> m_sender;
    std::function<bool(const QString &)> m_confirm;
    QStringList m_history;
    qsizetype m_historyAt = 0; // m_history.size() when on the line being typed
    QString m_draft;           // what was typed before going into the history
};

} // namespace quorvel
