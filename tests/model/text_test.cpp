/*
 * Checks the text helpers on UTF-8 strings. length, left, mid and right count characters rather
 * than bytes, Latin-1 converts both ways, and val and isNumeric read numbers, including under a
 * Portuguese C locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "model/text.h"

using namespace quorvel;

TEST(Text, CountsCharactersNotBytes)
{
    EXPECT_EQ(text::length("Versão"), 6u);
    EXPECT_EQ(text::left("Ãbc", 2), "Ãb");
    // mid is 1-based and runs to the end: in the 11-character "OBD_PID_#10", start 10 gives "10",
    // 11 gives "0", 12 gives empty, and start 0 gives empty.
    EXPECT_EQ(text::mid("OBD_PID_#10", 10), "10");
    EXPECT_EQ(text::mid("OBD_PID_#10", 11), "0");
    EXPECT_EQ(text::mid("OBD_PID_#10", 12), "");
    EXPECT_EQ(text::mid("abc", 0), "");
    EXPECT_EQ(text::mid("Versão", 5), "ão");
    EXPECT_EQ(text::right("abc", 2), "bc");
    // A count longer than the string returns the whole string.
    EXPECT_EQ(text::right("abc", 5), "abc");
    EXPECT_EQ(text::right("Versão", 2), "ão");
    // fromLatin1 turns each byte into one character; toLatin1 turns characters outside Latin-1,
    // such as the dash, into '?'.
    EXPECT_EQ(text::fromLatin1(std::string("\xE3\xFF", 2)), "ãÿ");
    EXPECT_EQ(text::toLatin1("ã—"), std::string("\xE3?", 2));
    // val reads a leading number and stops at the first character that can't continue it; with no
    // number at all it gives 0.
    EXPECT_DOUBLE_EQ(text::val("12ab"), 12);
    EXPECT_DOUBLE_EQ(text::val("x"), 0);
    EXPECT_TRUE(text::isNumeric("00"));
    EXPECT_FALSE(text::isNumeric("N/A"));
}

// The programs take the C library's locale from the system; a number's point stays a point.
TEST(Text, NumbersReadTheSameUnderAPortugueseLocale)
{
    // The current locale is saved so it can be restored for later tests; on a skip nothing has
    // changed.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "pt_BR.UTF-8"))
        GTEST_SKIP() << "no pt_BR.UTF-8 locale on this machine";
    EXPECT_DOUBLE_EQ(text::val("1.5"), 1.5);
    // Leading blanks and signs are accepted, and the point is read as the decimal separator even
    // though this locale uses a comma.
    EXPECT_DOUBLE_EQ(text::val(" -23.550517;x"), -23.550517);
    EXPECT_DOUBLE_EQ(text::val("+7"), 7);
    std::setlocale(LC_ALL, before.c_str());
}
