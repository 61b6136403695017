/*
 * Turns the report the form holds into paired column names and values, and writes a row as a CSV
 * line or a one-line JSON object. reportRow reads the report map bits for named fields, then the
 * assign map bits for slots, taking each value from the form's text boxes.
 */
#include "reportrow.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include "catalog/catalog.h"
#include "serial/printable.h"

namespace quorvel::ctl {

namespace {

bool bitSet(const std::string &bits, std::size_t position)
{
    // Positions are 1-based: position 1 reads bits[0]; 0 or a position past the string counts as
    // unset, so a short map leaves the rest off.
    return position >= 1 && position <= bits.size() && bits[position - 1] == '1';
}

QString jsonString(const QString &text)
{
    // Serializing a one-element array and dropping its brackets gives the string's JSON form,
    // quotes and escapes included: ["a"] becomes "a".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

ReportRow reportRow(const Form &form, const ModuleState &state)
{
    ReportRow row;
    for (int i = 1; i <= catalog::ReportFieldCount; ++i) {
        if (!bitSet(state.ReportMapBits, static_cast<std::size_t>(i)))
            continue;
        row.names << QString::fromUtf8(catalog::reportFieldName(i).substr(1));
        row.values << QString::fromStdString(form.txtSTTP(i).text);
    }
    auto addSlot = [&](const ComboBox &box, const TextBox &value, const char *size, int slot) {
        QString name = QString::fromStdString(box.text());
        const QString where = QStringLiteral("%1_%2").arg(QLatin1String(size)).arg(slot);
        // A field already named by an earlier column gets the slot as a suffix: a second "TEMP" in
        // medium slot 1 becomes "TEMP_medium_1".
        if (name.isEmpty())
            name = where;
        else if (row.names.contains(name))
            name += QLatin1Char('_') + where;
        row.names << name;
        row.values << QString::fromStdString(value.text);
    };
    // The same walk as the report handler: position 32 never carries a value, 11 to 15 no slot.
    int s = 0, m = 0, l = 0;
    for (std::size_t p = 1; p < state.AssignMapBits.size(); ++p) {
        if (!bitSet(state.AssignMapBits, p))
            continue;
        // Slots are numbered per size in map order: with bits 2, 5 and 17 set, small slots 1 and 2
        // and medium slot 1 are filled.
        if (p <= 10) {
            ++s;
            addSlot(form.cmbSmall(s), form.txtSmall(s), "small", s);
        } else if (p >= 16 && p <= 23) {
            ++m;
            addSlot(form.cmbMedium(m), form.txtMedium(m), "medium", m);
        } else if (p >= 24) {
            ++l;
            addSlot(form.cmbLarge(l), form.txtLarge(l), "large", l);
        }
    }
    return row;
}

namespace {

// A cell a spreadsheet would take as a formula; a number stays a number ("-12.5", "+3", "1.234,5").
bool readAsFormula(const QString &cell)
{
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(?:[0-9]+(?:[.,][0-9]+)*|[.,][0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    if (cell.isEmpty())
        return false;
    const QChar first = cell.front();
    if (first != QLatin1Char('=') && first != QLatin1Char('+') && first != QLatin1Char('-') &&
        first != QLatin1Char('@'))
        return false;
    // A leading sign alone makes no formula: "-12.5" matches the number pattern and stays as it
    // is, while "-A1" or "=SUM(A1)" gets the apostrophe.
    return !number.match(cell).hasMatch();
}

} // namespace

QString csvLine(const QStringList &cells)
{
    QStringList out;
    for (QString cell : cells) {
        // Text from the unit: control characters shown, never acted on; a formula kept as text.
        cell = QString::fromStdString(escapeControls(cell.toStdString()));
        if (readAsFormula(cell))
            cell.prepend(QLatin1Char('\''));
        // Quoting comes after the apostrophe, so a cell reading =a,b is written as "'=a,b", with
        // any inner quotes doubled.
        if (cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) ||
            cell.contains(QLatin1Char('\n')) || cell.contains(QLatin1Char('\r'))) {
            QString escaped = cell;
            escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            out << QLatin1Char('"') + escaped + QLatin1Char('"');
        } else {
            out << cell;
        }
    }
    return out.join(QLatin1Char(','));
}

QString jsonLine(const ReportRow &row)
{
    QStringList members;
    for (qsizetype i = 0; i < row.names.size(); ++i)
        members << jsonString(row.names.at(i)) + QLatin1Char(':') + jsonString(row.values.at(i));
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

} // namespace quorvel::ctl
