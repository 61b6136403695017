// "Tráfego": the dialogue as text beside the bytes in hexadecimal, with find, copy of the selected
// lines and saving to a file.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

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
    // Finds the text in the view last used, after the cursor (before it, backwards), going round
    // at the end; false when it is nowhere.
    bool find(const QString &text, bool backwards = false);
    // The whole lines the selection touches (the cursor's line without one), to the clipboard.
    QString copySelectedLines();
    // The text lines, or the hexadecimal ones, to a file; "" or the reason it failed.
    QString saveTo(const QString &path, bool hex = false);
    // The unit on the line: named in the suggested file name and in the saved file's first line.
    void setUnit(const QString &model, const QString &esn);

private:
    QPlainTextEdit *lastUsed() const;
    void askSave();

    TrafficView *m_text = nullptr;
    HexView *m_hex = nullptr;
    QPlainTextEdit *m_lastUsed = nullptr;
    QString m_model;
    QString m_esn;
    QLineEdit *m_find = nullptr;
    QLabel *m_findNote = nullptr;
};

} // namespace quorvel
