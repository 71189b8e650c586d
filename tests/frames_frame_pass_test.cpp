// The display thread's frames (full, incremental, blink, cursor), the plan of the cells a pass
// draws, the auto_frames and screen_change_pause hand-shakes, the marked cells drawn inverse and
// the cursor shapes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/emulated_memory.h"
#include "core/shared_flags.h"
#include "core/time_base.h"
#include "frames/frame_pass.h"
#include "frames/frame_pool.h"
#include "input/marked_cells.h"
#include "platform/message_box.h"
#include "screen/fonts.h"
#include "screen/page_table.h"
#include "screen/text_screen.h"

using namespace vorlix;

namespace {

// Records the text of each message box in place of showing it, for as long as the object lives.
// The hook holds this object's address, so an instance must stay where it was made, and the
// destructor has to take the hook out before the list of texts is gone.
struct boxes_seen {
    std::vector<std::string> texts;
    boxes_seen() {
        // Answering ok at once lets a pass that reports a failure carry on inside the test; what
        // it does after the box can then be checked.
        platform_set_message_box_hook([this](const box_request& r) {
            texts.push_back(r.text);
            return box_answer::ok;
        });
    }
    ~boxes_seen() { platform_set_message_box_hook(nullptr); }
};

// A hand-made text page (the display thread's view of a screen page).
struct test_page {
    // Two bytes a cell, row after row: the character first, then its attribute.
    std::vector<uint8_t> cells;
    uint32_t palette[256] = {};
    image_record record{};

    explicit test_page(int columns = 80, int rows = 25, uint32_t font = 16) {
        cells.resize(static_cast<size_t>(columns) * rows * 2);
        for (size_t i = 0; i < cells.size(); i += 2) {
            cells[i]     = ' ';
            cells[i + 1] = 0x07;
        }
        // The record refers to the bytes in cells, which is how a later put() reaches the next
        // pass. The vector must therefore keep its storage: no resize after this point, and no
        // copy of a test_page put on display in place of the original.
        record      = text_page_record(cells.data(), columns, rows, palette);
        record.font = font;
        init_image_palette(&record);
    }
    // Column and row count from 0 and are not checked against the page. On 80 columns, cell (3, 2)
    // is cell 163, so its character is byte 326 and its attribute byte 327.
    void put(int x, int y, uint8_t ch, uint8_t attribute) {
        cells[(y * record.width + x) * 2]     = ch;
        cells[(y * record.width + x) * 2 + 1] = attribute;
    }
};

// The glyph and palette tables, filled before any page copies its palette.
struct font_tables {
    font_tables() {
        fonts_fill_metrics();
        fonts_fill_tables();
    }
};

struct frames_fixture : ::testing::Test {
    // Has to stay above page: members are constructed in the order they are declared, and the
    // page's constructor already needs the filled tables for its palette.
    font_tables tables;
    int32_t tick = 0; // frame steps so far, as the display thread counts them
    test_page page;
    boxes_seen boxes;

    // Also called from inside a test that wants a fresh start for each of its cases. It leaves the
    // cells and the cursor fields of the page as they are, so such a test sets those itself.
    void SetUp() override {
        auto_frames.store(1);
        screen_change_pause.store(0);
        marked_cells_word.store(0);
        show_afresh(page);
    }
    void TearDown() override {
        marked_cells_word.store(0);
        // The page is destroyed with the fixture, so the shared pointer to its record is cleared
        // here, while the record still exists.
        display_image.store(nullptr);
        frame_pool_reset();
        frame_pass_reset();
        tick = 0;
    }
    // The display thread's first pass comes next, over the page p.
    void show_afresh(test_page& p) {
        frame_pass_reset();
        tick = 0;
        frame_pool_reset();
        // With the copies marked invalid the first pass draws the whole page and compares nothing
        // with what an earlier test or page left behind.
        frame_compare_valid.store(0);
        // Only the address is stored, so p has to outlive every pass made over it.
        display_image.store(&p.record);
    }
    // One frame step as the display thread makes it: a pass, then the tick.
    void step() {
        // The pass sees the tick from before the increment: the first step runs at tick 0. A test
        // that sets tick to 8 and then steps gets a pass at 8 and is left with 9.
        run_frame_pass(tick);
        tick++;
    }
    // Needs a frame to exist: before the first one the slot is -1, which is no index into the
    // pool. newest_serial() covers that case and gives 0, a number no frame has, as the first
    // frame gets 1.
    const software_frame& newest() { return frame_pool[frame_pass.newest_frame_slot]; }
    int64_t newest_serial() {
        return frame_pass.newest_frame_slot < 0 ? 0 : newest().serial.load();
    }
    uint32_t pixel(int px, int py) { return newest().pixels[py * newest().width + px]; }
};

// What a cell looks like, worked out from the tables alone; marked cells in inverse colours.
uint32_t expected_pixel(const test_page& page, int px, int py, bool phase, int cursor_x,
                        int cursor_y, cell_span marked = {}) {
    // The pixel is split into a cell and a place within it. With 8 x 16 cells, pixel (19, 37) is
    // cell (2, 2), glyph row 5, glyph column 3.
    const int gw = screen_fonts().font_width[page.record.font],
              gh = screen_fonts().font_height[page.record.font];
    const int x = px / gw, y = py / gh, row = py % gh;
    int col             = px % gw;
    const uint8_t ch    = page.cells[(y * page.record.width + x) * 2];
    const uint8_t a     = page.cells[(y * page.record.width + x) * 2 + 1];
    const uint32_t font = page.record.font;
    // These fonts draw each glyph column two pixels wide, so pixel columns 12 and 13 of a cell
    // both show glyph column 6.
    if (font == 9 || font == 15 || font == 17) col /= 2;
    bool ink;
    if (font == 8 || font == 9) {
        // The glyph tables hold one byte for each pixel, 64 bytes for an 8 x 8 glyph and 128 for
        // an 8 x 16 one.
        ink = screen_fonts().glyphs_8x8[ch * 64 + row * 8 + col] != 0;
    } else {
        // Fonts 14 and 15 take their rows from the 16-row glyphs but leave out the top one: cell
        // row 0 shows glyph row 1.
        const int first = (font == 14 || font == 15) ? 1 : 0;
        // For 'A' (65) in font 16, row 4 and column 2 are byte 65 * 128 + 4 * 8 + 2 = 8354.
        ink             = screen_fonts().glyphs_8x16[ch * 128 + (row + first) * 8 + col] != 0;
    }
    // The low four bits are the ink, the next three the paper and the top bit is blinking: 0x1E is
    // ink 14 on paper 1. The cursor colour is kept apart from f because blinking may replace f
    // below, while the cursor keeps the ink.
    uint32_t f = a & 15, b = (a >> 4) & 7, cursor = a & 15;
    // The comma keeps both steps under the if, so the cursor takes the ink as it is after the
    // swap. The swap has to come before the blink: a marked 0x9E in the second phase must end as
    // solid 14, its new paper, but blinking first would make both colours 1.
    if (marked.holds(y * page.record.width + x)) std::swap(f, b), cursor = f;
    if ((a & 0x80) && phase) f = b;
    // The cursor is tested ahead of the glyph because it covers whatever the cell shows. The shift
    // binds tighter than the &, so the last term picks the mask's bit for this cell row.
    if (page.record.cursor_visible && phase && x == cursor_x && y == cursor_y &&
        (cursor_row_mask(page.record.cursor_start, page.record.cursor_stop, gh) >> row & 1)) {
        return page.palette[cursor];
    }
    return ink ? page.palette[f] : page.palette[b];
}

} // namespace

TEST_F(frames_fixture, first_pass_draws_the_whole_page_with_serial_one) {
    // The three cells lie in two opposite corners and the middle, and one has a character code
    // above 127, so a wrong row length, a cut edge or a signed character would show.
    page.put(0, 0, 'A', 0x1E);
    page.put(79, 24, 219, 0x0C);
    page.put(40, 12, 0x81, 0x70);
    step();
    ASSERT_GE(frame_pass.newest_frame_slot, 0);
    EXPECT_EQ(newest().serial.load(), 1);
    EXPECT_EQ(newest().width, 640);
    EXPECT_EQ(newest().height, 400);
    EXPECT_EQ(newest().state.load(), frame_ready);
    EXPECT_EQ(last_frame_serial.load(), 1);
    EXPECT_EQ(frame_compare_valid.load(), 1);
    for (int py = 0; py < 400; py++) {
        for (int px = 0; px < 640; px++) {
            // The cursor position given here has no effect, as expected_pixel draws a cursor only
            // in the lit phase and tick 0 is the dark one.
            ASSERT_EQ(pixel(px, py), expected_pixel(page, px, py, false, 0, 0))
                << "pixel " << px << "," << py;
        }
    }
    // These colours are written out because expected_pixel reads the same tables as the pass does:
    // an error in a table would be on both sides of the comparison above and go unseen.
    EXPECT_EQ(pixel(0 * 8 + 2, 0 * 16 + 4), 0xFFFFFF55u) << "A's ink is yellow on blue";
    EXPECT_EQ(pixel(0, 0), 0xFF0000AAu);
    EXPECT_EQ(pixel(79 * 8 + 7, 24 * 16 + 15), 0xFFFF5555u) << "glyph 219 is solid";
}

// The phase turns every 8 ticks, so 40 quiet steps give the first frame and then one at each of
// the ticks 8, 16, 24 and 32.
TEST_F(frames_fixture, a_quiet_screen_gives_a_frame_only_when_the_phase_flips) {
    page.put(3, 3, 'B', 0x87);   // blinking
    page.put(10, 10, 'C', 0x07); // steady
    std::vector<int> frames_at;
    int64_t seen = 0;
    for (int n = 0; n < 40; n++) {
        step();
        if (newest_serial() != seen) {
            seen = newest_serial();
            frames_at.push_back(n);
        }
        if (n == 7) {
            // Mark a steady cell and the blinking cell in the newest frame; the blink frame
            // starts from a copy of it and must redraw only the blinking one.
            software_frame& f                  = frame_pool[frame_pass.newest_frame_slot];
            // The top-left pixel of cell (10, 10) in a frame 640 pixels wide. The value is a mark
            // that the drawing of these two cells does not produce, so it survives only where a
            // cell was copied and not drawn.
            f.pixels[(10 * 16) * 640 + 10 * 8] = 0x12345678;
            f.pixels[(3 * 16) * 640 + 3 * 8]   = 0x12345678;
        }
        if (n == 8) {
            EXPECT_EQ(pixel(10 * 8, 10 * 16), 0x12345678u) << "the steady cell was not redrawn";
            EXPECT_NE(pixel(3 * 8, 3 * 16), 0x12345678u) << "the blinking cell was redrawn";
        }
    }
    EXPECT_EQ(frames_at, (std::vector<int>{0, 8, 16, 24, 32}));
    // The last frame comes at step 32 and the seven passes after it draw nothing, yet the shared
    // counter has moved on. A reader must not take a higher last_frame_serial as a sign of a new
    // picture.
    EXPECT_GT(last_frame_serial.load(), newest_serial()) << "unchanged passes still take serials";
}

TEST_F(frames_fixture, blinking_text_shows_only_its_background_in_the_second_phase) {
    page.put(5, 2, 219, 0x80 | 0x20 | 0x0E); // blinking yellow solid block on green
    step();
    EXPECT_EQ(pixel(5 * 8 + 3, 2 * 16 + 8), 0xFFFFFF55u);
    // Jumps straight to the next flip; the step before left the tick at 1, still in the first
    // phase.
    tick = 8;
    step();
    EXPECT_EQ(pixel(5 * 8 + 3, 2 * 16 + 8), 0xFF00AA00u);
    tick = 16;
    step();
    EXPECT_EQ(pixel(5 * 8 + 3, 2 * 16 + 8), 0xFFFFFF55u);
}

TEST_F(frames_fixture, the_default_cursor_is_row_14_in_the_foreground_colour_when_lit) {
    page.record.cursor_visible = 1;
    // The record counts cursor columns and rows from 1, so 3 and 2 mean the cell (2, 1) that is
    // filled below.
    page.record.cursor_col     = 3;
    page.record.cursor_row     = 2;
    page.put(2, 1, ' ', 0x1A); // light green on blue
    step();
    EXPECT_EQ(pixel(2 * 8, 1 * 16 + 14), 0xFF0000AAu) << "dark phase: no cursor";
    tick = 8;
    step();
    for (int row = 0; row < 16; row++) {
        for (int col = 0; col < 8; col++) {
            uint32_t want = row == 14 ? 0xFF55FF55u : 0xFF0000AAu;
            ASSERT_EQ(pixel(2 * 8 + col, 1 * 16 + row), want) << row << "," << col;
        }
    }
}

// With the wrap pending after column 80 of row 5, the cursor shows at the start of the next row,
// cell (0, 5) counted from 0. In row 25 there is no next row, so it stays on the last cell, (79,
// 24).
TEST_F(frames_fixture, wrap_pending_two_shows_the_cursor_at_the_start_of_the_next_row) {
    struct row {
        int16_t col, row;
        int cursor_x, cursor_y;
    } rows[] = {{80, 5, 0, 5}, {80, 25, 79, 24}};
    for (const auto& r : rows) {
        // Starts each case without an earlier frame, so the cursor of the case before cannot be
        // part of what is compared.
        SetUp();
        page.record.cursor_visible = 1;
        page.record.cursor_col     = r.col;
        page.record.cursor_row     = r.row;
        page.record.wrap_pending   = 2;
        tick                       = 8;
        step();
        EXPECT_EQ(frame_pass.last.previous_cursor_column, r.cursor_x);
        EXPECT_EQ(frame_pass.last.previous_cursor_row, r.cursor_y);
        EXPECT_EQ(pixel(r.cursor_x * 8, r.cursor_y * 16 + 14), 0xFFAAAAAAu);
    }
}

TEST_F(frames_fixture, auto_frames_zero_stops_frames_and_minus_one_gives_one_more_pass) {
    step();
    const int64_t first = newest_serial();
    auto_frames.store(0);
    page.put(1, 1, 'X', 0x07);
    // The display loop skips the pass while auto_frames is 0 but keeps counting.
    for (int i = 0; i < 5; i++) {
        if (auto_frames.load() != 0) run_frame_pass(tick);
        tick++;
    }
    EXPECT_EQ(newest_serial(), first);
    // A value of -1 asks for a single pass, which turns it to 0 itself. The tick has only reached
    // 6, before the flip at 8, so the frame that follows comes from the 'X' put while frames were
    // stopped.
    auto_frames.store(-1);
    run_frame_pass(tick);
    EXPECT_GT(newest_serial(), first);
    EXPECT_EQ(auto_frames.load(), 0);
}

TEST_F(frames_fixture, screen_change_pause_is_acknowledged_and_blocks_frames) {
    step();
    const int64_t first = newest_serial();
    page.put(1, 1, 'X', 0x07);
    // The side that changes the screen writes 1 and the pass answers with 2, from which that side
    // can tell that the page is no longer being drawn. Writing 0 afterwards lets frames go on.
    screen_change_pause.store(1);
    auto_frames.store(-1);
    run_frame_pass(tick);
    EXPECT_EQ(screen_change_pause.load(), 2);
    EXPECT_EQ(newest_serial(), first) << "no frame while the page is rebuilt";
    EXPECT_EQ(auto_frames.load(), 0) << "the extra pass was used up";
    // Even with frames switched on, a pause already answered still holds them back; only the 0
    // below ends it.
    auto_frames.store(1);
    run_frame_pass(tick);
    EXPECT_EQ(newest_serial(), first);
    screen_change_pause.store(0);
    // The cell changed before the pause is found now, as the held passes did not record it as
    // drawn.
    run_frame_pass(tick);
    EXPECT_GT(newest_serial(), first);
}

TEST_F(frames_fixture, failures_are_reported_and_the_pass_goes_on_where_it_can) {
    step();
    // No earlier frame although the copies say valid: a full redraw after the box.
    page.put(7, 7, 'Q', 0x4F);
    // A state that contradicts itself: frame_compare_valid is still 1 from the first step, but
    // there is no frame to start a copy from.
    frame_pass.newest_frame_slot = -1;
    step();
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0],
              "Text Screen Update: Failed to locate previous frame's data for comparison");
    // Steps of 3 and 5 share no factor with the 16 rows and 8 columns of a cell, so the sample
    // still meets every row and column of the glyphs across the page.
    for (int py = 0; py < 400; py += 3) {
        for (int px = 0; px < 640; px += 5) {
            ASSERT_EQ(pixel(px, py), expected_pixel(page, px, py, false, 0, 0));
        }
    }
    // No slot at all: the box, and the pass ends before its last step.
    frame_pool[0].state.store(frame_shown);
    // Two slots are being shown and the third holds the newest frame, which the next one may have
    // to be copied from, so none is left to draw in.
    frame_pool[1].state.store(frame_shown);
    frame_pool[2].state.store(frame_ready);
    frame_pass.newest_frame_slot = 2;
    auto_frames.store(-1);
    run_frame_pass(tick);
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_EQ(boxes.texts[1], "Software frame buffer: Failed to find available frame");
    // The request for one more pass is not used up by a pass that failed, so a later pass can
    // still meet it.
    EXPECT_EQ(auto_frames.load(), -1);
}

// Random cell, cursor and phase changes; at random moments the incremental frame is compared
// with a full redraw of the same page at the same tick.
TEST_F(frames_fixture, incremental_frames_equal_a_full_redraw) {
    // The list covers both glyph tables, the double-width fonts, the one that leaves out a glyph
    // row and a 50-row page. Seeding with the font number repeats the same changes on each run.
    for (uint32_t font : {16u, 8u, 9u, 14u, 17u}) {
        test_page p(font == 9 || font == 17 ? 40 : 80, font == 8 ? 50 : 25, font);
        show_afresh(p);
        std::mt19937 random(font);
        const int columns = p.record.width, rows = p.record.height;
        uint32_t serial = 0;
        for (int n = 0; n < 300; n++) {
            switch (random() % 7) {
            case 0:
            case 1:
                p.put(random() % columns, random() % rows, random() % 256, random() % 256);
                break;
            case 2:
                p.record.cursor_col = static_cast<int16_t>(1 + random() % columns);
                p.record.cursor_row = static_cast<int16_t>(1 + random() % rows);
                break;
            case 3:
                p.record.cursor_visible = random() % 2;
                break;
            case 4:
                p.record.cursor_start = random() % 16;
                p.record.cursor_stop  = random() % 16;
                break;
            case 5: {
                // As the window thread marks; the display thread clears it when cells change.
                const int32_t first = random() % (columns * rows);
                // The end may lie beyond the page: on 80 x 25, a start at 1999 can give an end up
                // to 2238, so such spans have to be drawn without leaving the cells.
                const int32_t last  = first + random() % (3 * columns);
                marked_cells_word.store(
                    random() % 4 == 0 ? 0 : marked_cells_word_of({first, last}, ++serial));
                break;
            }
            default:
                p.record.wrap_pending = random() % 3;
                break;
            }
            // A quarter of the steps add 8 and so flip the phase for certain; the others add 0 to
            // 2, which also gives passes with no time gone by.
            tick += random() % 4 == 0 ? 8 : random() % 3;
            run_frame_pass(tick);
            if (random() % 10 != 0) continue;
            // Copied out because the pass below makes another frame the newest one and newest()
            // would then no longer give this one.
            const std::vector<uint32_t> incremental(
                newest().pixels, newest().pixels + newest().width * newest().height);
            // Forces the whole page to be drawn again with the tick, cells, cursor and marking
            // unchanged, so any difference is a cell the incremental pass failed to redraw.
            frame_compare_valid.store(0);
            run_frame_pass(tick);
            ASSERT_EQ(0, std::memcmp(incremental.data(), newest().pixels, incremental.size() * 4))
                << "font " << font << " step " << n;
        }
        const int gh           = screen_fonts().font_height[font];
        // The equality above would miss an error made by both kinds of redraw, so the last frame
        // is also checked against the tables. The cursor cell, phase and marking come from the
        // record of what was drawn, since a pending wrap moves the cursor away from the page's own
        // fields.
        const int cx           = frame_pass.last.previous_cursor_column,
                  cy           = frame_pass.last.previous_cursor_row;
        const bool phase       = frame_pass.last.previous_blink_phase != 0;
        const cell_span marked = frame_pass.last.previous_marked;
        for (int py = 0; py < rows * gh; py++) {
            for (int px = 0; px < columns * screen_fonts().font_width[font]; px++) {
                ASSERT_EQ(pixel(px, py), expected_pixel(p, px, py, phase, cx, cy, marked))
                    << "font " << font << " pixel " << px << "," << py;
            }
        }
    }
    // Each p ends with its turn of the loop, so the shared pointer goes back to the fixture's
    // page, which lasts until after TearDown.
    display_image.store(&page.record);
}

// The renderer presents only a frame's changed rectangle when the window shows the frame it was
// copied from: everything outside the rectangle must equal that frame.
TEST_F(frames_fixture, each_frame_names_what_it_changed_since_the_frame_it_copied) {
    for (uint32_t font : {16u, 9u}) {
        test_page p(font == 9 ? 40 : 80, 25, font);
        show_afresh(p);
        std::mt19937 random(font);
        std::vector<uint32_t> before;
        int64_t before_serial = 0;
        int incremental       = 0;
        for (int n = 0; n < 400; n++) {
            switch (random() % 5) {
            case 0:
            case 1:
                // Columns stay below 40 so that the same changes fit both page widths.
                p.put(random() % 40, random() % 25, random() % 256, random() % 256);
                break;
            case 2:
                p.record.cursor_col = static_cast<int16_t>(1 + random() % 40);
                p.record.cursor_row = static_cast<int16_t>(1 + random() % 25);
                break;
            case 3:
                p.record.cursor_visible = random() % 2;
                break;
            default:
                if (random() % 20 == 0) frame_compare_valid.store(0); // a screen rebuild
                if (random() % 2 == 0) {
                    const int32_t first = random() % 1000;
                    const int32_t last  = first + random() % 100;
                    // The number rises with n and is not 0, so each marking differs from the ones
                    // before it even when the span is the same.
                    marked_cells_word.store(
                        marked_cells_word_of({first, last}, static_cast<uint32_t>(n + 1)));
                }
                break;
            }
            tick += random() % 4 == 0 ? 8 : random() % 3;
            run_frame_pass(tick);
            const software_frame& f = newest();
            if (f.serial.load() == before_serial) continue;
            const std::string at = "font " + std::to_string(font) + " step " + std::to_string(n);
            // A base of 0 names no earlier frame: the frame was drawn whole, and its rectangle
            // must cover all of it. The right and bottom edges are part of the rectangle, hence
            // the - 1.
            if (f.base_serial == 0) {
                EXPECT_EQ(f.changed_left, 0) << at;
                EXPECT_EQ(f.changed_top, 0) << at;
                EXPECT_EQ(f.changed_right, f.width - 1) << at;
                EXPECT_EQ(f.changed_bottom, f.height - 1) << at;
            } else {
                incremental++;
                // The base has to be the frame directly before this one. A rectangle counted from
                // an older frame would leave out what changed in between.
                ASSERT_EQ(f.base_serial, before_serial) << at;
                for (int py = 0; py < f.height; py++) {
                    for (int px = 0; px < f.width; px++) {
                        const bool inside = px >= f.changed_left && px <= f.changed_right &&
                                            py >= f.changed_top && py <= f.changed_bottom;
                        if (inside) continue;
                        ASSERT_EQ(f.pixels[py * f.width + px], before[py * f.width + px])
                            << at << " pixel " << px << "," << py;
                    }
                }
            }
            // The pixels are copied because slots are used again, and a later pass could draw over
            // the frame that the next one is compared with.
            before.assign(f.pixels, f.pixels + f.width * f.height);
            before_serial = f.serial.load();
        }
        // Keeps the test from passing emptily: if nearly every frame were drawn whole, the
        // comparison outside the rectangle would hardly run.
        EXPECT_GT(incremental, 100) << "font " << font;
    }
    display_image.store(&page.record);
}

// A change of one cell names just that cell.
TEST_F(frames_fixture, one_changed_cell_is_the_changed_rectangle) {
    page.record.cursor_visible = 0;
    step();
    const int64_t first = newest_serial();
    page.put(10, 5, 'x', 0x07);
    step();
    EXPECT_EQ(newest().base_serial, first);
    // Cell (10, 5) starts at pixel 10 * 8 = 80 across and 5 * 16 = 80 down, and ends at 80 + 7 =
    // 87 and 80 + 15 = 95.
    EXPECT_EQ(newest().changed_left, 80);
    EXPECT_EQ(newest().changed_top, 80);
    EXPECT_EQ(newest().changed_right, 87);
    EXPECT_EQ(newest().changed_bottom, 95);
}

// The marking is drawn over the page, which keeps its cells: inverse colours, the cursor in
// the inverse ink, blinking text hidden on the inverse background; the frame names only the
// cells whose marking changed.
TEST_F(frames_fixture, marked_cells_are_drawn_inverse_and_only_they_are_redrawn) {
    page.put(3, 2, 219, 0x1E);        // a yellow block on blue
    page.put(4, 2, 219, 0x80 | 0x1E); // the same, blinking
    page.record.cursor_visible       = 1;
    page.record.cursor_col           = 6; // the blank cell (5, 2)
    page.record.cursor_row           = 3;
    const std::vector<uint8_t> cells = page.cells;
    step();
    const int64_t plain = newest_serial();
    // Both ends belong to the span: cells 163 to 165 are columns 3, 4 and 5 of row 2, which gives
    // the rectangle from pixel 24 to 47 below.
    marked_cells_word.store(marked_cells_word_of({2 * 80 + 3, 2 * 80 + 5}, 1));
    tick = 8; // the bright phase: blinking text hidden, the cursor lit
    step();
    EXPECT_EQ(newest().base_serial, plain);
    EXPECT_EQ(newest().changed_left, 3 * 8);
    EXPECT_EQ(newest().changed_right, 6 * 8 - 1);
    EXPECT_EQ(newest().changed_top, 2 * 16);
    EXPECT_EQ(newest().changed_bottom, 3 * 16 - 1);
    EXPECT_EQ(pixel(3 * 8 + 4, 2 * 16 + 8), 0xFF0000AAu) << "the block in the blue of its paper";
    EXPECT_EQ(pixel(4 * 8 + 4, 2 * 16 + 8), 0xFFFFFF55u) << "blinking away on yellow paper";
    EXPECT_EQ(pixel(5 * 8 + 4, 2 * 16 + 8), 0xFFAAAAAAu) << "a blank cell turns light grey";
    EXPECT_EQ(pixel(5 * 8 + 4, 2 * 16 + 14), 0xFF000000u) << "the cursor in the inverse ink";
    EXPECT_EQ(pixel(6 * 8 + 4, 2 * 16 + 8), 0xFF000000u) << "the next cell is not marked";
    EXPECT_EQ(page.cells, cells) << "the page is not written";
    marked_cells_word.store(0);
    // Back in the dark phase with the marking gone: the cursor is unlit, and the cells must return
    // to their own colours although the page did not change.
    tick = 16;
    step();
    EXPECT_EQ(pixel(5 * 8 + 4, 2 * 16 + 8), 0xFF000000u);
    EXPECT_EQ(pixel(3 * 8 + 4, 2 * 16 + 8), 0xFFFFFF55u);
}

TEST_F(frames_fixture, a_change_of_the_marked_cells_clears_the_marking_but_not_a_newer_one) {
    page.record.cursor_visible = 0;
    // Cells 80 to 84 are columns 0 to 4 of row 1, so the 'x' at column 10 lies outside and must
    // leave the marking alone.
    const cell_span span{80, 84};
    marked_cells_word.store(marked_cells_word_of(span, 1));
    step();
    EXPECT_EQ(pixel(80 * 0 + 8, 16 + 8), 0xFFAAAAAAu) << "(1, 1) marked";
    page.put(10, 1, 'x', 0x07); // outside
    step();
    EXPECT_EQ(marked_cells_word.load(), marked_cells_word_of(span, 1));
    // Changed cells under the marking, and a new marking over them made before the pass:
    // the new one is drawn over the cells as they are now.
    page.put(2, 1, 'x', 0x07);
    // The span is the same and only the number differs. That number is what tells a marking made
    // over the changed cells from the one already drawn, which would have to be cleared.
    marked_cells_word.store(marked_cells_word_of(span, 2));
    step();
    EXPECT_EQ(marked_cells_word.load(), marked_cells_word_of(span, 2));
    EXPECT_EQ(pixel(8, 16 + 8), 0xFFAAAAAAu);
    // Column 4 is cell 84, the last one of the span, so the end counts as marked here too. This
    // marking was drawn by the pass before, so the change now clears it.
    page.put(4, 1, 'y', 0x07);
    step();
    EXPECT_EQ(marked_cells_word.load(), 0u) << "its cells changed";
    EXPECT_EQ(pixel(8, 16 + 8), 0xFF000000u) << "drawn plain in the same pass";
}

namespace vorlix {
// GoogleTest finds PrintTo through the namespace of the type it prints, so these two stand in
// vorlix and not in the unnamed namespace; a failed comparison then shows positions in place of
// raw bytes.
void PrintTo(const cell_position& p, std::ostream* out) {
    *out << "(" << p.column << "," << p.row << ")";
}
void PrintTo(const cell_rect& r, std::ostream* out) {
    *out << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}
} // namespace vorlix

namespace {

// A 4 x 3 page: blank cells, a blinking 'B' at (1, 1), the visible default cursor at (2, 0),
// the dark phase, the copies valid.
page_snapshot small_page() {
    page_snapshot s;
    s.compare_valid = true;
    s.columns       = 4;
    s.rows          = 3;
    s.font          = 16;
    for (int i = 0; i < 4 * 3; i++) s.cells.insert(s.cells.end(), {' ', 0x07});
    // Row 1, column 1 on 4 columns is cell 5, so its character is byte 10 and its attribute byte
    // 11.
    s.cells[(1 * 4 + 1) * 2]     = 'B';
    s.cells[(1 * 4 + 1) * 2 + 1] = 0x87;
    // Gives every palette entry a colour of its own.
    for (uint32_t i = 0; i < 256; i++) s.palette[i] = 0xFF000000u | i * 0x010101u;
    // A snapshot counts the cursor cell from 0, unlike the page record, which counts from 1.
    s.cursor_column  = 2;
    s.cursor_row     = 0;
    s.cursor_visible = 1;
    s.cursor_start   = 4;
    s.cursor_stop    = 4;
    return s;
}

// Goes row by row from the top, left to right. The plans are compared as lists, so they must name
// their cells in this same order.
std::vector<cell_position> every_cell(int32_t columns, int32_t rows) {
    std::vector<cell_position> cells;
    for (int32_t y = 0; y < rows; y++)
        for (int32_t x = 0; x < columns; x++) cells.push_back({x, y});
    return cells;
}

} // namespace

// The plan against the record of the frame drawn from small_page, after one change.
TEST(frame_plan, draws_what_differs_from_the_last_frame_and_records_what_it_drew) {
    const page_snapshot before = small_page();
    frame_plan drawn;
    // Planned from an empty record just to obtain drawn.next, the record of a frame that shows
    // small_page; each case below starts from it.
    plan_frame({}, before, drawn);
    const last_drawn first = drawn.next;
    struct row {
        const char* what;
        // A change may alter the record of the last frame as well as the new snapshot, so a case
        // can begin from a marking or a cursor place that small_page does not have. Being a plain
        // function pointer, it takes only lambdas that capture nothing.
        void (*change)(last_drawn&, page_snapshot&);
        bool changed, whole;
        std::vector<cell_position> cells;
        cell_rect rect;
    } rows[] = {
        {"nothing changed", [](last_drawn&, page_snapshot&) {}, false, false, {}, {}},
        {"the phase flips: the blinking cell and the cursor cell",
         [](last_drawn&, page_snapshot& s) { s.blink_phase = s.cursor_phase = 1; },
         true,
         false,
         {{2, 0}, {1, 1}},
         {1, 0, 2, 1}},
        {"the cursor moves: the cell it left and the one it reached",
         [](last_drawn&, page_snapshot& s) {
             s.cursor_column = 3;
             s.cursor_row    = 2;
         },
         true,
         false,
         {{2, 0}, {3, 2}},
         {2, 0, 3, 2}},
        {"the cursor changes shape: its cell",
         [](last_drawn&, page_snapshot& s) { s.cursor_start = 0; },
         true,
         false,
         {{2, 0}},
         {2, 0, 2, 0}},
        {"the cursor moves outside the page, where it was: a frame of no cells is named whole",
         [](last_drawn& l, page_snapshot& s) {
             // Both positions are off the page but in different rows, so the cursor counts as
             // moved while no cell needs drawing. With no cells to put a rectangle around, the
             // plan names the whole page.
             l.previous_cursor_column = -1;
             s.cursor_column          = -1;
             s.cursor_row             = 1;
         },
         true,
         false,
         {},
         {0, 0, 3, 2}},
        {"the palette changes: everything",
         [](last_drawn&, page_snapshot& s) { s.palette[200] ^= 1; },
         true,
         true,
         every_cell(4, 3),
         {0, 0, 3, 2}},
        {"the copies were marked invalid: everything",
         [](last_drawn&, page_snapshot& s) { s.compare_valid = false; },
         true,
         true,
         every_cell(4, 3),
         {0, 0, 3, 2}},
        {"a marking appears: its cells",
         [](last_drawn&, page_snapshot& s) {
             // On 4 columns, cells 5 and 6 are (1, 1) and (2, 1).
             s.marked = {5, 6};
         },
         true,
         false,
         {{1, 1}, {2, 1}},
         {1, 1, 2, 1}},
        {"the marking moves: the cells it left and those it took",
         [](last_drawn& l, page_snapshot& s) {
             // Cells 5 and 6 are marked before and after and need no drawing. Cell 4 loses the
             // marking and 7 and 8 gain it, which gives (0, 1), (3, 1) and (0, 2); the rectangle
             // around them also takes in cells that are not in the list.
             l.previous_marked = {4, 6};
             s.marked          = {5, 8};
         },
         true,
         false,
         {{0, 1}, {3, 1}, {0, 2}},
         {0, 1, 3, 2}},
        {"the marking goes: its cells",
         [](last_drawn& l, page_snapshot&) {
             l.previous_marked = {8, 11};
         },
         true,
         false,
         {{0, 2}, {1, 2}, {2, 2}, {3, 2}},
         {0, 2, 3, 2}},
        {"a page of another size: everything",
         [](last_drawn&, page_snapshot& s) {
             s.columns = 3;
             // The cells have to match the new size, 3 x 3 cells of two bytes each, as the plan
             // reads them by columns and rows.
             s.cells.resize(3 * 3 * 2);
         },
         true,
         true,
         every_cell(3, 3),
         {0, 0, 2, 2}},
    };
    for (const row& r : rows) {
        // Fresh copies for each case, so that no change carries over into the next one.
        last_drawn last   = first;
        page_snapshot now = before;
        r.change(last, now);
        frame_plan plan;
        plan_frame(last, now, plan);
        EXPECT_EQ(plan.changed, r.changed) << r.what;
        EXPECT_EQ(plan.whole, r.whole) << r.what;
        EXPECT_EQ(plan.cells, r.cells) << r.what;
        // A plan that draws nothing is not held to any rectangle or new record.
        if (!plan.changed) continue;
        EXPECT_EQ(plan.changed_cells, r.rect) << r.what;
        // The record is the snapshot drawn: the same page at the next step (the copies valid
        // again once a frame exists) needs no frame.
        EXPECT_EQ(plan.next.previous_cells, now.cells) << r.what;
        page_snapshot again = now;
        // Needed for the case that marks the copies invalid: left at false, the second plan would
        // be a whole redraw again and could not show that the record is complete.
        again.compare_valid = true;
        frame_plan next;
        plan_frame(plan.next, again, next);
        EXPECT_FALSE(next.changed) << r.what;
    }
}

TEST(cursor_shape, scan_lines_map_to_cell_rows) {
    struct row {
        uint8_t start, stop;
        int32_t gh;
        // Bit n stands for cell row n, counted from the top: 0x6000 is rows 13 and 14. The table
        // shows that the same scan lines land elsewhere in other heights, with 4-4 giving row 14
        // of 16, 13 of 14 and 7 of 8. A start below the stop line, as in 9-4, runs from row 4 to
        // the bottom (0xFFF0), while 5-0 gives no cursor at all.
        uint32_t rows;
    } rows[] = {
        {0, 0, 16, 0x0001}, {5, 0, 16, 0},      {9, 4, 16, 0xFFF0},  {2, 2, 16, 0x0004},
        {4, 4, 16, 0x4000}, {4, 4, 8, 0x0080},  {6, 7, 16, 0x6000},  {6, 8, 16, 0x7000},
        {3, 9, 16, 0xFF00}, {3, 9, 14, 0x3F80}, {0, 3, 16, 0x000F},  {1, 7, 8, 0x00FE},
        {2, 3, 16, 0x000C}, {2, 4, 16, 0x7000}, {2, 12, 16, 0xFFFC}, {4, 4, 14, 0x2000},
        {20, 9, 8, 0},      {9, 20, 8, 0x00F0}, {6, 7, 8, 0x00C0},
    };
    for (const row& r : rows) {
        // The message turns start and stop into int because a stream would print a uint8_t as a
        // character.
        EXPECT_EQ(cursor_row_mask(r.start, r.stop, r.gh), r.rows)
            << int(r.start) << "-" << int(r.stop) << " in " << r.gh;
    }
}
