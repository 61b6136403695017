// Arbitrary bytes into the profile loader, run under the sanitizers by the asan preset: valid
// profiles mutated byte by byte and with JSON pieces, and plain random bytes. Whatever comes in,
// nothing crashes, a message stays short however long the input, and what is accepted is a
// profile that survives its own JSON.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "qt/profile/profile.h"

using namespace quorvel::profile;

namespace {

const char *const Seeds[] = {
    R"({"model": "KV4820", "report_map": "FFFFFF",
        "small": ["BCK_VOLT", "PWR_VOLT", "", "", "", "", "", "", "", ""],
        "medium": ["GPS_ODOM", "OBD_PID_#1", "", "", "", "", "", ""],
        "large": ["OBD_PID_#6", "", "", "", "", "", "", ""],
        "pids": ["0C", "0D", "05", "", "", "", "", "", "", ""]})",
    R"({"model": "KR41B", "report_map": "8FFFFF", "small": ["TEMP_1"], "large": ["IMSI"]})",
    R"({"report_map": "000001"})",
};

const char *const Pieces[] = {"{",         "}",           "[",        "]",         "\"",
                              ":",         ",",           "\\u0000",  "\\ud800",   "\\\"",
                              "\\u001b",   "null",        "1e999",    "-0",        "\"report_map\"",
                              "\"small\"", "\"model\": ", "\"pids\"", "\"VAZIO\"", "\xff\xfe"};

QByteArray mutate(QByteArray bytes, std::mt19937 &random)
{
    std::uniform_int_distribution<int> count(1, 8);
    const int steps = count(random);
    for (int s = 0; s < steps; ++s) {
        const auto at = [&] {
            return static_cast<qsizetype>(
                std::uniform_int_distribution<qsizetype>(0, bytes.size())(random));
        };
        switch (std::uniform_int_distribution<int>(0, 4)(random)) {
        case 0: // a byte changed
            if (!bytes.isEmpty()) {
                const qsizetype i = std::min(at(), bytes.size() - 1);
                bytes[i] = static_cast<char>(random());
            }
            break;
        case 1: // a byte inserted
            bytes.insert(at(), static_cast<char>(random()));
            break;
        case 2: // a run removed
            if (!bytes.isEmpty()) {
                const qsizetype i = std::min(at(), bytes.size() - 1);
                bytes.remove(i, std::uniform_int_distribution<qsizetype>(1, 16)(random));
            }
            break;
        case 3: // a JSON piece inserted
            bytes.insert(at(), Pieces[random() % std::size(Pieces)]);
            break;
        default: { // a run repeated, which repeats keys and entries
            const qsizetype from = at();
            const qsizetype length = std::uniform_int_distribution<qsizetype>(1, 64)(random);
            bytes.insert(at(), bytes.mid(from, length));
        }
        }
    }
    return bytes;
}

void check(const QByteArray &input)
{
    const ProfileResult r = parseProfile(input);
    if (!r.ok()) {
        ASSERT_LT(r.error.size(), 400) << r.error.left(400).toStdString();
        return;
    }
    const ProfileResult again = parseProfile(toJson(r.profile));
    ASSERT_TRUE(again.ok()) << again.error.toStdString() << "\n" << input.toStdString();
    ASSERT_EQ(again.profile, r.profile) << input.toStdString();
}

} // namespace

TEST(ProfileFuzz, MutatedProfilesNeverCrashAndAnswerBriefly)
{
    std::mt19937 random(1313);
    int accepted = 0;
    for (int run = 0; run < 20000; ++run) {
        const QByteArray input = mutate(Seeds[run % std::size(Seeds)], random);
        check(input);
        if (::testing::Test::HasFatalFailure())
            return;
        accepted += parseProfile(input).ok();
    }
    // Some mutations leave a valid profile (a changed space, a removed empty entry), so that the
    // accepting side is exercised too.
    EXPECT_GT(accepted, 0);
}

TEST(ProfileFuzz, RandomBytesNeverCrashAndAnswerBriefly)
{
    std::mt19937 random(4711);
    for (int run = 0; run < 5000; ++run) {
        QByteArray input(std::uniform_int_distribution<int>(0, 512)(random), '\0');
        for (char &c : input)
            c = static_cast<char>(random());
        check(input);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    // Long texts everywhere a text may stand.
    const QByteArray longText(300000, 'x');
    check(R"({"report_map": ")" + longText + R"("})");
    check(R"({"report_map": "FFFFFF", "medium": [")" + longText + R"("]})");
    check(R"({")" + longText + R"(": 1})");
}
