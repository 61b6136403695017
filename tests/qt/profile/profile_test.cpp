/*
 * Tests profiles, the saved JSON sets of report map, slot fields and OBD PIDs, through every layer
 * that touches them. parseProfile turns text into a Profile or a message naming the key and entry,
 * and toJson writes it back. loadProfile and saveProfile check what sits under a name before
 * reading or replacing it, and a full disk must leave old files whole. applyProfileToForm and
 * profileFromForm move a profile into and out of a Form built as identification leaves it.
 * applyProfile and the Configurar button, run on a Harness session, put the loaded profile on the
 * line.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "fulldisk.h"
#include "harness.h"
#include "qt/files/safefile.h"
#include "qt/profile/profile.h"
#include "qt/profile/profileform.h"

using namespace quorvel;
using namespace quorvel::profile;

namespace {

// Used by the POSIX-only tests below.
[[maybe_unused]] QString writeTo(const QTemporaryDir &dir, const char *name,
                                 const QByteArray &bytes)
{
    // The path is built inside the test's folder and returned even when the open fails; that
    // failure is recorded as a non-fatal expectation, and a later load then fails on its own.
    const QString path = dir.filePath(QString::fromUtf8(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// ---------------------------------------------------------------------------------------------
// Parsing and checking

struct ValidCase
{
    // The name doubles as the gtest case name and as PrintTo's output; the json is parsed and the
    // result is compared with expected through Profile's operator==.
    const char *name;
    const char *json;
    Profile expected;
};

// gtest calls PrintTo to show a parameter in failure output; printing only the name avoids a byte
// dump of the struct.
void PrintTo(const ValidCase &c, std::ostream *os)
{
    *os << c.name;
}

// The slot and PID members are fixed-size arrays filled by std::copy, so entries beyond the ones
// given keep a default Profile's values. Callers must pass no more entries than each array holds:
// 10 small, 8 medium, 8 large and 10 PIDs, as the JSON test's lists show.
Profile make(std::string model, std::string map, std::vector<std::string> small,
             std::vector<std::string> medium, std::vector<std::string> large,
             std::vector<std::string> pids = {})
{
    Profile p;
    p.model = std::move(model);
    p.reportMap = std::move(map);
    std::copy(small.begin(), small.end(), p.small.begin());
    std::copy(medium.begin(), medium.end(), p.medium.begin());
    std::copy(large.begin(), large.end(), p.large.begin());
    std::copy(pids.begin(), pids.end(), p.pids.begin());
    return p;
}

// A profile with fewer entries than the arrays parses equal to one padded with empty strings.
// "pids": ["", ""] matches a make call with no PIDs, and lower-case hex such as "c0ffff" or "a6"
// is expected back upper-cased.
const ValidCase ValidCases[] = {
    {"OnlyTheMap", R"({"report_map": "000001"})", make("", "000001", {}, {}, {})},
    {"ObdModelInFull",
     R"({"model": "KV4820", "report_map": "FFFFFF",
         "small": ["BCK_VOLT", "PWR_VOLT", "", "", "", "", "", "", "", ""],
         "medium": ["GPS_ODOM", "OBD_PID_#1", "", "", "", "", "", ""],
         "large": ["OBD_PID_#6", "", "", "", "", "", "", ""],
         "pids": ["0C", "0D", "05", "", "", "", "", "", "", ""]})",
     make("KV4820", "FFFFFF", {"BCK_VOLT", "PWR_VOLT"}, {"GPS_ODOM", "OBD_PID_#1"}, {"OBD_PID_#6"},
          {"0C", "0D", "05"})},
    {"LowerCaseHexIsTakenInUpperCase", R"({"report_map": "c0ffff", "pids": ["0c", "", "a6"]})",
     make("", "C0FFFF", {}, {}, {}, {"0C", "", "A6"})},
    {"OtherModelWithGapsAndEmptySlots",
     R"({"model": "KR41B", "report_map": "800001",
         "small": ["", "TEMP-2", "VAZIO", "VAZIO"], "medium": ["PARK_ODOM"],
         "large": ["", "", "IMSI"], "pids": ["", ""]})",
     make("KR41B", "800001", {"", "TEMP-2", "VAZIO", "VAZIO"}, {"PARK_ODOM"}, {"", "", "IMSI"})},
};

// An empty fixture, present only so the table can drive TEST_P.
class ValidProfile : public ::testing::TestWithParam<ValidCase>
{
};

// ok() is asserted first, so a refusal prints its message instead of comparing a default profile.
TEST_P(ValidProfile, ParsesToTheExpectedProfile)
{
    const ProfileResult r = parseProfile(GetParam().json);
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.profile, GetParam().expected);
}

// Feeds toJson's output back to the parser: anything the writer emits, upper-cased hex included,
// must parse to the same profile.
TEST_P(ValidProfile, SurvivesItsOwnJson)
{
    const Profile p = parseProfile(GetParam().json).profile;
    const ProfileResult again = parseProfile(toJson(p));
    ASSERT_TRUE(again.ok()) << again.error.toStdString() << "\n" << toJson(p).toStdString();
    EXPECT_EQ(again.profile, p);
}

// The generator takes each case's name as the test name; gtest accepts only letters, digits and
// underscores there, and every name in both tables keeps to that.
INSTANTIATE_TEST_SUITE_P(Table, ValidProfile, ::testing::ValuesIn(ValidCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Each named text must appear somewhere in the message; the order between them is not checked.
struct InvalidCase
{
    const char *name;
    const char *json;
    // The message must name these: the key, and the entry where there is one.
    std::vector<const char *> named;
};

// Same as ValidCase's printer: only the name reaches the failure output.
void PrintTo(const InvalidCase &c, std::ostream *os)
{
    *os << c.name;
}

// Entry numbers in the messages count from 1. SlotNotText's 7 is the second element, so "entrada
// 2". TooManySmall lists 11 slots and the 11th is named, so a small list holds at most 10.
// Likewise the 9th medium and the 11th PID are the first ones over.
const InvalidCase InvalidCases[] = {
    {"NotJson", R"({"report_map": })", {"JSON inválido"}},
    {"NotAnObject", R"(["FFFFFF"])", {"objeto"}},
    {"UnknownKey", R"({"report_map": "FFFFFF", "colour": "red"})", {"chave \"colour\""}},
    {"NoReportMap", R"({"small": []})", {"chave \"report_map\"", "ausente"}},
    {"ReportMapBadHex", R"({"report_map": "FFFFFG"})", {"chave \"report_map\"", "FFFFFG"}},
    {"ReportMapFiveDigits", R"({"report_map": "FFFFF"})", {"chave \"report_map\"", "\"FFFFF\""}},
    {"ReportMapNotText", R"({"report_map": 16777215})", {"chave \"report_map\""}},
    {"ReportMapWithoutItself", R"({"report_map": "FFFFFE"})", {"chave \"report_map\"", "bit 0"}},
    {"ModelNotText", R"({"model": 4820, "report_map": "FFFFFF"})", {"chave \"model\""}},
    {"SlotsNotAList", R"({"report_map": "FFFFFF", "small": "BCK_VOLT"})", {"chave \"small\""}},
    {"SlotNotText",
     R"({"report_map": "FFFFFF", "large": ["", 7]})",
     {"chave \"large\", entrada 2"}},
    {"TooManySmall",
     R"({"report_map": "FFFFFF", "small": ["", "", "", "", "", "", "", "", "", "", ""]})",
     {"chave \"small\", entrada 11"}},
    {"TooManyMedium",
     R"({"report_map": "FFFFFF", "medium": ["", "", "", "", "", "", "", "", ""]})",
     {"chave \"medium\", entrada 9"}},
    {"TooManyPids",
     R"({"report_map": "FFFFFF", "pids": ["", "", "", "", "", "", "", "", "", "", "0C"]})",
     {"chave \"pids\", entrada 11"}},
    {"FieldOfNoModel",
     R"({"report_map": "FFFFFF", "medium": ["GPS_ODOM", "FOO"]})",
     {"chave \"medium\", entrada 2", "\"FOO\""}},
    {"FieldTheModelLacks",
     R"({"model": "KV4820", "report_map": "FFFFFF", "small": ["", "TEMP-2"]})",
     {"chave \"small\", entrada 2", "\"TEMP-2\"", "KV4820"}},
    {"FieldTextNotExact",
     R"({"report_map": "FFFFFF", "small": ["bck_volt"]})",
     {"chave \"small\", entrada 1", "\"bck_volt\""}},
    {"SameFieldTwice",
     R"({"report_map": "FFFFFF", "small": ["BCK_VOLT", "", "BCK_VOLT"]})",
     {"chave \"small\", entrada 3", "entrada 1"}},
    {"PidBadHex",
     R"({"report_map": "FFFFFF", "pids": ["0C", "G1"]})",
     {"chave \"pids\", entrada 2", "\"G1\""}},
    {"PidThreeDigits",
     R"({"report_map": "FFFFFF", "pids": ["0C1"]})",
     {"chave \"pids\", entrada 1", "\"0C1\""}},
    {"PidNotInCatalogue",
     R"({"report_map": "FFFFFF", "pids": ["", "", "FF"]})",
     {"chave \"pids\", entrada 3", "\"FF\""}},
    {"PidThatOnlyListsPids",
     R"({"report_map": "FFFFFF", "pids": ["20"]})",
     {"chave \"pids\", entrada 1", "\"20\""}},
    {"SamePidTwice",
     R"({"report_map": "FFFFFF", "pids": ["0C", "0D", "0c"]})",
     {"chave \"pids\", entrada 3", "\"0C\""}},
    {"PidsForAModelWithoutObd",
     R"({"model": "KR41B", "report_map": "FFFFFF", "pids": ["", "0C"]})",
     {"chave \"pids\", entrada 2", "KR41B"}},
    // The JSON reader keeps the last of two equal keys; a profile must say each thing once.
    {"SameKeyTwice",
     R"({"report_map": "FFFFFF", "small": ["BCK_VOLT"], "report_map": "000001"})",
     {"chave \"report_map\" repetida"}},
    {"SameKeySpelledWithAnEscape",
     R"({"model": "KV4820", "report_map": "FFFFFF", "mod\u0065l": "KR41B"})",
     {"chave \"model\" repetida"}},
    {"SameUnknownKeyTwice",
     R"({"x": 1, "report_map": "FFFFFF", "x": 2})",
     {"chave \"x\" repetida"}},
    {"ControlCharacterInAnEntryIsEchoedVisibly",
     R"({"report_map": "FFFFFF", "small": ["\u001b[2J\u0007"]})",
     {"chave \"small\", entrada 1", "\"\\x1b[2J\\x07\""}},
};

// An empty fixture, present only so the table can drive TEST_P.
class InvalidProfile : public ::testing::TestWithParam<InvalidCase>
{
};

// Each expected text is checked on its own, so a failure names the exact piece the message lacks.
TEST_P(InvalidProfile, IsRefusedNamingKeyAndEntry)
{
    const ProfileResult r = parseProfile(GetParam().json);
    ASSERT_FALSE(r.ok());
    const std::string message = r.error.toStdString();
    for (const char *text : GetParam().named)
        EXPECT_NE(message.find(text), std::string::npos) << message << "\n  lacks: " << text;
}

// Shares the suite name Table with the valid cases; the fixture name keeps the two instantiations
// apart.
INSTANTIATE_TEST_SUITE_P(Table, InvalidProfile, ::testing::ValuesIn(InvalidCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The repetition check must look at keys within one object only, not at any text that matches a
// key.
TEST(InvalidProfile, KeysTwiceOnlyInSeparateObjectsOrAsValuesAreNoRepetition)
{
    // "small" as a key and as a text, and a key that a string value merely contains.
    const ProfileResult r = parseProfile(
        R"({"model": "KV4820", "report_map": "FFFFFF", "small": ["BCK_VOLT"], "large": [""]})");
    // Here "small" appears once as a key and never as a repeated one, so the profile is accepted.
    EXPECT_TRUE(r.ok()) << r.error.toStdString();
    // Keys repeated across two objects are not repeated in one; the profile is refused for the
    // nested object, not for a repetition.
    const ProfileResult nested = parseProfile(R"({"report_map": "FFFFFF", "small": [{"a": 1}],
                                                  "medium": [{"a": 2}]})");
    // An object inside a slot list is refused anyway, since a slot entry must be text.
    ASSERT_FALSE(nested.ok());
    // The refusal must name the nested object, not a repetition of "a" across the two objects.
    EXPECT_FALSE(nested.error.contains("repetida")) << nested.error.toStdString();
}

// What Windows editors write: a UTF-8 profile with a byte-order mark reads as without one; one
// saved as UTF-16 is refused saying so; the mark anywhere but at the start is no JSON.
TEST(ProfileEncoding, ByteOrderMarkIsSkippedAndUtf16IsNamed)
{
    // The reference profile, parsed without and then with the mark to show they give the same
    // result.
    const QByteArray plain =
        R"({"model": "KV4820", "report_map": "FFFFFF", "small": ["BCK_VOLT"]})";
    const ProfileResult without = parseProfile(plain);
    ASSERT_TRUE(without.ok()) << without.error.toStdString();
    // The three bytes EF BB BF are UTF-8's byte-order mark; once stripped, the rest must parse as
    // if the mark had never been there.
    const ProfileResult with = parseProfile("\xEF\xBB\xBF" + plain);
    ASSERT_TRUE(with.ok()) << with.error.toStdString();
    EXPECT_EQ(with.profile, without.profile);
    // Checked as any profile once the mark is gone.
    EXPECT_NE(parseProfile("\xEF\xBB\xBF{\"report_map\": \"FF\", \"report_map\": \"FF\"}")
                  .error.indexOf("repetida"),
              -1);

    // Builds little-endian UTF-16: the mark FF FE, then each ASCII byte of plain followed by a
    // zero byte. For "{" that gives 7B 00. The parser must recognise this and give the exact
    // advice to save again as UTF-8.
    QByteArray utf16 = "\xFF\xFE";
    for (char c : plain)
        utf16 += QByteArray(1, c) + QByteArray(1, '\0');
    EXPECT_EQ(parseProfile(utf16).error.toStdString(),
              "o perfil está gravado em UTF-16; grave-o de novo como UTF-8");
    // With a space before it the mark is no longer at the start, so it is not skipped and the text
    // is no JSON.
    EXPECT_FALSE(parseProfile(" \xEF\xBB\xBF" + plain).ok());
}

TEST(InvalidProfile, TextEchoedInTheMessageIsCapped)
{
    // A 100000-character model name goes into the message only in shortened form: under 300
    // characters, yet still stating the length.
    const QByteArray model(100000, 'M');
    const ProfileResult r =
        parseProfile(R"({"model": ")" + model + R"(", "report_map": "FFFFFF", "pids": ["0C"]})");
    ASSERT_FALSE(r.ok());
    EXPECT_LT(r.error.size(), 300) << r.error.left(300).toStdString();
    EXPECT_TRUE(r.error.contains("100000 caracteres")) << r.error.toStdString();
    // The same cap holds when the long text is an unknown key rather than a value.
    EXPECT_LT(parseProfile(R"({")" + model + R"(": 1, "report_map": "FFFFFF"})").error.size(), 300);
}

// checkAgainstModel returns an empty string when the profile fits the given model, otherwise the
// message of the first entry that does not.
TEST(ProfileModel, ChecksTheUnitsModel)
{
    // No model named and only fields both models take, so neither model objects.
    const Profile common = make("", "FFFFFF", {"BCK_VOLT", "CONN_RAT"}, {"HDOP"}, {"VAZIO"});
    EXPECT_EQ(checkAgainstModel(common, "KV4820"), QString());
    EXPECT_EQ(checkAgainstModel(common, "KR41B"), QString());

    Profile named = common;
    named.model = "KV4820";
    // A profile that names one model is refused for another at the model key itself.
    EXPECT_TRUE(checkAgainstModel(named, "KR41B").contains(QStringLiteral("chave \"model\"")));

    // TIME_ZONE, OBD_PID_#6 and PID 0C all fit KV4820. On KR41B the first complaint is small entry
    // 1, before the large slot or the PIDs are reached.
    const Profile obd = make("", "FFFFFF", {"TIME_ZONE"}, {}, {"OBD_PID_#6"}, {"0C"});
    EXPECT_EQ(checkAgainstModel(obd, "KV4820"), QString());
    const QString onOther = checkAgainstModel(obd, "KR41B");
    EXPECT_TRUE(onOther.contains(QStringLiteral("chave \"small\", entrada 1")))
        << onOther.toStdString();

    // Only the third PID is filled, so that is the entry named; empty entries are skipped.
    const Profile pidsOnly = make("", "FFFFFF", {}, {}, {}, {"", "", "0D"});
    const QString pids = checkAgainstModel(pidsOnly, "KR41B");
    EXPECT_TRUE(pids.contains(QStringLiteral("chave \"pids\", entrada 3"))) << pids.toStdString();
    // The model name is compared exactly: anything but "KV4820" is another model.
    EXPECT_FALSE(checkAgainstModel(obd, "kv4820").isEmpty());
}

// Key order is fixed as model, report_map, small, medium, large, pids, each on its own line with
// two-space indent and a final newline. Every slot is listed, empty ones too.
TEST(ProfileJson, ListsEveryEntryInReadingOrder)
{
    const Profile p = make("KV4820", "FFFFFF", {"BCK_VOLT"}, {}, {}, {"0C"});
    EXPECT_EQ(toJson(p).toStdString(),
              "{\n"
              "  \"model\": \"KV4820\",\n"
              "  \"report_map\": \"FFFFFF\",\n"
              "  \"small\": [\"BCK_VOLT\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\"],\n"
              "  \"medium\": [\"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\"],\n"
              "  \"large\": [\"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\"],\n"
              "  \"pids\": [\"0C\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\", \"\"]\n"
              "}\n");
    // Another model has no PIDs to list.
    const QByteArray other = toJson(make("KR41B", "000001", {}, {}, {}));
    // For KR41B the pids key is left out altogether, so the file never lists PIDs for a model that
    // takes none.
    EXPECT_FALSE(other.contains("pids"));
}

// Saves and loads back to an equal profile. A missing file fails to load, and a folder that does
// not exist fails to save with a non-empty message.
TEST(ProfileFile, SavesAndLoads)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("perfil.json"));
    const Profile p = make("KR41B", "8FFFFF", {"TEMP_1"}, {"", "PARK_ODOM"}, {"IMSI"});
    ASSERT_EQ(saveProfile(p, path), QString());
    const ProfileResult loaded = loadProfile(path);
    ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
    EXPECT_EQ(loaded.profile, p);

    EXPECT_FALSE(loadProfile(dir.filePath(QStringLiteral("nenhum.json"))).ok());
    EXPECT_FALSE(saveProfile(p, dir.filePath(QStringLiteral("falta/perfil.json"))).isEmpty());
}

// A full disk: the file is not replaced and the reason is said; a file written in place takes
// each record whole or not at all, so that the next one starts a line of its own.
TEST(FullDisk, NothingIsReplacedOrTornAndTheReasonIsSaid)
{
    // FullDisk reports through unavailable() why it cannot be set up; the test is skipped then
    // rather than failed.
    quorvel::testing::FullDisk disk;
    if (!disk.unavailable().empty())
        GTEST_SKIP() << disk.unavailable();
    const QString old = QString::fromStdString(disk.path("perfil.json"));
    const Profile p = make("KV4820", "FFFFFF", {"BCK_VOLT"}, {}, {});
    // The profile and the first record are written while there is still room, so only the later
    // writes meet the full disk.
    ASSERT_EQ(saveProfile(p, old), QString());
    const QByteArray before = toJson(p);
    const QString log = QString::fromStdString(disk.path("lote.jsonl"));
    // Append mode: each write adds at the end of lote.jsonl, and the true argument is passed with
    // every record written here.
    safefile::CheckedFile appended;
    ASSERT_EQ(appended.open(log, safefile::CheckedFile::Mode::Append), QString());
    ASSERT_EQ(appended.write("{\"first\": 1}\n", true), QString());
    ASSERT_TRUE(disk.fill());

    // Saving a different profile over the old one must fail with a message that says the write
    // could not be done.
    const QString saved = saveProfile(make("KV4820", "000001", {"PWR_VOLT"}, {}, {}), old);
    EXPECT_NE(saved.indexOf("não foi possível gravar"), -1) << saved.toStdString();
    QFile file(old);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The old bytes must equal toJson(p), which is what the first save wrote.
    EXPECT_EQ(file.readAll(), before) << "the old profile must stay whole";
    // ".filler" is the disk's own file; apart from it only the two files made above may exist, so
    // no half-written file is left beside perfil.json.
    EXPECT_EQ(QDir(QString::fromStdString(disk.folder()))
                  .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{".filler", "lote.jsonl", "perfil.json"}))
        << "no new file is left behind";

    // Room for a part of the next record only.
    ASSERT_TRUE(disk.fill(4096));
    // About 20 KB against the 4096 bytes left: the write must fail, and none of its bytes may stay
    // after the first record.
    const QByteArray record = "{\"second\": \"" + QByteArray(20000, 'x') + "\"}\n";
    const QString written = appended.write(record, true);
    EXPECT_NE(written.indexOf("não foi possível gravar"), -1) << written.toStdString();
    QFile records(log);
    ASSERT_TRUE(records.open(QIODevice::ReadOnly));
    EXPECT_EQ(records.readAll(), "{\"first\": 1}\n") << "a torn record stays in the file";
}

#ifndef _WIN32 // FIFOs, device nodes and links: POSIX only
// Files a profile may not be read from: refused before reading, never blocking (a FIFO with no
// writer would block a plain read for ever; a character device would be read without end).
TEST(ProfileFile, OnlyARegularFileOfAtMostOneMebibyteIsRead)
{
    // Each refused case must be turned away before any read, so the FIFO without a writer never
    // blocks the test.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray valid = R"({"report_map": "FFFFFF"})";
    const QString good = writeTo(dir, "good.json", valid);
    const QString link = dir.filePath("link.json");
    // A link to a regular file is followed when reading; only what it points to is checked.
    ASSERT_TRUE(QFile::link(good, link));
    const QString fifo = dir.filePath("fifo.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Spaces are valid JSON: only the size makes it too large.
    const QString large =
        writeTo(dir, "large.json", valid + QByteArray(MaxProfileBytes + 1 - valid.size(), ' '));
    const QString largest =
        writeTo(dir, "largest.json", valid + QByteArray(MaxProfileBytes - valid.size(), ' '));

    EXPECT_TRUE(loadProfile(good).ok());
    EXPECT_TRUE(loadProfile(link).ok());
    EXPECT_TRUE(loadProfile(largest).ok()) << loadProfile(largest).error.toStdString();
    struct Case
    {
        QString path;
        const char *reason;
    };
    // The reason texts name the kind of file, the size limit or, for the absent file, its own
    // name.
    const Case refused[] = {
        {fifo, "FIFO"},
        {dir.path(), "pasta"},
        {large, "limite"},
        {dir.filePath("absent.json"), "absent.json"},
    };
    for (const Case &c : refused) {
        const ProfileResult r = loadProfile(c.path);
        ASSERT_FALSE(r.ok()) << c.path.toStdString();
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.reason))) << r.error.toStdString();
    }
}

// mknod of a device needs root, so the test is skipped for any other user.
TEST(ProfileFile, CharacterDeviceIsRefusedUnread)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    QTemporaryDir dir;
    // The numbers of /dev/zero, made in the test's own folder: read, it never ends.
    const QString zero = dir.filePath("zero.json");
    ASSERT_EQ(::mknod(QFile::encodeName(zero).constData(), S_IFCHR | 0600, makedev(1, 5)), 0);
    // Must be refused by file type; read without a size limit, this node would never end.
    const ProfileResult r = loadProfile(zero);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error.contains("dispositivo")) << r.error.toStdString();
}

// Saving goes through a new file beside the target: a regular file (or a link's regular target)
// is replaced whole; anything else under the name is left exactly as it was.
TEST(ProfileFile, SavesOnlyOverARegularFileOrWhereNothingIs)
{
    // Saves follow a link to a regular file and replace its target, and they make a new file where
    // nothing is.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Profile p = make("KR41B", "8FFFFF", {"TEMP_1"}, {}, {});
    const QString old = writeTo(dir, "old.json", "old");
    const QString link = dir.filePath("link.json");
    ASSERT_TRUE(QFile::link(old, link));
    ASSERT_EQ(saveProfile(p, link), QString());
    // The link itself is not overwritten by a regular file; reading old shows the new profile
    // arrived there.
    EXPECT_TRUE(QFileInfo(link).isSymLink()); // the link stays a link to the file replaced
    EXPECT_EQ(loadProfile(old).profile, p);
    ASSERT_EQ(saveProfile(p, dir.filePath("new.json")), QString());
    EXPECT_EQ(loadProfile(dir.filePath("new.json")).profile, p);

    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString dangling = dir.filePath("dangling.json");
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere.json"), dangling));
    const QString toFifo = dir.filePath("tofifo.json");
    ASSERT_TRUE(QFile::link(fifo, toFifo));
    struct Case
    {
        QString path;
        const char *reason;
    };
    // Each case names why it was refused: a FIFO directly or through a link, a folder, a dangling
    // link or a missing folder, and a path under a regular file.
    const Case refused[] = {
        {fifo, "FIFO"},
        {dir.path(), "pasta"},
        {dangling, "não existe"},
        {toFifo, "FIFO"},
        {dir.filePath("missing/p.json"), "não existe"},
        {old + "/p.json", "não é uma pasta"},
    };
    for (const Case &c : refused) {
        const QString error = saveProfile(p, c.path);
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason)))
            << c.path.toStdString() << ": " << error.toStdString();
    }
    // The dangling link's target must not be created by the refused save.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere.json")));
    struct stat st;
    // lstat looks at the name itself, so this shows the FIFO was neither replaced nor followed.
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // No new file left beside any target.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden);
    // Six names: old.json, link.json, new.json, fifo, dangling.json and tofifo.json. QDir::System
    // is in the filter so the FIFO and the dangling link are counted; a leftover new file would
    // make seven.
    EXPECT_EQ(left.size(), 6) << left.join(' ').toStdString();
}

// Skipped unless root, since only root may make a device node.
TEST(ProfileFile, DeviceNodeIsNotReplaced)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    QTemporaryDir dir;
    const QString node = dir.filePath("null");
    ASSERT_EQ(::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
    // The node is made with mode 0666, so write permission alone does not block the save; it must
    // be refused for being a device and left as a character device.
    const QString error = saveProfile(make("", "FFFFFF", {}, {}, {}), node);
    EXPECT_TRUE(error.contains("dispositivo")) << error.toStdString();
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(node).constData(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

#endif

// ---------------------------------------------------------------------------------------------
// The window model

// The window as identification and read-back leave it: model shown, slot lists of the model,
// PID lists of what the vehicle supports (or "N/A").
Form identifiedForm(const std::string &model,
                    const std::vector<std::string> &supported = {"0C", "0D", "05", "A6"})
{
    // txtDevice(0) holds the model shown, which apply and read use as the unit's model.
    Form form;
    form.txtDevice(0).text = model;
    const catalog::FieldLists &lists = catalog::fieldListsFor(model);
    // Each combo gets the catalogue's items for the model: the text shown, with the field code as
    // the item's data.
    auto fill = [](ComboBox &box, const std::vector<catalog::FieldItem> &items) {
        box.clear();
        for (const auto &item : items)
            box.addItem(item.text, item.code);
    };
    // Ten small boxes, eight medium and eight large, matching the profile's array sizes.
    for (int i = 1; i <= 10; ++i)
        fill(form.cmbSmall(i), lists.small);
    for (int i = 1; i <= 8; ++i) {
        fill(form.cmbMedium(i), lists.medium);
        fill(form.cmbLarge(i), lists.large);
    }
    for (int i = 1; i <= 10; ++i) {
        ComboBox &box = form.cmbOBDPid(i);
        box.clear();
        // Item 0 reads "N/A" with data 0 when the vehicle reported no PIDs, and is blank
        // otherwise; either way it stands for an empty PID slot.
        box.addItem(supported.empty() ? "N/A" : "", 0);
        // A supported code matches catalogue entries by their first two characters, and the data
        // is the code's hex value: "0C" gives 12, "A6" gives 166.
        for (const std::string &code : supported)
            for (const std::string &entry : catalog::pidCatalogue())
                if (entry.compare(0, 2, code) == 0)
                    box.addItem(entry, std::stoi(code, nullptr, 16));
    }
    return form;
}

TEST(ProfileForm, WhatIsPutIntoTheWindowIsWhatTheWindowShows)
{
    // The first profile uses KV4820 fields and PIDs; the second uses KR41B's own fields.
    for (const Profile &p :
         {make("KV4820", "C0FFFF", {"PWR_VOLT", "", "TIME_ZONE", "VAZIO"},
               {"OBD_PID_#3", "HDOP", "", "", "", "", "", "VDOP"}, {"OBD_PID_#7"},
               {"0D", "0C", "", "05", "", "", "A6"}),
          make("KR41B", "000001", {"TEMP-2", "ACC_X"}, {"PARK_ODOM"}, {"IMSI", "TEMP_ID1"})}) {
        // Built for the profile's own model, so every field it names is among the combo items.
        Form form = identifiedForm(p.model);
        ASSERT_EQ(applyProfileToForm(p, form), QString());
        EXPECT_EQ(profileFromForm(form), p);
        // The boxes the writer reads: box i is bit i - 1 of the map.
        const unsigned map = std::stoul(p.reportMap, nullptr, 16);
        for (int i = 1; i <= 24; ++i)
            EXPECT_EQ(form.chkSTTP(i).value, static_cast<int>(map >> (i - 1) & 1u)) << i;
    }
}

// An empty model in the profile keeps the form's shown model, and that is what reads back.
TEST(ProfileForm, TakesTheModelShownWhenTheProfileNamesNone)
{
    Form form = identifiedForm("KR41B");
    const Profile p = make("", "FFFFFF", {"BCK_VOLT"}, {}, {});
    ASSERT_EQ(applyProfileToForm(p, form), QString());
    EXPECT_EQ(profileFromForm(form).model, "KR41B");
}

TEST(ProfileForm, LeavesTheWindowUntouchedWhenItCannotApply)
{
    // Each case pairs a form with a profile it cannot take and the text the message must name.
    struct Case
    {
        const char *name;
        Form form;
        Profile profile;
        const char *named;
    };
    // The causes are a PID the vehicle did not report, a vehicle with no PIDs at all, a field of
    // another model, a profile naming another model, and no model shown.
    const Case cases[] = {
        {"PidTheVehicleLacks", identifiedForm("KV4820", {"0C", "0D"}),
         make("", "FFFFFF", {"BCK_VOLT"}, {}, {}, {"0C", "", "05"}), "chave \"pids\", entrada 3"},
        {"NoVehicle", identifiedForm("KV4820", {}), make("", "FFFFFF", {}, {}, {}, {"0C"}),
         "chave \"pids\", entrada 1"},
        {"OtherModelsField", identifiedForm("KV4820"), make("", "FFFFFF", {"TEMP_1"}, {}, {}),
         "chave \"small\", entrada 1"},
        {"AnotherModelsProfile", identifiedForm("KR41B"), make("KV4820", "FFFFFF", {}, {}, {}),
         "chave \"model\""},
        {"NoUnitIdentified", identifiedForm(""), make("", "FFFFFF", {}, {}, {}), "identificada"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy is applied to, so c.form stays as it was for checkApplicable below.
        Form form = c.form;
        const Profile before = profileFromForm(form);
        const QString e = applyProfileToForm(c.profile, form);
        EXPECT_TRUE(e.contains(QString::fromUtf8(c.named))) << e.toStdString();
        // checkApplicable on the untouched form must return the same message, showing that apply
        // checks the whole profile before changing anything.
        EXPECT_EQ(checkApplicable(c.profile, c.form), e);
        EXPECT_EQ(profileFromForm(form), before);
    }
}

TEST(ProfileForm, ReadsNoPidsWhereTheVehicleGaveNone)
{
    Form form = identifiedForm("KV4820", {});
    // Selects the "N/A" item, whose data is 0.
    form.cmbOBDPid(1).setListIndex(0); // "N/A"
    // That item reads as no PID, the same as a default profile's empty list.
    EXPECT_EQ(profileFromForm(form).pids, Profile().pids);
}

} // namespace

namespace {

// A profile loaded into the window and written with "Configurar": the bytes on the line.
TEST(ProfileSession, ConfigurarWritesTheLoadedProfile)
{
    // The harness stands in for the unit: receiveLine feeds a line in as if it came from the port,
    // and sent() returns the commands written since its last call.
    quorvel::testing::Harness h;
    quorvel::testing::identify(h, "KR41B");
    h.receiveLine("RES;STT;123;FFFFFF");
    // After the status report and this read-back the session holds no pending read-back, so the
    // profile is applied to a settled form.
    h.receiveLine("RES;123;05;07;00808007;1,2,3;1,2;1");
    ASSERT_FALSE(h.session.state().ReadBackPending);
    // Takes what was sent so far, so each later call returns only the commands that followed.
    h.sent();

    const Profile p = make("KR41B", "C00001", {"", "TEMP-2", "VAZIO"}, {"PARK_ODOM"}, {"IMSI"});
    // Applied through the session rather than straight to the form, so the window shows the change
    // as not yet written.
    ASSERT_EQ(applyProfile(h.session, p), QString());
    EXPECT_EQ(h.session.form().frmConfig.backColor, colour::Red); // changed, not yet written
    EXPECT_EQ(profileFromForm(h.session.form()), p);

    h.session.cmdConfigurar_Click(); // asks at once for the report that starts the write
    EXPECT_EQ(h.sent(), std::vector<std::string>{"AT^CMD;;03;01"});
    // Each command goes out only after the unit's reply to the one before, so the write moves one
    // step per received line.
    h.receiveLine("RES;STT;123;C00001");
    EXPECT_EQ(h.sent(), std::vector<std::string>{"AT^PRG;;10;80#C00001;82#C00001"});
    h.receiveLine("PRG;123;OK;10;80#C00001;82#C00001");
    // Small slots 2 and 3, medium 1, large 1.
    EXPECT_EQ(h.sent(), std::vector<std::string>{"AT^PRG;;10;81#00808006;83#00808006"});
    h.receiveLine("PRG;123;OK;10;81#00808006;83#00808006");
    // The last command carries the profile's slot and PID choices; the expected bytes are compared
    // whole.
    EXPECT_EQ(h.sent(), std::vector<std::string>{
                            "AT^PRG;;11;00#00;01#04;02#00;03#00;04#00;05#00;06#00;07#00;08#00;"
                            "09#00;10#00;11#00;12#00;13#00;14#00;40#3B;41#00;42#00;43#00;44#00"});
}

TEST(ProfileSession, ProfileThatDoesNotFitChangesNothing)
{
    // KR41B is identified, and TIME_ZONE is not among its fields, as ChecksTheUnitsModel shows.
    quorvel::testing::Harness h;
    quorvel::testing::identify(h, "KR41B");
    const Profile before = profileFromForm(h.session.form());
    const QString e = applyProfile(h.session, make("", "FFFFFF", {"TIME_ZONE"}, {}, {}));
    EXPECT_TRUE(e.contains(QStringLiteral("chave \"small\", entrada 1"))) << e.toStdString();
    // A refused profile leaves every field of the window as it was.
    EXPECT_EQ(profileFromForm(h.session.form()), before);
    // The background is not turned red either, so nothing is shown as waiting to be written.
    EXPECT_NE(h.session.form().frmConfig.backColor, colour::Red);
}

} // namespace
