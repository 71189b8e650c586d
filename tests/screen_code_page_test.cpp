// Code page 437 against Unicode: the characters a German keyboard types, the ones the code page
// lacks, and the two tables agreeing with each other.
#include <gtest/gtest.h>

#include <cstdint>

#include "screen/code_page.h"

using namespace vorlix;

TEST(code_page, characters_map_to_the_code_whose_glyph_shows_them) {
    struct row {
        char32_t unicode;
        int32_t code;
    };
    const row rows[] = {
        {U'§', 0x15}, {U'¶', 0x14},      {U'°', 0xF8}, {U'±', 0xF1}, {U'²', 0xFD}, {U'·', 0xFA},
        {U'¬', 0xAA}, {U'½', 0xAB},      {U'¼', 0xAC}, {U'«', 0xAE}, {U'»', 0xAF}, {U'¡', 0xAD},
        {U'¿', 0xA8}, {U'£', 0x9C},      {U'¥', 0x9D}, {U'¢', 0x9B}, {U'ª', 0xA6}, {U'º', 0xA7},
        {U'÷', 0xF6}, {U'µ', 0xE6},      {U'Ä', 0x8E}, {U'Ö', 0x99}, {U'Ü', 0x9A}, {U'ä', 0x84},
        {U'ö', 0x94}, {U'ü', 0x81},      {U'ß', 0xE1}, {U'é', 0x82}, {U'ÿ', 0x98}, // Latin-1
        {U' ', 0x20}, {U'\u00A0', 0xFF},                                           // the blanks
        {U'☺', 0x01}, {U'♫', 0x0E},      {U'▼', 0x1F}, {U'⌂', 0x7F}, {U'░', 0xB0}, // pictures
        {U'╔', 0xC9}, {U'─', 0xC4},      {U'█', 0xDB}, {U'α', 0xE0}, {U'■', 0xFE}, // and the rest
    };
    for (const row& r : rows) {
        EXPECT_EQ(unicode_to_cp437(r.unicode), r.code) << "U+" << std::hex << uint32_t(r.unicode);
    }
}

TEST(code_page, characters_without_a_glyph_are_refused) {
    const char32_t lacked[] = {
        U'€',
        U'³',
        U'´',
        U'¨',
        U'¤',
        U'¦',
        U'¸',
        U'¹',
        U'¾',
        U'×',
        U'®',
        U'©',
        U'\u00AD',
        U'À',
        U'ã',
        U'ø',
        U'þ', // Latin-1 characters
              // code page 437 has no
              // code for
        0x0000,
        0x0001,
        0x001B,
        0x007F,
        0x0080,
        0x009F, // controls: their codes show
                // pictures
        0xFFFD,
        0x10FFFF,
        0x110000,
        0xFFFFFFFF,
    };
    for (char32_t c : lacked) {
        EXPECT_EQ(unicode_to_cp437(c), -1) << "U+" << std::hex << uint32_t(c);
    }
}

TEST(code_page, ascii_is_unchanged_and_every_code_comes_back) {
    for (char32_t c = 0x20; c <= 0x7E; ++c) {
        EXPECT_EQ(cp437_to_unicode[c], c);
        EXPECT_EQ(unicode_to_cp437(c), static_cast<int32_t>(c));
    }
    for (int32_t code = 1; code < 256; ++code) {
        EXPECT_EQ(unicode_to_cp437(cp437_to_unicode[code]), code) << code;
    }
    EXPECT_EQ(cp437_to_unicode[0], U' '); // drawn blank; a space is typed as 0x20
    // No character anywhere in the first plane finds a code that shows something else.
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        int32_t code = unicode_to_cp437(c);
        if (code >= 0) {
            ASSERT_EQ(cp437_to_unicode[code], c) << "U+" << std::hex << uint32_t(c);
        }
    }
}
