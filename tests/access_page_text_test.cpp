// The screen as a screen reader reads it: the text of a page, offsets and cells, the change
// between two pages, the units around an offset, and where each character lies in every
// display state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/page_text.h"
#include "render/placement.h"

using namespace vorlix;

namespace {

// A page of columns x rows cells holding the code page 437 bytes row by row (the rest blank).
page_snapshot page_of(int32_t columns, int32_t rows, const std::string& codes,
                      cell_position cursor) {
    page_snapshot page;
    page.columns = columns;
    page.rows    = rows;
    // Two bytes a cell, the character and then a second byte. The cast comes first so that the
    // product is formed in size_t.
    page.cells.assign(static_cast<size_t>(columns) * rows * 2, 0);
    for (size_t i = 0; i < page.cells.size() / 2; i++) {
        // Going through uint8_t keeps codes from 0x80 up positive where char is signed. A zero
        // byte within codes is kept as 0; blanks begin only past its end.
        page.cells[i * 2]     = i < codes.size() ? static_cast<uint8_t>(codes[i]) : ' ';
        page.cells[i * 2 + 1] = 7;
    }
    page.cursor_column = cursor.column;
    page.cursor_row    = cursor.row;
    return page;
}

// Makes the texts printable in a failure message. Every character beyond ASCII becomes a question
// mark, so two different ones would compare equal: the change cases must stay within ASCII, as
// they do.
std::string shown(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) out += c < 0x80 ? std::string(1, static_cast<char>(c)) : "?";
    return out;
}

TEST(access_page_text, is_the_rows_as_unicode_joined_by_newlines_with_the_caret_at_the_cursor) {
    // A, a-umlaut, a box-drawing line and the picture of code 1; code 0 shows a blank.
    const page_snapshot page = page_of(4, 2, std::string("A\x84\xC4\x01\0 z ", 8), {2, 1});
    page_text t;
    page_text_of(page, t);
    EXPECT_EQ(t.text, U"A\u00E4\u2500\u263A\n  z ");
    // Each row takes its 4 cells and a newline, so row 1 starts at offset 5 and column 2 of it is
    // 5 + 2 = 7.
    EXPECT_EQ(t.caret, 7);

    // The whole screen: 25 rows of 80 and 24 newlines; the cursor past the last column (a full
    // last row) stays on the last character.
    page_text_of(page_of(80, 25, "", {80, 24}), t);
    // 25 * 80 cells and 24 newlines, as the last row has none, make 2024. Column 80 of row 24
    // would be 24 * 81 + 80 = 2024, one past the end, so the caret is held at 2023.
    EXPECT_EQ(t.text.size(), 2024u);
    EXPECT_EQ(t.caret, 2023);
}

TEST(access_page_text, offsets_and_cells_map_one_to_one_and_clamp_outside) {
    page_text t;
    page_text_of(page_of(80, 25, "", {0, 0}), t);
    struct pair {
        cell_position cell;
        int32_t offset;
    };
    // A row is 81 offsets long with its newline: column 9 of row 7 is 7 * 81 + 9 = 576, and column
    // 79 of row 24 is 24 * 81 + 79 = 2023.
    for (const pair& p : {pair{{0, 0}, 0}, pair{{79, 0}, 79}, pair{{0, 1}, 81}, pair{{9, 7}, 576},
                          pair{{79, 24}, 2023}}) {
        EXPECT_EQ(offset_of_cell(t, p.cell), p.offset);
        EXPECT_EQ(cell_of_offset(t, p.offset), p.cell);
    }
    // The column equals the number of columns here, one more than a real cell can have; that is
    // how a newline is told from a character.
    EXPECT_EQ(cell_of_offset(t, 80), (cell_position{80, 0})) << "a row's newline";
    EXPECT_EQ(offset_of_cell(t, {85, 30}), 2023);
    EXPECT_EQ(cell_of_offset(t, -5), (cell_position{0, 0}));
    // Clamps to a character and not to a newline column, because nothing follows the last row.
    EXPECT_EQ(cell_of_offset(t, 5000), (cell_position{79, 24}));
}

TEST(access_page_text, a_change_is_one_span_within_a_row_and_whole_rows_across_rows) {
    struct change_case {
        const char* name;
        std::u32string before, after;
        int32_t start;
        std::u32string removed, inserted;
    };
    // Within one row the span runs from the first difference to the last: abcdef to aXcdYf keeps a
    // and f, starts at 1 and replaces bcde, although cd in it is unchanged. Once two rows differ,
    // the span widens to whole rows: for aX and cY it starts at 0, not at the X. The newline after
    // the last changed row stays out of both texts.
    const change_case cases[] = {
        {"a typed echo", U"ab  \ncd  ", U"abE \ncd  ", 2, U" ", U"E"},
        {"a common middle is kept inside the span", U"abcdef\n", U"aXcdYf\n", 1, U"bcde", U"XcdY"},
        {"the last row, which has no newline", U"ab\ncd", U"ab\ncX", 4, U"d", U"X"},
        {"two rows become the two rows whole", U"ab\ncd\nef", U"aX\ncY\nef", 0, U"ab\ncd",
         U"aX\ncY"},
        {"rows in the middle", U"aa\nbb\ncc\ndd", U"aa\nXb\ncX\ndd", 3, U"bb\ncc", U"Xb\ncX"},
        {"a scroll", U"r1\nr2\nr3", U"r2\nr3\n  ", 0, U"r1\nr2\nr3", U"r2\nr3\n  "},
    };
    for (const change_case& c : cases) {
        text_change change;
        ASSERT_TRUE(change_between(c.before, c.after, change)) << c.name;
        EXPECT_EQ(change.start, c.start) << c.name;
        EXPECT_EQ(shown(change.removed), shown(c.removed)) << c.name;
        EXPECT_EQ(shown(change.inserted), shown(c.inserted)) << c.name;
    }
    text_change none;
    // Equal texts are told by the result alone, so a caller must look at it before using the
    // change.
    EXPECT_FALSE(change_between(U"same\ntext", U"same\ntext", none));
}

TEST(access_page_text, units_are_characters_words_and_lines_before_at_and_after_an_offset) {
    // f0 o1 o2 _3 b4 a5 r6 \n7 b8 a9 z10 _11 _12 q13 u14 x15
    const std::u32string text = U"foo bar\nbaz  qux";
    struct unit_case {
        int32_t offset;
        text_boundary boundary;
        unit_side side;
        // Half open: {4, 5} is the single character at 4, and equal ends are an empty unit.
        text_range range;
    };
    using b                 = text_boundary;
    using s                 = unit_side;
    // A word_start unit runs to the start of the next word and takes the blanks or newline between
    // with it: offset 3 gives {0, 4}. A word_end unit runs from one word's end to the next, so
    // offset 5 gives {3, 7} with the blank in front. Lines do the same with their newline, at the
    // back for line_start and at the front for line_end. Beyond either end of the text the unit is
    // empty: {16, 16} after the last line, {0, 0} before the first.
    const unit_case cases[] = {
        {4, b::character, s::at, {4, 5}},      {4, b::character, s::before, {3, 4}},
        {4, b::character, s::after, {5, 6}},   {1, b::word_start, s::at, {0, 4}},
        {3, b::word_start, s::at, {0, 4}},     {5, b::word_start, s::at, {4, 8}},
        {5, b::word_start, s::before, {0, 4}}, {5, b::word_start, s::after, {8, 13}},
        {14, b::word_start, s::at, {13, 16}},  {5, b::word_end, s::at, {3, 7}},
        {1, b::word_end, s::at, {0, 3}},       {1, b::word_end, s::after, {3, 7}},
        {2, b::line_start, s::at, {0, 8}},     {7, b::line_start, s::at, {0, 8}},
        {8, b::line_start, s::at, {8, 16}},    {10, b::line_start, s::before, {0, 8}},
        {2, b::line_start, s::after, {8, 16}}, {10, b::line_start, s::after, {16, 16}},
        {10, b::line_end, s::at, {7, 16}},     {2, b::line_end, s::at, {0, 7}},
        {5, b::word_end, s::before, {0, 3}},   {10, b::line_end, s::before, {0, 7}},
        {2, b::sentence_start, s::at, {0, 8}}, {0, b::line_start, s::before, {0, 0}},
    };
    for (const unit_case& c : cases) {
        EXPECT_EQ(text_unit(text, c.offset, c.boundary, c.side), c.range)
            << "offset " << c.offset << " boundary " << static_cast<int>(c.boundary) << " side "
            << static_cast<int>(c.side);
    }
    // Umlauts are letters; box drawing is not.
    EXPECT_EQ(text_unit(U"f\u00FCr \u00D6l", 1, b::word_start, s::at), (text_range{0, 4}));
    // The line character separates, so b begins a word of its own at 2.
    EXPECT_EQ(text_unit(U"a\u2500b", 2, b::word_start, s::at), (text_range{2, 3}));
}

// The five display states of a 1280 x 1024 screen (full screen) and a 640 x 400 window.
struct state_case {
    const char* name;
    picture_placement picture;
    pixel_box first_cell, last_cell; // cells (0, 0) and (79, 24) in the window
};

std::vector<state_case> display_states() {
    // Stretching 400 lines to 1024 multiplies by 2.56, with edges rounded down: row 1 would start
    // at 40.96, so the first cell is 40 high, and row 24 starts at 983.04, so the last is 1024 -
    // 983 = 41. Keeping the aspect allows a factor of 2, limited by the width; the picture is then
    // 800 high, leaving (1024 - 800) / 2 = 112 above it, and the last row starts at 112 + 384 * 2
    // = 880.
    return {
        {"window",
         place_picture({display_state::window, false}, 640, 400, 640, 400, 1),
         {0, 0, 8, 16},
         {632, 384, 8, 16}},
        {"full screen stretched",
         place_picture({display_state::stretched, false}, 640, 400, 1280, 1024, 1),
         {0, 0, 16, 40},
         {1264, 983, 16, 41}},
        {"full screen stretched, smooth",
         place_picture({display_state::stretched, true}, 640, 400, 1280, 1024, 1),
         {0, 0, 16, 40},
         {1264, 983, 16, 41}},
        {"full screen keeping the aspect",
         place_picture({display_state::kept_aspect, false}, 640, 400, 1280, 1024, 1),
         {0, 112, 16, 32},
         {1264, 880, 16, 32}},
        {"a window at scale 2",
         place_picture({display_state::window, false}, 640, 400, 1280, 800, 2),
         {0, 0, 16, 32},
         {1264, 768, 16, 32}},
        {"a larger window keeps the picture at 1:1",
         place_picture({display_state::window, false}, 640, 400, 1000, 700, 1),
         {0, 0, 8, 16},
         {632, 384, 8, 16}},
    };
}

TEST(access_page_text, every_character_lies_on_its_cell_in_every_display_state) {
    page_text t;
    page_text_of(page_of(80, 25, "", {0, 0}), t);
    for (const state_case& state : display_states()) {
        const picture_placement& p = state.picture;
        EXPECT_EQ(character_box(t, 0, p), state.first_cell) << state.name;
        EXPECT_EQ(character_box(t, 2023, p), state.last_cell) << state.name;
        for (int32_t offset = 0; offset < static_cast<int32_t>(t.text.size()); offset++) {
            const pixel_box box      = character_box(t, offset, p);
            const cell_position cell = cell_of_offset(t, offset);
            // A newline has no cell, so it gets a box without width at the picture's right edge.
            // It is left out of the checks below, since no point could lie in it.
            if (cell.column == t.columns) {
                ASSERT_EQ(box.width, 0) << state.name << ": the newline of row " << cell.row;
                ASSERT_EQ(box.x, p.left + p.width) << state.name;
                continue;
            }
            // Cells abut: each starts where the one before it ends, and the middle of each
            // names it again.
            if (cell.column > 0) {
                const pixel_box before = character_box(t, offset - 1, p);
                // Compared edge to edge because stretched cells may differ in size by a pixel; a
                // gap or overlap would leave pixels with no character or with two.
                ASSERT_EQ(before.x + before.width, box.x) << state.name << " at " << offset;
            }
            ASSERT_EQ(character_at(t, p, box.x + box.width / 2, box.y + box.height / 2), offset)
                << state.name;
        }
        EXPECT_EQ(character_at(t, p, p.left - 1, p.top), -1) << state.name << ": left of it";
        // top + height is the first line outside the picture, so this also catches a bound that is
        // off by one.
        EXPECT_EQ(character_at(t, p, p.left, p.top + p.height), -1) << state.name << ": below";
    }
    // The text has 2024 characters, so 2024 is the first offset without one.
    EXPECT_EQ(character_box(t, 2024, display_states()[0].picture), pixel_box{}) << "past the end";
}

} // namespace
