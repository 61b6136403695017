/*
 * Checks escapeControls, which writes each control byte, including a C1 control in its UTF-8 form,
 * as a lowercase \xNN escape, while printable and accented UTF-8 text passes unchanged.
 */
#include <gtest/gtest.h>

#include "serial/printable.h"

using quorvel::escapeControls;

TEST(Printable, ControlCharactersBecomeVisibleAndTextStays)
{
    struct Case
    {
        const char *name;
        std::string in;
        std::string out;
    };
    // A lead byte with nothing after it at the end is kept as it is, neither escaped nor dropped.
    const Case cases[] = {
        {"plain text", "RES;STT;123;FFFFFF", "RES;STT;123;FFFFFF"},
        {"escape sequence", "\x1b[2J\x1b]0;x\x07", "\\x1b[2J\\x1b]0;x\\x07"},
        {"nul, tab, CR, LF, DEL", std::string("a\0b\t\r\n\x7f", 7), "a\\x00b\\x09\\x0d\\x0a\\x7f"},
        {"C1 control as UTF-8 (U+009B)",
         "a\xc2\x9b"
         "1m",
         "a\\x9b1m"},
        {"Latin-1 letters kept",
         "Medi\xc3\xa7\xc3\xa3o \xc2\xb0"
         "C",
         "Medi\xc3\xa7\xc3\xa3o \xc2\xb0"
         "C"},
        {"lone lead byte at the end", "x\xc2", "x\xc2"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(escapeControls(c.in), c.out) << c.name;
}
