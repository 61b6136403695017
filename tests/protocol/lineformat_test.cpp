/*
 * Checks the line-format helpers: exact command strings built from map values and PID ranges,
 * fixed-width hex padding, semicolon field splitting with its missing-field error, and expansion
 * of hex text into bits.
 */
#include <gtest/gtest.h>

#include "model/errors.h"
#include "protocol/lineformat.h"

using namespace quorvel;

TEST(LineFormat, CommandTextsAreExact)
{
    EXPECT_EQ(cmd::UnitInfo.size(), 16u);
    EXPECT_EQ(cmd::reportMapWrite(0), "AT^PRG;;10;80#000000;82#000000");
    EXPECT_EQ(cmd::reportMapWrite(0xFFFFFF), "AT^PRG;;10;80#FFFFFF;82#FFFFFF");
    // The assign map is written as eight hex digits, while the report map above uses six.
    EXPECT_EQ(cmd::assignMapWrite(0x800000), "AT^PRG;;10;81#00800000;83#00800000");
    EXPECT_EQ(cmd::clearPidEntries(0, 19),
              "AT^PRG;;21;00#;01#;02#;03#;04#;05#;06#;07#;08#;09#;10#;11#;12#;13#;14#;15#;16#;"
              "17#;18#;19#");
    // Each index from first to last inclusive appears as two digits followed by an empty value
    // after '#'.
    EXPECT_EQ(cmd::clearPidEntries(40, 42), "AT^PRG;;21;40#;41#;42#");
}

TEST(LineFormat, HexPaddingKeepsTheLastDigits)
{
    EXPECT_EQ(hexPadded(5, 2), "05");
    // The width keeps the last digits, so 0x1A0 padded to 2 becomes "A0".
    EXPECT_EQ(hexPadded(0x1A0, 2), "A0");
    EXPECT_EQ(hexPadded(0xabc, 6), "000ABC");
}

TEST(LineFormat, FieldsCountEmptyOnesAndRaiseWhenMissing)
{
    const Fields f("RES;123;03;04");
    EXPECT_EQ(f.count(), 4u);
    EXPECT_EQ(f[3], "04");
    try {
        (void)f[5];
        FAIL() << "field 5 should be missing";
    } catch (const MissingField &e) {
        EXPECT_EQ(e.description(), "Campo 5 ausente na resposta");
    }
    EXPECT_EQ(Fields("A;;B").count(), 3u);
    EXPECT_EQ(Fields("A;;B")[1], "");
    // An empty line still holds one empty field, and a trailing ';' adds an empty last field.
    EXPECT_EQ(Fields("").count(), 1u);
    EXPECT_EQ(Fields("x;")[1], "");
}

TEST(LineFormat, HexToBits)
{
    struct Case
    {
        const char *hex;
        int n;
        std::string bits;
    };
    // Bits run from the last digit leftward, each digit's lowest bit first; for example "00000A"
    // puts A=1010 first as 0,1,0,1.
    const Case cases[] = {
        {"000001", 6, "1" + std::string(23, '0')},
        {"00000A", 6, "0101" + std::string(20, '0')},
        {"FFFFFF", 6, std::string(24, '1')},
        {"ffffff", 6, std::string(24, '1')},
        {"800000", 6, std::string(23, '0') + "1"},
        {"00800000", 8, std::string(23, '0') + "1" + std::string(8, '0')},
        {"1", 6, "1000"},                              // shorter text, shorter result
        {"00G001", 6, "1000" + std::string(16, '0')},  // a non-hex character adds nothing
        {"", 8, ""},
        {"1234567890", 8, "00001001000111100110101000101100"}, // only the last eight digits
        // Characters, not bytes: "Ã" is two bytes and one character that adds nothing.
        {"ÃF", 6, "1111"},
        {"FÃ", 1, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HexToBits(c.hex, c.n), c.bits) << c.hex;
}
