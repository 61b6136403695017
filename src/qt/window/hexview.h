// The bytes on the line in hexadecimal, each line as it went with its terminators, in rows of 16
// bytes with their offset and their characters ("." for a byte outside printable ASCII).
#pragma once

#include <QByteArray>

#include "qt/window/linelog.h"

#include <cstdint>

namespace quorvel {

class HexView : public LineLog
{
    Q_OBJECT
public:
    // A received line without its end is shown once it grows this long.
    static constexpr qsizetype MaxPending = 1024;
    static constexpr int RowBytes = 16;

    explicit HexView(QWidget *parent = nullptr);

    // Wide enough for a whole row, time to characters, so that the text pane gets the rest.
    QSize sizeHint() const override;

    // Bytes as the port wrote or read them; `poll` when they are the periodic poll or its
    // answer. A write is one line; what is read is cut after each line end (LF, or a CR not
    // followed by LF).
    void addBytes(bool sent, const QByteArray &bytes, qint64 when, bool poll = false);

    // The port closed: a line left without its end is shown as it stands, so that it is seen now
    // and the next connection's first line does not join it.
    void portClosed(qint64 when);

    // "09:05:03.007 >  0000  41 54 5E … 0D  |AT^CMD;;03;01.|", a row of 16 bytes each, the time
    // and direction on the first; `dated` puts the date before the time.
    static QString format(bool sent, const QByteArray &line, qint64 when, bool dated = false);

private:
    void addLine(bool sent, const QByteArray &line, qint64 when, bool poll);

    QByteArray m_pending;
};

} // namespace quorvel
