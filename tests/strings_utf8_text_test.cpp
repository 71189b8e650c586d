// Text between UTF-8, Latin-1 and characters: invalid UTF-8 skipped byte by byte, a round
// trip of valid text, and Latin-1 only for characters up to U+00FF.
#include <gtest/gtest.h>

#include <string>

#include "strings/utf8_text.h"

using namespace vorlix;

TEST(utf8_text, utf8_and_latin1_read_as_characters) {
    struct row {
        const char* name;
        std::string utf8;
        std::u32string text;
    } rows[] = {
        {"ASCII", "Apps: 1", U"Apps: 1"},
        {"two, three and four bytes", "\u00E4\u2500\U0001F600", U"\u00E4\u2500\U0001F600"},
        {"a stray continuation byte and a byte that starts nothing",
         "a\x80"
         "b\xFF"
         "c",
         U"abc"},
        {"an overlong form",
         "\xC0\xAF"
         "x",
         U"x"},
        {"a surrogate",
         "\xED\xA0\x80"
         "x",
         U"x"},
        {"past U+10FFFF",
         "\xF4\x90\x80\x80"
         "x",
         U"x"},
        {"a sequence cut short by another character",
         "\xE2\x94"
         "x",
         U"x"},
        {"a sequence cut short by the end", "x\xE2\x94", U"x"},
    };
    for (const row& r : rows) EXPECT_EQ(text_from_utf8(r.utf8), r.text) << r.name;
    const std::string valid = "Apps: \u00E4\u2500\u263A\U0001F600";
    EXPECT_EQ(utf8_from_text(text_from_utf8(valid)), valid);
    EXPECT_EQ(text_from_latin1("a\xE4\xA7\xFF"), U"a\u00E4\u00A7\u00FF");
}

TEST(utf8_text, latin1_holds_only_characters_up_to_u_ff) {
    struct row {
        std::string utf8;
        bool holds;
        std::string latin1;
    } rows[] = {
        {"Apps:", true, "Apps:"},
        {"\u00E4\u00F6\u00FC\u00DF \u00A7\u00B0", true, "\xE4\xF6\xFC\xDF \xA7\xB0"},
        {"\u00E4\u2500", false, ""},
        {"\u263A", false, ""},
        {"", true, ""},
    };
    for (const row& r : rows) {
        std::string latin1 = "old";
        EXPECT_EQ(latin1_of(r.utf8, latin1), r.holds) << r.utf8;
        if (r.holds) {
            EXPECT_EQ(latin1, r.latin1) << r.utf8;
        }
    }
}
