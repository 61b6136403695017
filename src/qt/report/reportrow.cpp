#include "qt/report/reportrow.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "catalog/catalog.h"
#include "model/text.h"
#include "protocol/lineformat.h"
#include "serial/printable.h"

namespace quorvel::report {

namespace {

bool bitSet(const std::string &bits, std::size_t position)
{
    return position >= 1 && position <= bits.size() && bits[position - 1] == '1';
}

QString jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The report fields that carry a measurement, with what the plot calls them.
struct NumericField
{
    std::string_view name;
    const char *label;
    const char *unit;
};
constexpr NumericField NumericFields[] = {
    {"RX_LVL", "Nível de sinal", ""}, {"LAT", "Latitude", "\xC2\xBA"},
    {"LON", "Longitude", "\xC2\xBA"}, {"SPD", "Velocidade", "km/h"},
    {"CRS", "Curso", "\xC2\xBA"},     {"SATT", "Satélites", ""},
};

// A decimal number as the unit sends one ("-67", "043.9", "-23.550520"); nothing else, not even
// an exponent or a blank.
std::optional<double> unitNumber(const std::string &text)
{
    static const QRegularExpression plain(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    if (!plain.match(QString::fromStdString(text)).hasMatch())
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A slot's value taken for a number only when it reads as one plainly: identifiers such as
// "0000000000000000" or "28FF6A0B12160342" stay text.
std::optional<double> slotNumber(const std::string &text)
{
    static const QRegularExpression plain(QStringLiteral("^-?(0|[1-9][0-9]{0,8})(\\.[0-9]+)?$"));
    if (!plain.match(QString::fromStdString(text)).hasMatch())
        return std::nullopt;
    return unitNumber(text);
}

// The raw fields of the report itself, where the snapshot still holds it: an OBD slot is decoded
// from its raw value, not read back from the text shown.
class RawFields
{
public:
    explicit RawFields(const std::string &line) : m_fields(line)
    {
        m_report = m_fields.has(1) && m_fields[1] == "STT";
    }
    // The n-th value (1 is the first report field).
    const std::string *at(std::size_t n) const
    {
        return m_report && m_fields.has(n + 2) ? &m_fields[n + 2] : nullptr;
    }

private:
    Fields m_fields;
    bool m_report = false;
};

} // namespace

std::vector<Cell> reportCells(const Form &form, const ModuleState &state,
                              const config::ReadConfiguration &held)
{
    std::vector<Cell> cells;
    const RawFields raw(state.RxLine);
    std::size_t n = 0;
    for (int i = 1; i <= catalog::ReportFieldCount; ++i) {
        if (!bitSet(state.ReportMapBits, static_cast<std::size_t>(i)))
            continue;
        ++n;
        Cell cell;
        const std::string_view name = catalog::reportFieldName(i).substr(1);
        cell.key = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
        cell.label = QString::fromUtf8(catalog::reportFieldCaption(i).data());
        if (cell.label.isEmpty())
            cell.label = cell.key;
        cell.text = QString::fromStdString(form.txtSTTP(i).text);
        for (const NumericField &field : NumericFields) {
            if (field.name != name)
                continue;
            cell.numeric = true;
            cell.label = QString::fromUtf8(field.label);
            cell.unit = QString::fromUtf8(field.unit);
            cell.number = unitNumber(form.txtSTTP(i).text);
        }
        cells.push_back(std::move(cell));
    }

    const auto taken = [&cells](const QString &key) {
        return std::any_of(cells.begin(), cells.end(),
                           [&key](const Cell &c) { return c.key == key; });
    };
    const auto addSlot = [&](SlotSize slotSize, const TextBox &value, const char *size, int slot,
                             std::size_t field) {
        Cell cell;
        const std::string holds = config::heldField(form, held, slotSize, slot);
        cell.key = QString::fromStdString(holds);
        cell.text = QString::fromStdString(value.text);
        const std::string *rawValue = raw.at(field);
        if (holds.starts_with("OBD_PID")) {
            const std::string &rawText = rawValue ? *rawValue : value.text;
            cell.unavailable = QString::fromStdString(rawText).compare(QLatin1String("FFFFFFFF"),
                                                                       Qt::CaseInsensitive) == 0;
            // The PID the slot carries, as the report handler decodes it.
            const int pidSlot = std::atoi(holds.c_str() + std::min<std::size_t>(holds.size(), 9));
            std::string code;
            if (pidSlot >= 1 && pidSlot <= PidSlots)
                code = config::heldPid(form, held, pidSlot);
            const std::vector<std::string> &pids = catalog::pidCatalogue();
            const auto entry =
                std::find_if(pids.begin(), pids.end(), [&code](const std::string &p) {
                    return code.size() == 2 && p.starts_with(code);
                });
            if (entry != pids.end()) {
                cell.label = QString::fromStdString(entry->substr(3));
                cell.key = QStringLiteral("OBD_") + QString::fromStdString(code);
                // Whether the code decodes at all, whatever this report's value.
                if (const auto unit = catalog::pidValue(code, "00000000")) {
                    cell.numeric = true;
                    cell.decoded = true;
                    cell.unit = QString::fromUtf8(unit->unit.data(),
                                                  static_cast<qsizetype>(unit->unit.size()));
                    cell.key += QLatin1Char('_') +
                                QString::fromUtf8(unit->unitKey.data(),
                                                  static_cast<qsizetype>(unit->unitKey.size()));
                    // Only hex digits are a value: "N/A" or noise is a gap, not the zero the
                    // window's text would read from it.
                    if (rawValue && quorvel::text::isHex(*rawValue))
                        if (const auto decoded = catalog::pidValue(code, *rawValue))
                            cell.number = decoded->number;
                }
            }
        } else if (std::string_view(size) != "large") {
            if (const auto number = slotNumber(value.text)) {
                cell.numeric = true;
                cell.number = number;
            }
        }
        const QString where = QStringLiteral("%1_%2").arg(QLatin1String(size)).arg(slot);
        if (cell.key.isEmpty())
            cell.key = where;
        else if (taken(cell.key))
            cell.key += QLatin1Char('_') + where;
        if (cell.label.isEmpty())
            cell.label = cell.key;
        cells.push_back(std::move(cell));
    };
    // The same walk as the report handler: position 32 never carries a value.
    int s = 0, m = 0, l = 0;
    for (std::size_t p = 1; p < state.AssignMapBits.size(); ++p) {
        if (!bitSet(state.AssignMapBits, p))
            continue;
        ++n;
        const std::optional<SlotSize> size = assignSlotAt(static_cast<int>(p));
        if (size == SlotSize::Small) {
            ++s;
            addSlot(SlotSize::Small, form.txtSmall(s), "small", s, n);
        } else if (size == SlotSize::Medium) {
            ++m;
            addSlot(SlotSize::Medium, form.txtMedium(m), "medium", m, n);
        } else if (size == SlotSize::Large) {
            ++l;
            addSlot(SlotSize::Large, form.txtLarge(l), "large", l, n);
        }
    }
    return cells;
}

QStringList keys(const std::vector<Cell> &cells)
{
    QStringList out;
    for (const Cell &cell : cells)
        out << cell.key;
    return out;
}

QString plainNumber(double value)
{
    if (!std::isfinite(value))
        return {};
    char buffer[64];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2).ptr;
    std::string text(buffer, end);
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    if (text == "-0")
        text = "0";
    return QString::fromStdString(text);
}

QStringList plainValues(const std::vector<Cell> &cells)
{
    QStringList out;
    for (const Cell &cell : cells) {
        if (cell.unavailable)
            out << QString();
        else if (!cell.numeric)
            out << cell.text;
        else if (!cell.number)
            out << QString();
        else if (cell.decoded)
            out << plainNumber(*cell.number);
        else
            out << cell.text; // a number as the unit sent it, every digit kept ("-23.550520")
    }
    return out;
}

namespace {

// A plain number as JSON writes one: the unit pads its numbers ("-046.633308", "072.00"), and JSON
// allows no leading zero. Every digit after the point is kept.
QString jsonNumber(const QString &plain)
{
    QString text = plain;
    const qsizetype start = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    qsizetype zeros = 0;
    while (start + zeros + 1 < text.size() && text.at(start + zeros) == QLatin1Char('0') &&
           text.at(start + zeros + 1).isDigit())
        ++zeros;
    text.remove(start, zeros);
    static const QRegularExpression json(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?$"));
    return json.match(text).hasMatch() ? text : QStringLiteral("null");
}

} // namespace

QString jsonLine(const QString &receivedAt, const std::vector<Cell> &cells)
{
    QStringList members{QStringLiteral("\"received_at\":") + jsonString(receivedAt)};
    QStringList units;
    const QStringList values = plainValues(cells);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell &cell = cells[i];
        const QString &value = values.at(static_cast<qsizetype>(i));
        const QString shown = cell.unavailable || (cell.numeric && value.isEmpty())
                                  ? QStringLiteral("null")
                              : cell.numeric ? jsonNumber(value)
                                             : jsonString(value);
        members << jsonString(cell.key) + QLatin1Char(':') + shown;
        if (!cell.unit.isEmpty())
            units << jsonString(cell.key) + QLatin1Char(':') + jsonString(cell.unit);
    }
    members << QStringLiteral("\"units\":{") + units.join(QLatin1Char(',')) + QLatin1Char('}');
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

ReportRow reportRow(const Form &form, const ModuleState &state,
                    const config::ReadConfiguration &held)
{
    ReportRow row;
    for (int i = 1; i <= catalog::ReportFieldCount; ++i) {
        if (!bitSet(state.ReportMapBits, static_cast<std::size_t>(i)))
            continue;
        row.names << QString::fromUtf8(catalog::reportFieldName(i).substr(1));
        row.values << QString::fromStdString(form.txtSTTP(i).text);
    }
    auto addSlot = [&](SlotSize slotSize, const TextBox &value, const char *size, int slot) {
        QString name = QString::fromStdString(config::heldField(form, held, slotSize, slot));
        const QString where = QStringLiteral("%1_%2").arg(QLatin1String(size)).arg(slot);
        if (name.isEmpty())
            name = where;
        else if (row.names.contains(name))
            name += QLatin1Char('_') + where;
        row.names << name;
        row.values << QString::fromStdString(value.text);
    };
    int s = 0, m = 0, l = 0;
    for (std::size_t p = 1; p < state.AssignMapBits.size(); ++p) {
        if (!bitSet(state.AssignMapBits, p))
            continue;
        const std::optional<SlotSize> size = assignSlotAt(static_cast<int>(p));
        if (size == SlotSize::Small) {
            ++s;
            addSlot(SlotSize::Small, form.txtSmall(s), "small", s);
        } else if (size == SlotSize::Medium) {
            ++m;
            addSlot(SlotSize::Medium, form.txtMedium(m), "medium", m);
        } else if (size == SlotSize::Large) {
            ++l;
            addSlot(SlotSize::Large, form.txtLarge(l), "large", l);
        }
    }
    return row;
}

FormattedReport formatReport(Format format, const QString &receivedAt, const Form &form,
                             const ModuleState &state, const config::ReadConfiguration &held)
{
    const QString time = QStringLiteral("received_at");
    FormattedReport out;
    if (format == Format::TextCsv) {
        ReportRow row = reportRow(form, state, held);
        out.header = QStringList{time} + row.names;
        out.line = csvLine(QStringList{receivedAt} + row.values);
        return out;
    }
    const std::vector<Cell> cells = reportCells(form, state, held);
    if (format == Format::Json) {
        out.line = jsonLine(receivedAt, cells);
        return out;
    }
    out.header = QStringList{time} + keys(cells);
    out.line = csvLine(QStringList{receivedAt} + plainValues(cells));
    return out;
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

} // namespace quorvel::report
