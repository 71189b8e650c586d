// PRINT, CLS and VIEW PRINT on the default screen. Each case is a short script of runtime calls;
// its expected value is the screen dump (and the cursor) it must leave, so a failing case shows
// the screen it got.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/shared_flags.h"
#include "screen/page_table.h"
#include "screen/print.h"
#include "support/screen_dump.h"

using namespace vorlix;

namespace {

// Some steps are runtime calls and others write to the page directly. The direct ones work as
// set-up even while an error is pending.
enum class op {
    print,      // print_string(text, 0)
    print_line, // print_string(text, 1)
    statement,  // a PRINT statement with one item: fit, print, then end the line
    line_end,   // a PRINT without an item: print_string(empty, 1)
    fit,        // print_item_fit(text)
    locate,     // cursor to row a, column b (as a test set-up)
    view,       // set_print_view(a, b, c)
    cls,        // clear_screen(a, b, c)
    colours,    // fg_colour a, bg_colour b
    fill,       // every row r of the page reads "row r" (as a test set-up)
    glyphs,     // control_chars_as_glyphs = a
};

// For view and cls, c is a bit mask of the arguments given: 1 for the first, 2 for the second. A
// bare {op::cls} is therefore CLS without arguments, while {op::cls, "", 0, 0, 1} is CLS 0.
struct step {
    op what;
    std::string text = {};
    int32_t a = 0, b = 0, c = 0;
};

struct print_case {
    const char* name;
    std::vector<step> script;
    // Rows that are not listed must be blank, so text in a wrong place fails the case too.
    std::vector<std::pair<int, std::string>> rows; // expected non-blank rows
    const char* cursor;                            // expected cursor_dump
};

// Carries out the steps in order. The page passed in must be the current write image, because the
// runtime calls act on that one while locate, colours and fill write to page itself.
void run(image_record* page, const std::vector<step>& script) {
    for (const step& s : script) {
        // Both descriptors borrow their characters. Those of text belong to the script, which
        // outlives the loop.
        string_desc text  = borrowed_string(s.text);
        string_desc empty = borrowed_string("");
        switch (s.what) {
        case op::print:
            print_string(&text, 0);
            break;
        case op::print_line:
            print_string(&text, 1);
            break;
        // The order matters: the fit check may move the cursor to the next row before the first
        // character is printed, and the line end comes last.
        case op::statement:
            print_item_fit(&text);
            print_string(&text, 0);
            print_string(&empty, 1);
            break;
        case op::line_end:
            print_string(&empty, 1);
            break;
        case op::fit:
            print_item_fit(&text);
            break;
        // Sets the two fields without a range check and leaves a pending wrap and the view alone,
        // so a script can start below the view, on row 25.
        case op::locate:
            page->cursor_row = int16_t(s.a);
            page->cursor_col = int16_t(s.b);
            break;
        case op::view:
            set_print_view(s.a, s.b, s.c);
            break;
        case op::cls:
            clear_screen(s.a, s.b, s.c);
            break;
        case op::colours:
            page->fg_colour = uint32_t(s.a);
            page->bg_colour = uint32_t(s.b);
            break;
        case op::glyphs:
            set_control_chars_as_glyphs(s.a);
            break;
        // Covers the rows outside the view as well, so a scroll or clear that goes too far changes
        // a known text.
        case op::fill:
            for (int r = 1; r <= page->height; ++r) poke_row(page, r, "row " + std::to_string(r));
            break;
        }
    }
}

// The expected rows of a filled page (op::fill) with some rows replaced.
std::vector<std::pair<int, std::string>> filled(std::vector<std::pair<int, std::string>> changes,
                                                int first = 1, int last = 25) {
    std::vector<std::pair<int, std::string>> rows;
    for (int r = first; r <= last; ++r) rows.emplace_back(r, "row " + std::to_string(r));
    // The list starts at row first, so with the defaults row 25 is found at index 24. A row
    // outside first to last makes at() throw instead of changing a wrong entry.
    for (auto& [row, text] : changes) rows.at(size_t(row - first)).second = text;
    return rows;
}

// The expected rows of a filled page after one scroll of the default view.
std::vector<std::pair<int, std::string>> scrolled() {
    std::vector<std::pair<int, std::string>> rows;
    // Each row shows the text of the one below it. Row 24 is left out because the scroll blanks
    // it, and row 25 is outside the view and keeps its text.
    for (int r = 1; r <= 23; ++r) rows.emplace_back(r, "row " + std::to_string(r + 1));
    rows.emplace_back(25, "row 25");
    return rows;
}

std::string x(int n) {
    return std::string(size_t(n), 'x');
}

// Gives each test a new default screen and clears the error code afterwards, since a pending error
// would stop the next test's output.
class print : public ::testing::Test {
  protected:
    void SetUp() override { page = make_default_screen(); }
    void TearDown() override { error_pending.store(0); }
    image_record* page = nullptr;
};

// Exactly one row of text, with neighbouring characters that differ, so a lost or shifted one
// shows in the dump.
const std::string letters80 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQR";

} // namespace

// The wrap cases rest on one rule: a character in column 80 leaves the cursor there with wrap 1,
// and the move to the next row waits for more output. So 80 characters and a line end use one row
// change, not two. With 81 characters, the last one first moves to row 2, and the statement end
// then leaves the cursor on 3,1.
TEST_F(print, scripts) {
    // Tabs fill up to the next of the columns 9, 17 and so on: from column 8 that is one blank,
    // from column 9 it is eight. In the cursor case, 5,5 goes right twice to 5,7, up to 4,7, down
    // twice to 6,7 and left to 6,6, where R is printed. In the last case N replaces the first
    // letter of "row 12", and the line end scrolls the result, "Now 12", to row 11.
    const std::vector<print_case> cases = {
        {"a statement ends its line",
         {{op::statement, "Hallo"}},
         {{1, "Hallo"}},
         "cursor 2,1 wrap 0 view 1-24"},
        {"exactly 80 characters wait on column 80, the statement end clears that once",
         {{op::print, letters80}},
         {{1, letters80}},
         "cursor 1,80 wrap 1 view 1-24"},
        {"exactly 80 characters as a statement",
         {{op::statement, letters80}},
         {{1, letters80}},
         "cursor 2,1 wrap 0 view 1-24"},
        {"81 characters as a statement",
         {{op::statement, letters80 + "!"}},
         {{1, letters80}, {2, "!"}},
         "cursor 3,1 wrap 0 view 1-24"},
        {"80 characters with a line end wrap once",
         {{op::print_line, letters80}},
         {{1, letters80}},
         "cursor 2,1 wrap 0 view 1-24"},
        {"a six-character item fits columns 75 to 80",
         {{op::print, x(74)}, {op::statement, "ABCDEF"}},
         {{1, x(74) + "ABCDEF"}},
         "cursor 2,1 wrap 0 view 1-24"},
        {"a seven-character item at column 75 moves to the next row",
         {{op::print, x(74)}, {op::statement, "ABCDEFG"}},
         {{1, x(74)}, {2, "ABCDEFG"}},
         "cursor 3,1 wrap 0 view 1-24"},
        {"an item longer than a line stays at column 1",
         {{op::fit, x(100)}},
         {},
         "cursor 1,1 wrap 0 view 1-24"},
        {"no fit move while a wrap is pending",
         {{op::print, x(80)}, {op::fit, "ABC"}},
         {{1, x(80)}},
         "cursor 1,80 wrap 1 view 1-24"},
        {"a pending wrap survives an empty print and starts the next row with text",
         {{op::print, x(80)}, {op::print, ""}, {op::print, "B"}},
         {{1, x(80)}, {2, "B"}},
         "cursor 2,2 wrap 0 view 1-24"},
        {"a tab at column 1 prints eight spaces",
         {{op::print, "\tX"}},
         {{1, "        X"}},
         "cursor 1,10 wrap 0 view 1-24"},
        {"a tab at column 8 prints one space",
         {{op::print, "1234567\tX"}},
         {{1, "1234567 X"}},
         "cursor 1,10 wrap 0 view 1-24"},
        {"a tab at column 9 prints eight",
         {{op::print, "12345678\tX"}},
         {{1, "12345678        X"}},
         "cursor 1,18 wrap 0 view 1-24"},
        {"a closing tab at column 73 ends on column 80 with a wrap pending",
         {{op::print, x(72) + "\t"}},
         {{1, x(72)}},
         "cursor 1,80 wrap 1 view 1-24"},
        {"a carriage return in a statement ends two lines",
         {{op::statement, "A\r"}},
         {{1, "A"}},
         "cursor 3,1 wrap 0 view 1-24"},
        {"line feed and return both end a line",
         {{op::print, "A\nB\rC"}},
         {{1, "A"}, {2, "B"}, {3, "C"}},
         "cursor 3,2 wrap 0 view 1-24"},
        {"code 11 homes the cursor to the view top",
         {{op::view, "", 5, 10, 3},
          {op::print, "ab\x0b"
                      "C"}},
         {{5, "Cb"}},
         "cursor 5,2 wrap 0 view 5-10"},
        {"code 12 clears the screen",
         {{op::fill}, {op::print, "\x0cZ"}},
         {{1, "Z"}},
         "cursor 1,2 wrap 0 view 1-24"},
        {"cursor right, left, up and down",
         {{op::locate, "", 5, 5}, {op::print, "\x1c\x1c\x1e\x1f\x1f\x1dR"}},
         {{6, "     R"}},
         "cursor 6,7 wrap 0 view 1-24"},
        {"cursor right at column 80 goes to the next row without scrolling",
         {{op::locate, "", 3, 80}, {op::print, "\x1cR"}},
         {{4, "R"}},
         "cursor 4,2 wrap 0 view 1-24"},
        {"cursor right stops on the last column of the view's last row",
         {{op::locate, "", 24, 80}, {op::print, "\x1c"}},
         {},
         "cursor 24,80 wrap 0 view 1-24"},
        {"cursor left at column 1 goes to the end of the row above",
         {{op::locate, "", 3, 1}, {op::print, "\x1dL"}},
         {{2, std::string(79, ' ') + "L"}},
         "cursor 2,80 wrap 1 view 1-24"},
        {"cursor left does nothing at the top left of the view",
         {{op::print, "\x1d\x1eT"}},
         {{1, "T"}},
         "cursor 1,2 wrap 0 view 1-24"},
        {"cursor down stops on the view's last row",
         {{op::locate, "", 24, 1},
          {op::print, "\x1f"
                      "D"}},
         {{24, "D"}},
         "cursor 24,2 wrap 0 view 1-24"},
        {"with control codes as glyphs they print",
         {{op::glyphs, "", 1}, {op::print, "\x07\x09\x0d\x1c"}, {op::glyphs, "", 0}},
         {{1, "\\x07\\x09\\x0D\\x1C"}},
         "cursor 1,5 wrap 0 view 1-24"},
        {"a new line on row 24 scrolls rows 2-24 up and leaves row 25 alone",
         {{op::fill}, {op::locate, "", 24, 7}, {op::line_end}},
         scrolled(),
         "cursor 24,1 wrap 0 view 1-24"},
        {"81 characters on row 24 scroll twice, the second time for the statement end",
         {{op::locate, "", 24, 1}, {op::statement, x(80) + "y"}},
         {{22, x(80)}, {23, "y"}},
         "cursor 24,1 wrap 0 view 1-24"},
        {"a new line below the view lands on the view's last row",
         {{op::fill}, {op::locate, "", 25, 3}, {op::line_end}},
         scrolled(),
         "cursor 24,1 wrap 0 view 1-24"},
        {"a one-row view at the bottom: the program end message",
         {{op::fill},
          {op::view, "", 25, 25, 3},
          {op::line_end},
          {op::print, "Press any key to continue"}},
         filled({{25, "Press any key to continue"}}),
         "cursor 25,26 wrap 0 view 25-25"},
        {"CLS blanks every cell and homes the cursor",
         {{op::fill}, {op::cls}},
         {},
         "cursor 1,1 wrap 0 view 1-24"},
        {"CLS 2 blanks the view only",
         {{op::fill}, {op::view, "", 3, 5, 3}, {op::cls, "", 2, 0, 1}},
         filled({{3, ""}, {4, ""}, {5, ""}}),
         "cursor 3,1 wrap 0 view 3-5"},
        {"CLS with no method blanks the view and the last row",
         {{op::fill}, {op::view, "", 3, 5, 3}, {op::cls}},
         filled({{3, ""}, {4, ""}, {5, ""}, {25, ""}}),
         "cursor 3,1 wrap 0 view 3-5"},
        {"CLS 0 blanks the whole page whatever the view",
         {{op::fill}, {op::view, "", 3, 5, 3}, {op::cls, "", 0, 0, 1}},
         {},
         "cursor 3,1 wrap 0 view 3-5"},
        {"CLS 1 changes no cell but homes the cursor",
         {{op::fill}, {op::locate, "", 9, 9}, {op::cls, "", 1, 0, 1}},
         filled({}),
         "cursor 1,1 wrap 0 view 1-24"},
        {"CLS clears a pending wrap",
         {{op::print, x(80)}, {op::cls}, {op::print, "A"}},
         {{1, "A"}},
         "cursor 1,2 wrap 0 view 1-24"},
        {"VIEW PRINT without rows takes the whole page",
         {{op::print, "abc"}, {op::view, "", 0, 0, 0}},
         {{1, "abc"}},
         "cursor 1,1 wrap 0 view 1-25"},
        {"VIEW PRINT clears a pending wrap",
         {{op::print, x(80)}, {op::view, "", 2, 20, 3}, {op::print, "V"}},
         {{1, x(80)}, {2, "V"}},
         "cursor 2,2 wrap 0 view 2-20"},
        {"a scroll in a view moves only the view's rows",
         {{op::fill}, {op::view, "", 10, 12, 3}, {op::locate, "", 12, 1}, {op::print_line, "N"}},
         filled({{10, "row 11"}, {11, "Now 12"}, {12, ""}}),
         "cursor 12,1 wrap 0 view 10-12"},
    };
    for (const print_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new screen for each case, so that the cells, cursor, view and colours of one case
        // cannot reach the next. The glyph case switches its setting off again in its own script.
        page = make_default_screen();
        run(page, c.script);
        // All these scripts use valid arguments, so an error here explains a wrong screen below.
        EXPECT_EQ(error_pending.load(), 0);
        // The three checks do not stop the loop, so one run shows every failing case with its
        // name.
        EXPECT_EQ(screen_dump(page), expected_screen(c.rows));
        EXPECT_EQ(cursor_dump(page), c.cursor);
    }
}

TEST_F(print, output_scroll_and_clear_use_the_current_colours) {
    // A foreground above 15 blinks. The attribute becomes 0x80 for blinking, plus 0x10 for
    // background 1, plus 0x0E for colour 14, so 9E.
    page->fg_colour = 16 + 14; // blinking yellow
    page->bg_colour = 1;
    run(page, {{op::print, "HOT"}});
    EXPECT_EQ(attribute_dump(page), "1,1-1,3: 9E\n");

    page->fg_colour = 15;
    run(page, {{op::locate, "", 24, 1}, {op::line_end}}); // scroll: new row 24 in white on blue
    // HOT stood on row 1, which the scroll pushed out, so its 9E cells are gone and the new row is
    // the one left with other colours.
    EXPECT_EQ(attribute_dump(page), "24,1-24,80: 1F\n");

    put_character('Q');
    // A cell value has the attribute in the high byte and the character in the low byte.
    EXPECT_EQ(cell_value(page, 24, 1), 0x1F00 | 'Q');
    EXPECT_EQ(cursor_dump(page), "cursor 24,1 wrap 0 view 1-24"); // put_character keeps it

    // The mask 2 says that the colour alone is given, so the 0 is not taken as a method.
    // Background 4 with the kept foreground 15 gives 4F.
    clear_screen(0, 4, 2); // colour given: red background, foreground kept
    EXPECT_EQ(attribute_dump(page), "1,1-25,80: 4F\n");
    EXPECT_EQ(page->bg_colour, 1u); // the given colour is for this clear only

    // Back to light grey on black, the colours of blank_cell; with others the cleared cells would
    // not compare equal.
    page->fg_colour = 7;
    page->bg_colour = 0;
    run(page, {{op::fill}, {op::cls}});
    // Looks at character and attribute of each cell. The inner check is an ASSERT, so it stops at
    // the first wrong cell instead of reporting up to 2000.
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col)
            ASSERT_EQ(cell_value(page, row, col), blank_cell) << row << "," << col;
}

TEST_F(print, refused_arguments_raise_5_and_change_nothing) {
    struct row {
        const char* name;
        step call;
    };
    // The view rows give both arguments, mask 3, so each is refused for its values. The largest
    // colour a text page takes is its colour mask, 65535, so 65536 is the first one refused.
    for (const row& r : {
             row{"view top 0", {op::view, "", 0, 5, 3}},
             row{"view top after bottom", {op::view, "", 10, 5, 3}},
             row{"view bottom beyond the page", {op::view, "", 20, 26, 3}},
             row{"view top beyond the page", {op::view, "", 26, 26, 3}},
             row{"cls method 3", {op::cls, "", 3, 0, 1}},
             row{"cls method -1", {op::cls, "", -1, 0, 1}},
             row{"cls colour above the mask", {op::cls, "", 0, 65536, 3}},
             row{"cls negative colour", {op::cls, "", 0, -1, 2}},
         }) {
        SCOPED_TRACE(r.name);
        page = make_default_screen();
        // The filled page and the cursor at 7,7 make any partial effect visible, such as a cursor
        // sent home before the arguments were checked.
        run(page, {{op::fill}, {op::locate, "", 7, 7}, r.call});
        // Reads the code and clears it, so the next case does not start with an error pending.
        EXPECT_EQ(error_pending.exchange(0), 5);
        EXPECT_EQ(screen_dump(page), expected_screen(filled({})));
        EXPECT_EQ(cursor_dump(page), "cursor 7,7 wrap 0 view 1-24");
    }
}

TEST_F(print, a_pending_error_stops_print_cls_and_view_print_only) {
    // Has to come before the error is set, so that there is text which the refused calls could
    // damage.
    run(page, {{op::fill}, {op::locate, "", 3, 3}});
    error_pending.store(6);
    // Valid calls, each of which would change the cells, the cursor or the view if it went ahead.
    run(page, {{op::print_line, "NO"}, {op::cls}, {op::view, "", 2, 4, 3}});
    EXPECT_EQ(screen_dump(page), expected_screen(filled({})));
    EXPECT_EQ(cursor_dump(page), "cursor 3,3 wrap 0 view 1-24");
    // The parts a statement's caller uses around the item still act.
    put_character('P');
    // At column 3 there is no room for 80 characters, but a whole row holds them, so the cursor
    // moves to row 4. new_line then takes it to row 5.
    run(page, {{op::fit, x(80)}});
    new_line();
    // P replaced the third character of "row 3", and put_character left the cursor where it was.
    EXPECT_EQ(screen_dump(page), expected_screen(filled({{3, "roP 3"}})));
    EXPECT_EQ(cursor_dump(page), "cursor 5,1 wrap 0 view 1-24");
    EXPECT_EQ(error_pending.load(), 6);
}

TEST_F(print, code_7_pauses_a_quarter_second_and_prints_nothing) {
    // A steady clock is not affected when the system time is set during the test.
    auto start = std::chrono::steady_clock::now();
    run(page, {{op::print, "\x07"}});
    auto waited = std::chrono::steady_clock::now() - start;
    // One millisecond below the quarter second leaves room for rounding. There is no upper limit,
    // because a busy machine may take longer to wake the thread.
    EXPECT_GE(waited, std::chrono::milliseconds(249));
    EXPECT_EQ(screen_dump(page), expected_screen({}));
    EXPECT_EQ(cursor_dump(page), "cursor 1,1 wrap 0 view 1-24");
}
