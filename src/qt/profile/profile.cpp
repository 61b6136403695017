/*
 * Turns profile bytes into a checked Profile and back into JSON text. parseProfile strips a UTF-8
 * byte-order mark, refuses UTF-16 and oversized input, parses with QJsonDocument, refuses a
 * non-object or a key repeated in one object, then hands the object to parseObject. parseObject
 * checks keys, model, report map, slot texts and PIDs in a fixed order and stops at the first
 * failure, returning its message. When the profile names a model, parseObject ends with
 * checkAgainstModel, the same check callers run against a unit's model. toJson builds the text by
 * hand, and saveProfile passes it to safefile::replaceWith. Every check returns a QString, and ""
 * means it passed.
 */
#include "qt/profile/profile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "catalog/catalog.h"
#include "config/configcheck.h"
#include "model/text.h"
#include "qt/files/safefile.h"

namespace quorvel::profile {

namespace {

// These six names are the only keys parseObject accepts; toJson spells the same names as literals,
// so a key renamed here must be renamed there too.
const QString KeyModel = QStringLiteral("model");
const QString KeyReportMap = QStringLiteral("report_map");
const QString KeySmall = QStringLiteral("small");
const QString KeyMedium = QStringLiteral("medium");
const QString KeyLarge = QStringLiteral("large");
const QString KeyPids = QStringLiteral("pids");

// Texts from the file are echoed capped: a 100 MB "model" is named, not repeated.
QString inQuotes(const std::string &text)
{
    return QLatin1Char('"') + safefile::echoed(QString::fromStdString(text)) + QLatin1Char('"');
}

QString keyError(const QString &key, const QString &what)
{
    return QStringLiteral("chave \"%1\": %2").arg(key, what);
}

// Entries are numbered from 1, like the window's entries.
QString entryError(const QString &key, int index, const QString &what)
{
    // index is 0-based. For example, index 0 is reported as "entrada 1".
    return QStringLiteral("chave \"%1\", entrada %2: %3").arg(key).arg(index + 1).arg(what);
}

enum class Size
{
    Small,
    Medium,
    Large
};

// Size::Large breaks out to the return after the switch, so every path returns a list; any other
// Size value would also get the large list.
const std::vector<catalog::FieldItem> &itemsOf(const catalog::FieldLists &lists, Size size)
{
    switch (size) {
    case Size::Small:
        return lists.small;
    case Size::Medium:
        return lists.medium;
    case Size::Large:
        break;
    }
    return lists.large;
}

bool offers(const std::string &model, Size size, const std::string &text)
{
    // The match is exact and case-sensitive against the item texts of the list for that size,
    // looked up for this model on each call.
    const auto &items = itemsOf(catalog::fieldListsFor(model), size);
    return std::any_of(items.begin(), items.end(),
                       [&](const catalog::FieldItem &item) { return item.text == text; });
}

// key refers to one of the namespace-level key constants, which outlive every SlotKey array built
// from them.
struct SlotKey
{
    const QString &key;
    Size size;
};

// The span views the array's own storage, so the array must outlive it; here it is always a member
// of a Profile that outlives the loop using the span.
template <std::size_t N> std::span<const std::string> entriesOf(const std::array<std::string, N> &a)
{
    return {a.data(), a.size()};
}

// Reads an array of texts into `into`; entries past the array's end are an error, missing
// trailing entries stay "".
template <std::size_t N>
QString readTexts(const QJsonObject &object, const QString &key, std::array<std::string, N> &into)
{
    // An absent key leaves the array as it was, so a Profile's default "" entries stay. An entry
    // is written only after passing its checks, but entries before a failing one are already
    // written.
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        return {};
    if (!it->isArray())
        return keyError(key, QStringLiteral("deve ser uma lista de textos"));
    const QJsonArray array = it->toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const int index = static_cast<int>(i);
        // The length check comes before any write, so index N is never written. For example, with
        // N = 4 and five entries, the error names "entrada 5".
        if (i >= static_cast<qsizetype>(N))
            return entryError(key, index, QStringLiteral("a unidade tem só %1 posições").arg(N));
        if (!array.at(i).isString())
            return entryError(key, index, QStringLiteral("deve ser um texto"));
        into[static_cast<std::size_t>(i)] = array.at(i).toString().toStdString();
    }
    return {};
}

// Reports the first i for which repeatedFrom gives an index j, naming i + 1 and j + 1 as entry
// numbers.
QString checkDuplicates(const QString &key, std::span<const std::string> entries)
{
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (const auto j = config::repeatedFrom(entries, i))
            return entryError(key, static_cast<int>(i),
                              QStringLiteral("%1 já está na entrada %2 (a unidade recusa o "
                                             "mesmo campo em duas posições)")
                                  .arg(inQuotes(entries[i]))
                                  .arg(*j + 1));
    return {};
}

// Without a model the texts must at least belong to some model's lists.
QString checkTextsExist(const QString &key, Size size, std::span<const std::string> entries)
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string &text = entries[i];
        // A text passes when either the OBD model's list or the list fetched for "" offers it at
        // this size.
        if (!offers(std::string(catalog::ObdModel), size, text) && !offers("", size, text))
            return entryError(
                key, static_cast<int>(i),
                QStringLiteral("%1 não é um campo de nenhum modelo").arg(inQuotes(text)));
    }
    return {};
}

// Empty entries are skipped. Each other entry goes through hex, reserved-code, catalogue and
// repeat checks in that order, and it is upper-cased in place, so the caller's Profile keeps the
// normalised form. Entries before i are already upper-cased when entry i is compared for repeats.
QString checkPids(std::array<std::string, PidSlots> &pids)
{
    const auto &catalogue = catalog::pidCatalogue();
    for (std::size_t i = 0; i < pids.size(); ++i) {
        std::string &pid = pids[i];
        if (pid.empty())
            continue;
        const QString text = QString::fromStdString(pid);
        const int index = static_cast<int>(i);
        // size() counts UTF-16 units, so exactly two characters are needed before isHex is asked.
        if (text.size() != 2 || !quorvel::text::isHex(text.toStdString()))
            return entryError(KeyPids, index,
                              QStringLiteral("%1 não é um código hexadecimal de dois dígitos")
                                  .arg(inQuotes(pid)));
        // Upper-casing comes before the reserved-code and catalogue tests, so "0c" is compared as
        // "0C".
        pid = text.toUpper().toStdString();
        // These only tell which PIDs the vehicle supports; the window never offers them.
        if (pid == "00" || pid == "20" || pid == "40")
            return entryError(KeyPids, index,
                              QStringLiteral("o PID %1 só informa os PIDs suportados e não pode "
                                             "ser escolhido")
                                  .arg(inQuotes(pid)));
        const bool known = std::any_of(catalogue.begin(), catalogue.end(), [&](const auto &entry) {
            // Only the catalogue entry's first two characters are compared with the two-character
            // pid. For example, "0C" matches any entry that begins "0C".
            return entry.compare(0, 2, pid) == 0;
        });
        if (!known)
            return entryError(KeyPids, index,
                              QStringLiteral("o PID %1 não está no catálogo").arg(inQuotes(pid)));
        if (const auto j = config::repeatedFrom(pids, i))
            return entryError(KeyPids, index,
                              QStringLiteral("o PID %1 já está na entrada %2 (a unidade recusa "
                                             "o mesmo PID duas vezes)")
                                  .arg(inQuotes(pid))
                                  .arg(*j + 1));
    }
    return {};
}

// Requires exactly six hex digits and upper-cases them in place. Then bit 0 must be set: "00000a"
// becomes "00000A", value 10, bit 0 clear, refused; "000003" passes.
QString checkReportMap(std::string &map)
{
    const QString text = QString::fromStdString(map);
    if (text.size() != 6 || !quorvel::text::isHex(text.toStdString()))
        return keyError(KeyReportMap,
                        QStringLiteral("%1 não tem seis dígitos hexadecimais").arg(inQuotes(map)));
    map = text.toUpper().toStdString();
    // Every status report is read by its first value being the map itself.
    if ((text.toUInt(nullptr, 16) & 1u) == 0)
        return keyError(KeyReportMap,
                        QStringLiteral("%1 não inclui o bit 0 (REPORT_MAP), sem o qual os "
                                       "relatórios da unidade não podem ser lidos")
                            .arg(inQuotes(map)));
    return {};
}

QString parseObject(const QJsonObject &object, Profile &p)
{
    // Unknown keys are refused before any value is read, so a misspelt key is named rather than
    // its absence.
    static const QStringList known{KeyModel, KeyReportMap, KeySmall, KeyMedium, KeyLarge, KeyPids};
    for (const QString &key : object.keys())
        if (!known.contains(key))
            return QStringLiteral("chave \"%1\" desconhecida").arg(safefile::echoed(key));

    if (const auto it = object.constFind(KeyModel); it != object.constEnd()) {
        // An empty model is refused so that "" in Profile keeps meaning the profile names none.
        if (!it->isString() || it->toString().isEmpty())
            return keyError(KeyModel, QStringLiteral("deve ser o texto do modelo"));
        p.model = it->toString().toStdString();
    }

    const auto map = object.constFind(KeyReportMap);
    // Profile has a default map, but a file must spell the map out.
    if (map == object.constEnd())
        return keyError(KeyReportMap, QStringLiteral("ausente"));
    if (!map->isString())
        return keyError(KeyReportMap, QStringLiteral("deve ser um texto de seis dígitos "
                                                     "hexadecimais"));
    p.reportMap = map->toString().toStdString();
    if (QString e = checkReportMap(p.reportMap); !e.isEmpty())
        return e;

    // All four readTexts calls run while the list is built, before any result is looked at. The
    // first non-empty message in small, medium, large, pids order is returned.
    for (const QString &e :
         {readTexts(object, KeySmall, p.small), readTexts(object, KeyMedium, p.medium),
          readTexts(object, KeyLarge, p.large), readTexts(object, KeyPids, p.pids)})
        if (!e.isEmpty())
            return e;

    // For each size, membership comes before repeats, small before medium before large, and all
    // three before the PIDs.
    const SlotKey sizes[] = {
        {KeySmall, Size::Small}, {KeyMedium, Size::Medium}, {KeyLarge, Size::Large}};
    const std::span<const std::string> entries[] = {entriesOf(p.small), entriesOf(p.medium),
                                                    entriesOf(p.large)};
    for (int s = 0; s < 3; ++s) {
        if (QString e = checkTextsExist(sizes[s].key, sizes[s].size, entries[s]); !e.isEmpty())
            return e;
        if (QString e = checkDuplicates(sizes[s].key, entries[s]); !e.isEmpty())
            return e;
    }
    if (QString e = checkPids(p.pids); !e.isEmpty())
        return e;

    // With a model named, its own lists are checked as well; the model-mismatch branch there
    // cannot fire, because the two names are the same.
    if (!p.model.empty())
        return checkAgainstModel(p, p.model);
    return {};
}

// For example, the string a"b becomes ["a\"b"], and stripping the brackets leaves "a\"b".
QByteArray jsonText(const QJsonValue &value)
{
    // A compact array of one value gives its exact JSON spelling.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// All N entries are written, "" included, so a saved list always has as many entries as the unit
// has slots, which readTexts accepts.
template <std::size_t N> QByteArray jsonList(const std::array<std::string, N> &texts)
{
    QByteArray out = "[";
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0)
            out += ", ";
        out += jsonText(QString::fromStdString(texts[i]));
    }
    return out + "]";
}

// One JSON string token, quotes included, as the text it stands for.
QString decodedString(const QByteArray &token)
{
    // The token comes from text that already parsed, so wrapping it in brackets gives a valid
    // one-element array.
    return QJsonDocument::fromJson("[" + token + "]").array().at(0).toString();
}

// The first key that one object of the text holds twice. QJsonDocument keeps the last of them, so
// a profile that says one thing twice would be taken at its second word without a warning. Runs on
// text that QJsonDocument has parsed, so a scan of strings and brackets is enough; it stays within
// the text whatever the text is.
std::optional<QString> repeatedKey(const QByteArray &json)
{
    // One entry per open bracket: the keys seen in an object, nothing for an array.
    std::vector<std::optional<QSet<QString>>> open;
    const qsizetype size = json.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char c = json.at(i);
        if (c == '{') {
            open.emplace_back(QSet<QString>());
        } else if (c == '[') {
            open.emplace_back(std::nullopt);
        } else if (c == '}' || c == ']') {
            // The emptiness guard keeps a stray closer from popping an empty stack.
            if (!open.empty())
                open.pop_back();
        } else if (c == '"') {
            const qsizetype start = i;
            // A backslash skips the next byte, so \" does not end the string; brackets inside
            // strings are consumed here and never reach the stack.
            for (++i; i < size && json.at(i) != '"'; ++i)
                if (json.at(i) == '\\')
                    ++i;
            qsizetype next = i + 1;
            // A string counts as a key only when the next non-blank byte is ':', so strings in
            // arrays and string values are never collected.
            while (next < size && (json.at(next) == ' ' || json.at(next) == '\t' ||
                                   json.at(next) == '\n' || json.at(next) == '\r'))
                ++next;
            if (next >= size || json.at(next) != ':' || open.empty() || !open.back())
                continue;
            const QString key = decodedString(json.mid(start, i - start + 1));
            if (open.back()->contains(key))
                return key;
            open.back()->insert(key);
        }
    }
    return std::nullopt;
}

} // namespace

ProfileResult parseProfile(const QByteArray &file)
{
    ProfileResult result;
    // Editors on Windows (Notepad among them) begin a UTF-8 file with a byte-order mark: it is
    // taken as what it is and skipped. A profile saved as UTF-16 is said to be one, not
    // reported as JSON broken at its first byte.
    QByteArray json = file;
    // The mark is removed before the size check and the parse, so parse error offsets count from
    // the byte after it.
    if (json.startsWith("\xEF\xBB\xBF"))
        json.remove(0, 3);
    else if (json.startsWith("\xFF\xFE") || json.startsWith("\xFE\xFF")) {
        result.error =
            QStringLiteral("o perfil está gravado em UTF-16; grave-o de novo como UTF-8");
        return result;
    }
    // Applies the loadProfile limit to bytes handed over directly, after any byte-order mark is
    // gone.
    if (json.size() > MaxProfileBytes) {
        result.error = QStringLiteral("o perfil tem %1 bytes; o limite é %2")
                           .arg(json.size())
                           .arg(MaxProfileBytes);
        return result;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.error = QStringLiteral("JSON inválido na posição %1: %2")
                           .arg(parseError.offset)
                           .arg(parseError.errorString());
        return result;
    }
    if (!doc.isObject()) {
        result.error = QStringLiteral("o perfil deve ser um objeto JSON");
        return result;
    }
    // Scans the very bytes that parsed, which is the condition the scan relies on.
    if (const auto key = repeatedKey(json)) {
        result.error = QStringLiteral("chave \"%1\" repetida (cada chave vale uma vez só)")
                           .arg(safefile::echoed(*key));
        return result;
    }
    // An empty error makes ok() true. On failure, profile may hold part of what was read.
    result.error = parseObject(doc.object(), result.profile);
    return result;
}

ProfileResult loadProfile(const QString &path)
{
    QByteArray json;
    // A refused or failed read gives a default Profile with readBounded's reason.
    if (QString why = safefile::readBounded(path, MaxProfileBytes, json); !why.isEmpty()) {
        ProfileResult result;
        result.error = why;
        return result;
    }
    return parseProfile(json);
}

// Checks in this order: the model name, then each size's texts against the model's lists and for
// repeats, then PIDs. A PID's value is not looked at here, only whether one is given.
QString checkAgainstModel(const Profile &p, const std::string &model)
{
    if (!p.model.empty() && p.model != model)
        return keyError(KeyModel, QStringLiteral("o perfil é do modelo %1 e a unidade é %2")
                                      .arg(inQuotes(p.model), inQuotes(model)));
    const SlotKey sizes[] = {
        {KeySmall, Size::Small}, {KeyMedium, Size::Medium}, {KeyLarge, Size::Large}};
    const std::span<const std::string> entries[] = {entriesOf(p.small), entriesOf(p.medium),
                                                    entriesOf(p.large)};
    for (int s = 0; s < 3; ++s) {
        for (std::size_t i = 0; i < entries[s].size(); ++i)
            if (!offers(model, sizes[s].size, entries[s][i]))
                return entryError(sizes[s].key, static_cast<int>(i),
                                  QStringLiteral("%1 não é um campo do modelo %2")
                                      .arg(inQuotes(entries[s][i]), inQuotes(model)));
        if (QString e = checkDuplicates(sizes[s].key, entries[s]); !e.isEmpty())
            return e;
    }
    if (!catalog::isObdModel(model)) {
        // For a model without OBD, the first non-empty PID entry is the one named.
        for (std::size_t i = 0; i < p.pids.size(); ++i)
            if (!p.pids[i].empty())
                return entryError(KeyPids, static_cast<int>(i),
                                  QStringLiteral("o modelo %1 não tem OBD").arg(inQuotes(model)));
    }
    return {};
}

// Built by hand so keys come out in this fixed order. The "model" line is left out when the model
// is empty, and the "large" line has no trailing comma because the optional "pids" line brings its
// own.
QByteArray toJson(const Profile &p)
{
    QByteArray out = "{\n";
    if (!p.model.empty())
        out += "  \"model\": " + jsonText(QString::fromStdString(p.model)) + ",\n";
    out += "  \"report_map\": " + jsonText(QString::fromStdString(p.reportMap)) + ",\n";
    out += "  \"small\": " + jsonList(p.small) + ",\n";
    out += "  \"medium\": " + jsonList(p.medium) + ",\n";
    out += "  \"large\": " + jsonList(p.large);
    const bool anyPid =
        std::any_of(p.pids.begin(), p.pids.end(), [](const auto &pid) { return !pid.empty(); });
    // PIDs are also written for a model without OBD when any entry is set, so they are not
    // silently dropped.
    if (catalog::isObdModel(p.model) || anyPid)
        out += ",\n  \"pids\": " + jsonList(p.pids);
    return out + "\n}\n";
}

QString saveProfile(const Profile &profile, const QString &path)
{
    // jsonText escapes newlines inside strings, so each "\n" here is a line end that toJson wrote
    // itself.
    QByteArray text = toJson(profile);
#ifdef Q_OS_WIN
    // CR LF on Windows, where a technician may open the profile in any editor.
    text.replace("\n", "\r\n");
#endif
    // Returns replaceWith's reason, or "" when the file was written.
    return safefile::replaceWith(path, text);
}

} // namespace quorvel::profile
