#include <gtest/gtest.h>

#include <string>

#include "model/text.h"

using namespace quorvel;

TEST(Text, CountsCharactersNotBytes)
{
    EXPECT_EQ(text::length("Versão"), 6u);
    EXPECT_EQ(text::left("Ãbc", 2), "Ãb");
    EXPECT_EQ(text::mid("OBD_PID_#10", 10), "10");
    EXPECT_EQ(text::fromLatin1(std::string("\xE3\xFF", 2)), "ãÿ");
    EXPECT_EQ(text::toLatin1("ã—"), std::string("\xE3?", 2));
    EXPECT_DOUBLE_EQ(text::val("12ab"), 12);
    EXPECT_DOUBLE_EQ(text::val("x"), 0);
    EXPECT_TRUE(text::isNumeric("00"));
    EXPECT_FALSE(text::isNumeric("N/A"));
}
