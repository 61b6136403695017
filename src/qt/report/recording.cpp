/*
 * Records reports into a CheckedFile opened in truncate mode. open resets the path, the last
 * header and the row count. write adds a header line only when the column keys differ from the
 * last ones written, and then the row, all in one append. A failed append closes the file, so
 * every later write or note returns the "no recording open" reason.
 */
#include "qt/report/recording.h"

#include "qt/files/safefile.h"

namespace quorvel::report {

Recording::~Recording()
{
    close();
}

QString Recording::open(const QString &path)
{
    // An open recording ends before the new file is truncated, and the reason from that close is
    // dropped. If the new open fails, the old path stays but no file is open.
    close();
    if (QString why = m_file.open(path, safefile::CheckedFile::Mode::Truncate); !why.isEmpty())
        return why;
    m_path = path;
    // With the header emptied, the first write always begins with a header line.
    m_header.clear();
    m_rows = 0;
    return {};
}

bool Recording::isOpen() const
{
    return m_file.isOpen();
}

QString Recording::close()
{
    return m_file.close();
}

QString Recording::write(const QString &receivedAt, const ReportValues &report)
{
    if (!isOpen())
        return QStringLiteral("nenhuma gravação aberta");
    QStringList header = keys(report);
    header.prepend(QStringLiteral("received_at"));
    QString text;
    // A changed configuration changes the columns: said before the first row of it.
    if (header != m_header)
        text = csvLine(header) + QLatin1Char('\n');
    QStringList values = plainValues(report);
    values.prepend(receivedAt);
    text += csvLine(values) + QLatin1Char('\n');
    // The header and row go out as one append. m_header and m_rows change only after it succeeds.
    if (QString why = append(text); !why.isEmpty()) {
        close();
        return why;
    }
    m_header = header;
    ++m_rows;
    return {};
}

QString Recording::writeNote(const QString &text)
{
    if (!isOpen())
        return QStringLiteral("nenhuma gravação aberta");
    QString line = text;
    // With newlines turned to spaces, the note stays on its one "# " line and cannot start a row.
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (QString why = append(QStringLiteral("# ") + line + QLatin1Char('\n')); !why.isEmpty()) {
        close();
        return why;
    }
    return {};
}

QString Recording::append(const QString &line)
{
    return m_file.write(line.toUtf8());
}

} // namespace quorvel::report
