// The dialogue on the line as the technician sees it: every command sent and line received, with
// milliseconds, one row each, the oldest lines dropped beyond a bound.
#pragma once

#include "qt/window/linelog.h"
#include "session/session.h"

class QToolButton;

namespace quorvel {

class TrafficView : public LineLog
{
    Q_OBJECT
public:
    explicit TrafficView(QWidget *parent = nullptr);

    void add(const TrafficEntry &entry);
    // "HH:mm:ss.zzz > text" sent, "< text" received, "! text" a note.
    static QString format(const TrafficEntry &entry);
    // The same with the date first ("2024-05-06 09:05:03.007 > …"), as a saved file has it.
    static QString dated(const TrafficEntry &entry);
    // What the same line is known by in the hexadecimal view: its direction and its characters.
    static QString key(bool sent, const QByteArray &characters);
    // The status bar's checkable button that opens and closes the view, its arrow pointing the
    // way a click moves the view.
    static QToolButton *createToggle(QWidget *parent);
};

} // namespace quorvel
