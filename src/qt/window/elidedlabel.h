// A one-line label for the status bar: a text wider than the room it is given loses its middle to
// an ellipsis, so that both ends (a file's name and its extension, an ESN's first and last digits)
// stay readable, and the whole of it is in the tooltip. text() is always the whole text.
#pragma once

#include <QLabel>

namespace quorvel {

class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    // The text as drawn in the room the label has now.
    QString shownText() const;
    // The whole text first, then more to say about it (a file's full path) on the next line.
    void setTextAndTip(const QString &text, const QString &more = QString());

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace quorvel
