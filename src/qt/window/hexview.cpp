#include "qt/window/hexview.h"

#include <QDateTime>
#include <QFontDatabase>

namespace quorvel {

HexView::HexView(QWidget *parent) : LineLog(parent)
{
    setObjectName(QStringLiteral("trafficHex"));
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setAccessibleName(QStringLiteral("Tráfego em hexadecimal"));
}

QString HexView::format(bool sent, const QByteArray &line, std::int64_t when)
{
    QString hex;
    QString characters;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        hex += QStringLiteral("%1 ").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
        if (byte == '\r')
            characters += QStringLiteral("<CR>");
        else if (byte == '\n')
            characters += QStringLiteral("<LF>");
        else if (byte >= 0x20 && byte < 0x7F)
            characters += QLatin1Char(static_cast<char>(byte));
        else
            characters += QStringLiteral("<%1>").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    }
    return QDateTime::fromMSecsSinceEpoch(when).toString(QStringLiteral("HH:mm:ss.zzz")) +
           (sent ? QStringLiteral(" >  ") : QStringLiteral(" <  ")) + hex + QStringLiteral(" ") +
           characters;
}

void HexView::addLine(bool sent, const QByteArray &line, std::int64_t when)
{
    appendLine(format(sent, line, when));
}

void HexView::addBytes(bool sent, const QByteArray &bytes, std::int64_t when)
{
    if (sent) {
        addLine(true, bytes, when);
        return;
    }
    m_pending += bytes;
    qsizetype start = 0;
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        const char c = m_pending.at(i);
        bool end = c == '\n';
        if (c == '\r') {
            if (i + 1 == m_pending.size())
                break; // its LF may come with the next bytes
            end = m_pending.at(i + 1) != '\n';
        }
        if (end) {
            addLine(false, m_pending.mid(start, i + 1 - start), when);
            start = i + 1;
        }
    }
    m_pending.remove(0, start);
    if (m_pending.size() >= MaxPending) {
        addLine(false, m_pending, when);
        m_pending.clear();
    }
}

} // namespace quorvel
