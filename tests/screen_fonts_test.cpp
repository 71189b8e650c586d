// Built-in fonts and palettes: metrics of the font handles, glyph shapes after expansion to one
// byte per pixel, and the colours of the default palettes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/fonts.h"
#include "screen/page_table.h"
#include "support/screen_dump.h"

using namespace vorlix;

namespace {

// Fills the metrics and glyph tables before each test, since the tests read both straight from
// screen_fonts().
class fonts : public ::testing::Test {
  protected:
    void SetUp() override {
        fonts_fill_metrics();
        fonts_fill_tables();
    }
};

// The glyph of code in font as one packed byte per row (leftmost pixel in bit 7), in hex.
std::string glyph_rows(int32_t font, uint8_t code) {
    // A glyph is found at table + code * stride + offset. The offset allows a font to start inside
    // a taller glyph of a shared table.
    glyph_source g{};
    if (!font_glyphs(font, g)) return "no glyphs";
    const uint8_t* pixels = g.table + code * g.stride + g.offset;
    std::string out;
    // The row count follows the font's height, but eight pixels are read per row for every font,
    // so the double-width fonts 9 and 17 give the same text as 8 and 16.
    for (int row = 0; row < screen_fonts().font_height[font]; ++row) {
        unsigned bits = 0;
        // Shifts the pixels in from the left: a row where just the fourth pixel is 255 becomes
        // 0x10, the tip of the letter A.
        for (int x = 0; x < 8; ++x) bits = bits << 1 | (pixels[row * 8 + x] == 255 ? 1 : 0);
        // Room for a blank, two hex digits and the closing zero.
        char hex[4];
        std::snprintf(hex, sizeof hex, row == 0 ? "%02X" : " %02X", bits);
        out += hex;
    }
    return out;
}

} // namespace

TEST_F(fonts, metrics_of_the_built_in_handles_and_nothing_else) {
    struct row {
        int handle, width, height, flags;
    };
    // The odd handles are the double-width forms: 9 is 16 x 8 where 8 is 8 x 8. Handles without a
    // built-in font must read 0 in all three arrays.
    for (row r : {row{8, 8, 8, 16}, row{9, 16, 8, 16}, row{14, 8, 14, 16}, row{15, 16, 14, 16},
                  row{16, 8, 16, 16}, row{17, 16, 16, 16}, row{0, 0, 0, 0}, row{10, 0, 0, 0},
                  row{32, 0, 0, 0}, row{48, 0, 0, 0}}) {
        EXPECT_EQ(screen_fonts().font_width[r.handle], r.width) << r.handle;
        EXPECT_EQ(screen_fonts().font_height[r.handle], r.height) << r.handle;
        EXPECT_EQ(screen_fonts().font_flags[r.handle], r.flags) << r.handle;
    }
    // The text screen of 80 x 25 cells in font 16 is 640 x 400 pixels.
    EXPECT_EQ(80 * screen_fonts().font_width[16], 640);
    EXPECT_EQ(25 * screen_fonts().font_height[16], 400);
}

TEST_F(fonts, glyph_shapes) {
    struct row {
        int32_t font;
        uint8_t code;
        const char* rows;
    };
    for (row r : {
             // The letter shows a shift in any direction, because its rows differ. In font 14 its
             // tip, 10, is in the second row instead of the third, one row having gone from the
             // top. Code 219 sets every pixel, so a row taken from a neighbouring glyph would
             // show.
             row{16, 'A', "00 00 10 38 6C C6 C6 FE C6 C6 C6 C6 00 00 00 00"},
             row{16, 129, "00 00 CC 00 00 CC CC CC CC CC CC 76 00 00 00 00"},
             row{16, 0, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
             row{16, 32, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
             row{16, 219, "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF"},
             row{8, 'A', "30 78 CC CC FC CC CC 00"},
             row{8, 0, "00 00 00 00 00 00 00 00"},
             row{8, 219, "FF FF FF FF FF FF FF FF"},
             // The 14-row font drops the top and bottom rows of the 16-row glyph.
             row{14, 'A', "00 10 38 6C C6 C6 FE C6 C6 C6 C6 00 00 00"},
             row{14, 219, "FF FF FF FF FF FF FF FF FF FF FF FF FF FF"},
             row{17, 'A', "00 00 10 38 6C C6 C6 FE C6 C6 C6 C6 00 00 00 00"},
             row{9, 'A', "30 78 CC CC FC CC CC 00"},
         })
        EXPECT_EQ(glyph_rows(r.font, r.code), r.rows) << "font " << r.font << " code " << +r.code;
    // A handle without a built-in font is refused by the return value, which glyph_rows turns into
    // "no glyphs".
    glyph_source g{};
    EXPECT_FALSE(font_glyphs(10, g));
    EXPECT_FALSE(font_glyphs(0, g));
}

TEST_F(fonts, every_expanded_pixel_is_0_or_255) {
    // Indexes into the 8x16 table are kept positive and those into the 8x8 table negative, so the
    // first one reported tells which table is wrong. The message, with its front(), is evaluated
    // when the check fails, and the list is not empty then.
    std::vector<int> bad;
    for (size_t i = 0; i < sizeof screen_fonts().glyphs_8x16; ++i)
        if (screen_fonts().glyphs_8x16[i] != 0 && screen_fonts().glyphs_8x16[i] != 255)
            bad.push_back(int(i));
    for (size_t i = 0; i < sizeof screen_fonts().glyphs_8x8; ++i)
        if (screen_fonts().glyphs_8x8[i] != 0 && screen_fonts().glyphs_8x8[i] != 255)
            bad.push_back(-int(i));
    EXPECT_TRUE(bad.empty()) << bad.size() << " bad pixels, first at " << bad.front();
}

TEST_F(fonts, palette_256_text_colours_grey_ramp_and_hue_cycle) {
    const uint32_t text[16]  = {0xFF000000, 0xFF0000AA, 0xFF00AA00, 0xFF00AAAA,
                                0xFFAA0000, 0xFFAA00AA, 0xFFAA5500, 0xFFAAAAAA,
                                0xFF555555, 0xFF5555FF, 0xFF55FF55, 0xFF55FFFF,
                                0xFFFF5555, 0xFFFF55FF, 0xFFFFFF55, 0xFFFFFFFF};
    // Written without the alpha byte, which is added in the comparison: 0x141414 stands for
    // 0xFF141414 at index 17.
    const uint32_t greys[16] = {0x000000, 0x141414, 0x202020, 0x2D2D2D, 0x393939, 0x454545,
                                0x515151, 0x616161, 0x717171, 0x828282, 0x929292, 0xA2A2A2,
                                0xB6B6B6, 0xCACACA, 0xE3E3E3, 0xFFFFFF};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(screen_fonts().palette_256[i], text[i]) << i;
        EXPECT_EQ(screen_fonts().palette_256[16 + i], 0xFF000000 | greys[i]) << 16 + i;
    }
    // The hue cycle starts after the 16 text colours and 16 greys, and its main hues are eight
    // entries apart: blue at 32, red at 40, green at 48.
    EXPECT_EQ(screen_fonts().palette_256[32], 0xFF0000FFu);
    EXPECT_EQ(screen_fonts().palette_256[40], 0xFFFF0000u);
    EXPECT_EQ(screen_fonts().palette_256[48], 0xFF00FF00u);
    // The last eight entries are opaque black, not 0, so their alpha byte counts as well.
    for (int i = 248; i < 256; ++i) EXPECT_EQ(screen_fonts().palette_256[i], 0xFF000000u) << i;
    for (int i = 0; i < 256; ++i) EXPECT_EQ(screen_fonts().palette_256[i] >> 24, 0xFFu) << i;
}

TEST_F(fonts, palette_64_is_the_ega_set) {
    EXPECT_EQ(screen_fonts().palette_64[0], 0xFF000000u);
    // The low three bits of an EGA index add 0xAA to blue, green and red, the high three add 0x55.
    // Index 20 is binary 010100: red gets 0xAA and green 0x55, which gives 0xAA5500.
    EXPECT_EQ(screen_fonts().palette_64[20], 0xFFAA5500u);
    EXPECT_EQ(screen_fonts().palette_64[63], 0xFFFFFFFFu);
    EXPECT_EQ(screen_fonts().palette_64[7], 0xFFAAAAAAu);
    EXPECT_EQ(screen_fonts().palette_64[56], 0xFF555555u);
}

TEST_F(fonts, a_new_text_page_takes_the_first_16_colours_only) {
    make_default_screen();
    // get_write_image returns a negative handle while image_at takes the slot number, hence the
    // minus sign.
    const uint32_t* palette = image_at(-get_write_image())->palette;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(palette[i], screen_fonts().palette_256[i]) << i;
    EXPECT_EQ(palette[7], 0xFFAAAAAAu);
    // The remaining entries are 0 throughout, alpha included, and not the greys and hues of
    // palette_256.
    for (int i = 16; i < 256; ++i) EXPECT_EQ(palette[i], 0u) << i;
}
