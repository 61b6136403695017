/*
 * Shows serial traffic as a hex dump in the traffic log. Sent data arrives as whole lines.
 * Received bytes are buffered in m_pending and cut into lines at LF, at a lone CR or at a CRLF; a
 * partial line is flushed when the port closes or the buffer reaches MaxPending. Each line is
 * formatted twice, without and with the date, and keyed the way the text traffic view keys it.
 */
#include "qt/window/hexview.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QScrollBar>

#include "qt/window/trafficview.h"

namespace quorvel {

HexView::HexView(QWidget *parent) : LineLog(parent)
{
    setObjectName(QStringLiteral("trafficHex"));
    // A fixed-width font keeps the hex and character columns aligned from row to row.
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setAccessibleName(QStringLiteral("Tráfego em hexadecimal"));
}

QSize HexView::sizeHint() const
{
    // Measures one full row at time zero; only the first line of the formatted text is used.
    const QString row = format(true, QByteArray(RowBytes, 'A'), 0).section(QLatin1Char('\n'), 0, 0);
    const int width = fontMetrics().horizontalAdvance(row + QStringLiteral("  ")) +
                      verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
    return {width, LineLog::sizeHint().height()};
}

QString HexView::format(bool sent, const QByteArray &line, qint64 when, bool dated)
{
    const QString head =
        QDateTime::fromMSecsSinceEpoch(when).toString(
            dated ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss.zzz")) +
        (sent ? QStringLiteral(" >  ") : QStringLiteral(" <  "));
    const QString indent(head.size(), QLatin1Char(' '));
    QStringList rows;
    // The offset == 0 test keeps one row for an empty line; later rows are indented to the head's
    // width.
    for (qsizetype offset = 0; offset == 0 || offset < line.size(); offset += RowBytes) {
        QString hex;
        QString characters;
        for (qsizetype i = offset; i < offset + RowBytes; ++i) {
            if (i >= line.size()) {
                hex += QStringLiteral("   ");
                continue;
            }
            const auto byte = static_cast<unsigned char>(line.at(i));
            hex += QStringLiteral("%1 ").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
            // Printable ASCII is shown as is and anything else as a dot, so "OK\r\n" gives 4F 4B
            // 0D 0A and |OK..|.
            characters += byte >= 0x20 && byte < 0x7F ? QLatin1Char(static_cast<char>(byte))
                                                      : QLatin1Char('.');
        }
        rows << (offset == 0 ? head : indent) +
                    QStringLiteral("%1  ").arg(offset, 4, 16, QLatin1Char('0')).toUpper() + hex +
                    QStringLiteral(" |") + characters + QLatin1Char('|');
    }
    return rows.join(QLatin1Char('\n'));
}

void HexView::addLine(bool sent, const QByteArray &line, qint64 when, bool poll)
{
    QByteArray characters = line;
    // Trailing CR and LF are dropped only for the key; the dump itself still shows them.
    while (characters.endsWith('\n') || characters.endsWith('\r'))
        characters.chop(1);
    append({format(sent, line, when), format(sent, line, when, true),
            TrafficView::key(sent, characters), poll, QString()});
}

void HexView::portClosed(qint64 when)
{
    if (m_pending.isEmpty())
        return;
    // A line left unfinished when the port closes is logged as received and not as a poll.
    addLine(false, m_pending, when, false);
    m_pending.clear();
}

void HexView::addBytes(bool sent, const QByteArray &bytes, qint64 when, bool poll)
{
    if (sent) {
        addLine(true, bytes, when, poll);
        return;
    }
    m_pending += bytes;
    qsizetype start = 0;
    // For pending "A\rB\r\nC": the lone CR ends "A\r", the CR before an LF does not end a line,
    // the LF ends "B\r\n", and "C" waits for more bytes.
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        const char c = m_pending.at(i);
        bool end = c == '\n';
        if (c == '\r') {
            if (i + 1 == m_pending.size())
                break; // its LF may come with the next bytes
            end = m_pending.at(i + 1) != '\n';
        }
        if (end) {
            addLine(false, m_pending.mid(start, i + 1 - start), when, poll);
            start = i + 1;
        }
    }
    m_pending.remove(0, start);
    if (m_pending.size() >= MaxPending) {
        addLine(false, m_pending, when, poll);
        m_pending.clear();
    }
}

} // namespace quorvel
