// Marking cells with the mouse: the cell under a window pixel in each placement of the frame,
// what presses, drags and runs of clicks mark, and the text a marking copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/marked_cells.h"
#include "render/placement.h"
#include "screen/fonts.h"

using namespace vorlix;

namespace {

// An 80 x 25 page in font 16 whose rows hold the given bytes (code page 437), blank elsewhere.
page_snapshot page_of(const std::vector<std::string>& rows) {
    page_snapshot page;
    page.columns = 80;
    page.rows    = 25;
    page.font    = 16;
    // Two bytes for each cell, 4000 in all: the character at the even index and its attribute
    // after it.
    page.cells.assign(80 * 25 * 2, 0);
    for (size_t i = 0; i < page.cells.size(); i += 2) {
        page.cells[i]     = ' ';
        page.cells[i + 1] = 0x07;
    }
    for (size_t r = 0; r < rows.size(); r++) {
        // Cell r * 80 + c begins at twice that index, so row 2, column 5 is cell 165 at byte 330.
        // Only the character is replaced. A row longer than 80 bytes would run on into the next
        // one.
        for (size_t c = 0; c < rows[r].size(); c++) page.cells[(r * 80 + c) * 2] = rows[r][c];
    }
    return page;
}

// "row,column-row,column" of a span (0-based), "none" when empty.
std::string describe(cell_span span) {
    // The span's ends are cell indexes counted row by row, and the last one is included. Index 174
    // reads as "2,14", since 174 = 2 * 80 + 14.
    if (span.empty()) return "none";
    auto at = [](int32_t i) { return std::to_string(i / 80) + "," + std::to_string(i % 80); };
    return at(span.first) + "-" + at(span.last);
}

} // namespace

TEST(marked_cells_pixels, the_cell_under_a_window_pixel_in_each_placement) {
    fonts_fill_metrics();
    // 80 cells of 8 pixels by 25 cells of 16 pixels make the 640 x 400 frame that is placed in the
    // loop.
    const cell_grid grid{80, 25, 8, 16};
    // A pixel belongs to the cell that covers its centre, and a pixel outside the picture belongs
    // to the nearest cell. At scale 3 a cell takes 24 x 48 pixels, so the corner pixel 1279,799 of
    // a 1280 x 800 window is in column 53, row 16.
    struct row {
        const char* placement;
        display_state mode;
        int32_t window_width, window_height;
        int32_t x, y;
        cell_position cell;
        // Last and with a default, so that only the rows with an enlarged window scale need to
        // name it.
        int32_t window_scale = 1;
    } rows[] = {
        {"window 1:1", display_state::window, 640, 400, 0, 0, {0, 0}},
        {"window 1:1", display_state::window, 640, 400, 7, 15, {0, 0}},
        {"window 1:1", display_state::window, 640, 400, 8, 16, {1, 1}},
        {"window 1:1", display_state::window, 640, 400, 639, 399, {79, 24}},
        // A larger window shows the frame at the top-left: beyond it, the nearest cell.
        {"window enlarged", display_state::window, 1000, 700, 300, 200, {37, 12}},
        {"window enlarged", display_state::window, 1000, 700, 900, 650, {79, 24}},
        // A window at scale 2: 16 x 32 pixels a cell, the same cells wherever it is enlarged.
        {"window at scale 2", display_state::window, 1280, 800, 15, 31, {0, 0}, 2},
        {"window at scale 2", display_state::window, 1280, 800, 16, 32, {1, 1}, 2},
        {"window at scale 2", display_state::window, 1280, 800, 1279, 799, {79, 24}, 2},
        {"window at scale 2, enlarged", display_state::window, 1500, 900, 1400, 850, {79, 24}, 2},
        {"window at scale 3, cut off", display_state::window, 1280, 800, 1279, 799, {53, 16}, 3},
        // Stretched to 1280 x 1024: 16 x 40.96 pixels a cell.
        {"stretched", display_state::stretched, 1280, 1024, 15, 40, {0, 0}},
        {"stretched", display_state::stretched, 1280, 1024, 16, 41, {1, 1}},
        {"stretched", display_state::stretched, 1280, 1024, 1279, 1023, {79, 24}},
        // Aspect kept on 1280 x 1024: a 1280 x 800 picture at y 112, bars above and below.
        {"aspect, bars above and below", display_state::kept_aspect, 1280, 1024, 100, 50, {6, 0}},
        {"aspect, bars above and below", display_state::kept_aspect, 1280, 1024, 100, 143, {6, 0}},
        {"aspect, bars above and below", display_state::kept_aspect, 1280, 1024, 100, 144, {6, 1}},
        {"aspect, bars above and below", display_state::kept_aspect, 1280, 1024, 100, 911, {6, 24}},
        {"aspect, bars above and below",
         display_state::kept_aspect,
         1280,
         1024,
         100,
         1000,
         {6, 24}},
        // Aspect kept on 1920 x 1080: a 1728 x 1080 picture at x 96, 21.6 pixels a cell.
        {"aspect, bars left and right", display_state::kept_aspect, 1920, 1080, 20, 0, {0, 0}},
        {"aspect, bars left and right", display_state::kept_aspect, 1920, 1080, 117, 0, {0, 0}},
        {"aspect, bars left and right", display_state::kept_aspect, 1920, 1080, 118, 0, {1, 0}},
        // Row 1 starts 43.2 pixels down: pixel 43 shows it at its centre, as drawn.
        {"aspect, bars left and right", display_state::kept_aspect, 1920, 1080, 200, 42, {4, 0}},
        {"aspect, bars left and right", display_state::kept_aspect, 1920, 1080, 200, 43, {4, 1}},
        {"aspect, bars left and right",
         display_state::kept_aspect,
         1920,
         1080,
         1823,
         1079,
         {79, 24}},
        {"aspect, bars left and right",
         display_state::kept_aspect,
         1920,
         1080,
         1900,
         540,
         {79, 12}},
    };
    for (const row& r : rows) {
        // The picture's rectangle comes from place_picture and not from the table, so the test
        // covers both steps together: where the frame lands and which cell is then under the
        // pixel.
        const picture_placement picture = place_picture({r.mode, false}, 640, 400, r.window_width,
                                                        r.window_height, r.window_scale);
        const cell_position cell        = cell_at_pixel(
                   {picture.left, picture.top, picture.width, picture.height}, grid, r.x, r.y);
        EXPECT_EQ(cell, r.cell) << r.placement << " at " << r.x << "," << r.y << ": got "
                                << cell.column << "," << cell.row;
    }
}

TEST(mark_gestures, presses_drags_and_runs_of_clicks) {
    // The words that the rows below rely on: "Willkommen" in columns 0 to 9 and "zu" in 11 to 12
    // of row 0, two blanks in columns 5 to 6 and "Explorer" in 7 to 14 of row 2.
    const page_snapshot page = page_of({"Willkommen zu der", "", "Apps:  Explorer  x"});
    enum kind { press, drag, release };
    struct event {
        kind what;
        int32_t column, row;
        // Used only for presses, because drags and releases take no time. Runs of clicks are
        // counted from press to press, which lets some rows leave out the releases between.
        int64_t ms; // time of a press
    };
    // A run of one, two or three clicks marks by cells, words or rows, and a drag extends in the
    // same unit. Double click on column 12 and drag to column 9 of row 2: the span grows from "zu"
    // to the end of "Explorer", 0,11 to 2,14.
    struct row {
        const char* name;
        std::vector<event> events;
        std::string marked; // the span after the last event
        bool copies;        // the last event was a release with something to copy
    } rows[] = {
        {"a plain click marks nothing", {{press, 5, 0, 0}, {release, 5, 0, 0}}, "none", false},
        {"a drag marks from the press cell to the release cell, row by row",
         {{press, 11, 0, 0}, {drag, 20, 1, 0}, {release, 3, 2, 0}},
         "0,11-2,3",
         true},
        {"a drag backwards marks the same stream",
         {{press, 3, 2, 0}, {drag, 40, 2, 0}, {release, 11, 0, 0}},
         "0,11-2,3",
         true},
        {"a drag back to the press cell keeps that cell",
         {{press, 4, 0, 0}, {drag, 6, 0, 0}, {release, 4, 0, 0}},
         "0,4-0,4",
         true},
        {"a double click marks the word",
         {{press, 2, 0, 0}, {release, 2, 0, 0}, {press, 2, 0, 200}, {release, 2, 0, 200}},
         "0,0-0,9",
         true},
        {"a double click on blanks marks the run of blanks",
         {{press, 6, 2, 0}, {release, 6, 2, 0}, {press, 6, 2, 100}, {release, 6, 2, 100}},
         "2,5-2,6",
         true},
        {"a triple click marks the row",
         {{press, 9, 2, 0}, {press, 9, 2, 100}, {press, 9, 2, 200}, {release, 9, 2, 200}},
         "2,0-2,79",
         true},
        {"a double click and a drag extend by words",
         {{press, 12, 0, 0}, {press, 12, 0, 100}, {drag, 9, 2, 100}, {release, 9, 2, 100}},
         "0,11-2,14",
         true},
        {"a triple click and a drag extend by rows",
         {{press, 3, 2, 0}, {press, 3, 2, 100}, {press, 3, 2, 200}, {release, 0, 0, 200}},
         "0,0-2,79",
         true},
        {"the fourth click starts again with one",
         {{press, 2, 0, 0},
          {press, 2, 0, 100},
          {press, 2, 0, 200},
          {press, 2, 0, 300},
          {release, 2, 0, 300}},
         "none",
         false},
        {"presses too far apart are single clicks",
         {{press, 2, 0, 0}, {release, 2, 0, 0}, {press, 2, 0, 401}, {release, 2, 0, 401}},
         "none",
         false},
        {"presses on two cells are single clicks",
         {{press, 2, 0, 0}, {release, 2, 0, 0}, {press, 3, 0, 100}, {release, 3, 0, 100}},
         "none",
         false},
        {"a drag without a press marks nothing",
         {{drag, 9, 2, 0}, {release, 20, 2, 0}},
         "none",
         false},
    };
    for (const row& r : rows) {
        // A new gesture for each row, so that no click of the row before can count towards a run.
        mark_gesture g;
        bool copies = false;
        for (const event& e : r.events) {
            const cell_position p{e.column, e.row};
            // Cleared before each event, so that after the loop it holds the answer of the last
            // event alone.
            copies = false;
            // Milliseconds become nanoseconds, moved on by 5 seconds: a press at 200 ms gets
            // 5,200,000,000. The first press thus never has the time 0.
            if (e.what == press) gesture_press(g, page, p, e.ms * 1'000'000 + 5'000'000'000);
            if (e.what == drag) gesture_drag(g, page, p);
            // The release also takes a position and can extend the span by itself: the row with a
            // triple click has no drag event, yet its release in row 0 marks from there.
            if (e.what == release) copies = gesture_release(g, page, p);
        }
        EXPECT_EQ(describe(g.span), r.marked) << r.name;
        EXPECT_EQ(copies, r.copies) << r.name;
    }
}

TEST(marked_text, each_code_as_its_character_rows_joined_trailing_blanks_dropped) {
    // Codes below 32 and 127 are control characters in ASCII but pictures in code page 437; the
    // text must hold the pictures.
    const std::string pictures = "\x01\x02\x03\x0D\x1F\x7F";
    const std::string box      = "\xC4\xB3\xDA\xBF\xC0\xD9\xC5\xCD\xBA";
    const std::string umlauts  = "\x84\x94\x81\x8E\x99\x9A\xE1";
    // The length 4 is given because the string holds a zero byte, at which a plain literal would
    // end. The entries are rows 0 to 6, so a span starting at 240 begins in row 3 and one at 480
    // in row 6.
    page_snapshot page         = page_of({"Willkommen zu der   ", std::string("a\0b\xFF", 4), "",
                                          pictures + " " + box, umlauts + "   ", "", std::string(80, 'x')});
    // Puts "end" into the first three cells of row 24, the page's last row, for the span that runs
    // past the end. That span goes up to cell 2400, while the last cell of the page is 1999.
    for (int c = 0; c < 3; c++) page.cells[(24 * 80 + c) * 2] = "end"[c];
    struct row {
        const char* name;
        // Both ends are included: 11 to 16 gives the six characters of "zu der".
        cell_span span;
        std::string text;
    } rows[] = {
        {"part of a row", {11, 16}, "zu der"},
        {"a whole row without its trailing blanks", {0, 79}, "Willkommen zu der"},
        {"code 0 is a space; 255 a no-break space, dropped at the row's end", {80, 159}, "a b"},
        {"rows joined by a newline", {11, 80 + 2}, "zu der\na b"},
        {"an empty row is an empty line", {160, 3 * 80 + 1}, "\n\u263A\u263B"},
        {"the pictures of 1-31 and 127, box drawing",
         {240, 319},
         "\u263A\u263B\u2665\u266A\u25BC\u2302 \u2500\u2502\u250C\u2510\u2514\u2518\u253C\u2550"
         "\u2551"},
        {"umlauts", {320, 399}, "\u00E4\u00F6\u00FC\u00C4\u00D6\u00DC\u00DF"},
        {"a full row ends without a newline", {480, 559}, std::string(80, 'x')},
        {"blank rows only", {400, 479}, ""},
        {"a span past the page's end stops there", {24 * 80, 30 * 80}, "end"},
        {"nothing marked", {}, ""},
    };
    // Trailing blanks are dropped in each row and the newline stands only between rows. That is
    // why a row of blanks alone gives an empty string, but an empty line when a further row
    // follows.
    for (const row& r : rows) EXPECT_EQ(marked_text(page, r.span), r.text) << r.name;
}

// Packs a span and a serial number into one 64-bit word, with 0 kept for "nothing marked". A span
// that marks something and fits must therefore never give 0.
TEST(marked_cells_word, holds_a_span_and_a_serial) {
    const cell_span span{81, 1999};
    const uint64_t word = marked_cells_word_of(span, 7);
    EXPECT_NE(word, 0u);
    EXPECT_EQ(marked_span_of(word), span);
    // The serial lets a reader who compares words notice that the same cells have been marked
    // again.
    EXPECT_NE(marked_cells_word_of(span, 8), word) << "a new serial makes a new word";
    EXPECT_EQ(marked_cells_word_of({}, 7), 0u) << "nothing marked is the word 0";
    EXPECT_TRUE(marked_span_of(0).empty());
    // The first index that no longer fits into 16 bits. It gives the word for nothing marked and
    // not a span cut down to other cells.
    EXPECT_EQ(marked_cells_word_of({0, 65536}, 7), 0u) << "beyond 16 bits a span cannot be held";
}
