// The default text screen: the start-up call of set_screen_mode, its pages in emulated memory,
// repeated and refused calls, and the pause handshake with a display thread producing frames.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "core/emulated_memory.h"
#include "core/shared_flags.h"
#include "screen/page_table.h"
#include "screen/print.h"
#include "screen/text_screen.h"
#include "support/screen_dump.h"

using namespace vorlix;

namespace {

class text_screen : public ::testing::Test {
  protected:
    void SetUp() override { page0 = make_default_screen(); }
    void TearDown() override {
        error_pending.store(0);
        display_thread_started.store(0);
    }
    image_record* page0 = nullptr;
};

} // namespace

TEST_F(text_screen, every_page_is_an_80_by_25_text_page_in_the_colour_text_window) {
    for (int p = 0; p < 8; ++p) {
        SCOPED_TRACE(p);
        const image_record* page = image_at(image_state().page_list[p]);
        EXPECT_EQ(page->data, emulated_memory + 0xB8000 + 4096 * p);
        EXPECT_EQ(page->width, 80);
        EXPECT_EQ(page->height, 25);
        EXPECT_EQ(page->is_text, 1);
        EXPECT_EQ(page->compat_mode, 0);
        EXPECT_EQ(page->bytes_per_pixel, 2);
        EXPECT_EQ(page->bits_per_pixel, 16);
        EXPECT_EQ(page->colour_mask, 65535u);
        EXPECT_EQ(page->font, 16u);
        EXPECT_EQ(page->fg_colour, 7u);
        EXPECT_EQ(page->bg_colour, 0u);
        EXPECT_EQ(page->draw_colour, 7u);
        EXPECT_EQ(cursor_dump(page), "cursor 1,1 wrap 0 view 1-24");
        EXPECT_EQ(page->cursor_visible, 0);
        EXPECT_EQ(page->cursor_start, 4);
        EXPECT_EQ(page->cursor_stop, 4);
        EXPECT_EQ(page->print_mode, 3);
        EXPECT_EQ(page->transparent_colour, 0xFFFFFFFFu);
        EXPECT_EQ(page->draw_scale, 1.0);
        EXPECT_EQ(page->flags, image_owns_palette | image_is_page);
        EXPECT_EQ(page->palette[7], 0xFFAAAAAAu);
        EXPECT_EQ(page->palette[16], 0u);
    }
    EXPECT_EQ(frame_compare_valid.load(), 0);
    EXPECT_EQ(active_page_number(), 0);
}

TEST_F(text_screen, all_cells_of_the_window_are_blank) {
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col)
            ASSERT_EQ(cell_value(page0, row, col), blank_cell) << row << "," << col;
    EXPECT_EQ(emulated_memory[0xB8000], 32);
    EXPECT_EQ(emulated_memory[0xB8001], 7);
    EXPECT_EQ(emulated_memory[0xB8FA0], 32); // the gap behind page 0's 4000 bytes
    EXPECT_EQ(emulated_memory[0xC7FFE], 32);
    EXPECT_EQ(emulated_memory[0xC7FFF], 7); // last byte of the 64 KiB window
    EXPECT_EQ(emulated_memory[0xC8000], 0); // first byte beyond it is left alone
    EXPECT_EQ(emulated_memory[0xB7FFF], 0);
}

TEST_F(text_screen, mode_0_again_keeps_the_screen) {
    string_desc s = borrowed_string("KEEP");
    print_string(&s, 0);
    int32_t count = image_state().image_count;
    set_screen_mode(0, 0, 0, 0, 0, 1);
    set_screen_mode(0, 0, 0, 0, 0, 0); // nothing given
    EXPECT_EQ(error_pending.load(), 0);
    EXPECT_EQ(image_state().image_count, count);
    EXPECT_EQ(image_state().write_image, page0);
    EXPECT_EQ(screen_dump(page0), expected_screen({{1, "KEEP"}}));
    EXPECT_EQ(cursor_dump(page0), "cursor 1,5 wrap 0 view 1-24");
}

TEST_F(text_screen, refused_modes_and_a_pending_error_leave_the_screen_alone) {
    struct row {
        int32_t mode, pending, error;
    };
    for (row r : {row{5, 0, 5}, row{3, 0, 5}, row{6, 0, 5}, row{14, 0, 5}, row{0, 9, 9}}) {
        error_pending.store(r.pending);
        std::memcpy(page0->data, "M\x07", 2);
        int32_t count = image_state().image_count;
        set_screen_mode(r.mode, 0, 0, 0, 0, 1);
        EXPECT_EQ(error_pending.exchange(0), r.error) << r.mode;
        EXPECT_EQ(image_state().image_count, count);
        EXPECT_EQ(page0->data[0], 'M');
        EXPECT_EQ(get_display_image(), -2);
    }
}

// With the display thread producing frames, the program thread asks it to pause (1), waits for
// its answer (2), builds the screen and lets it run again (0). A stand-in display thread checks
// that no page exists while it has not yet answered, and that the screen is complete once it
// may run again.
TEST(text_screen_pause, a_screen_made_while_frames_are_produced_waits_for_the_display_thread) {
    make_default_screen();
    image_table_reset(); // no screen yet, as before the start-up call
    image_table_clear_and_reserve();
    display_thread_started.store(1);
    auto_frames.store(1);
    std::atomic<int> pages_before_answer{-1};
    std::atomic<int> display_after_resume{0};
    std::thread display([&] {
        while (screen_change_pause.load() != 1) std::this_thread::yield();
        pages_before_answer.store(image_state().page_list[0]);
        screen_change_pause.store(2);
        while (screen_change_pause.load() != 0) std::this_thread::yield();
        display_after_resume.store(get_display_image());
    });
    set_screen_mode(0, 0, 0, 0, 0, 1);
    display.join();
    display_thread_started.store(0);
    EXPECT_EQ(pages_before_answer.load(), 0);
    EXPECT_EQ(display_after_resume.load(), -2);
    EXPECT_EQ(screen_change_pause.load(), 0);
    EXPECT_EQ(frame_compare_valid.load(), 0);
}
