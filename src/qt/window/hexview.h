// The bytes on the line, in hexadecimal beside their characters: each line as it went, with its
// terminators and any byte outside printable ASCII made visible ("<CR>", "<LF>", "<1B>").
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

    explicit HexView(QWidget *parent = nullptr);

    // Bytes as the port wrote or read them. A write is one line; what is read is cut after each
    // line end (LF, or a CR not followed by LF).
    void addBytes(bool sent, const QByteArray &bytes, std::int64_t when);

    // "HH:mm:ss.zzz <  52 45 53 0D 0A  RES<CR><LF>"
    static QString format(bool sent, const QByteArray &line, std::int64_t when);

private:
    void addLine(bool sent, const QByteArray &line, std::int64_t when);

    QByteArray m_pending;
};

} // namespace quorvel
