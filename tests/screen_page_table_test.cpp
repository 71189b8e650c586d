// Screen images: slots and the free stack, handles, copies, frees, page copies and the current
// images, on the default screen made as at start-up.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/shared_flags.h"
#include "screen/page_table.h"
#include "screen/print.h"
#include "support/screen_dump.h"

using namespace vorlix;

namespace {

// Starts each test from a new default screen and keeps a pointer to its first page. An error left
// pending would stop most image calls of the next test, so TearDown clears it.
class images : public ::testing::Test {
  protected:
    void SetUp() override { page0 = make_default_screen(); }
    void TearDown() override { error_pending.store(0); }

    // Takes the pending error code and clears it.
    static int32_t take_error() { return error_pending.exchange(0); }

    // The descriptor borrows the characters, so text has to stay alive until print_string returns.
    // A new_line of 1 ends the line after the text.
    static void print(std::string_view text, int32_t new_line = 0) {
        string_desc s = borrowed_string(text);
        print_string(&s, new_line);
    }

    image_record* page0 = nullptr;
};

} // namespace

// A handle is the negated slot number. Slots 0 and 1 are reserved, so page 0 is slot 2 with handle
// -2, page 7 is slot 9, and the image count is 10.
TEST_F(images, start_up_makes_eight_pages_after_the_two_reserved_slots) {
    EXPECT_EQ(get_write_image(), -2);
    EXPECT_EQ(get_read_image(), -2);
    EXPECT_EQ(get_display_image(), -2);
    EXPECT_EQ(display_image.load(), page0);
    ASSERT_EQ(image_state().page_count, 8);
    EXPECT_EQ(image_state().image_count, 10);
    for (int p = 0; p < 8; ++p) {
        EXPECT_EQ(image_state().page_list[p], 2 + p);
        EXPECT_EQ(image_at(image_state().page_list[p])->flags, image_owns_palette | image_is_page)
            << p;
    }
    EXPECT_EQ(image_at(0)->width, 0); // reserved slots stay empty
    EXPECT_EQ(image_at(1)->data, nullptr);
}

TEST_F(images, copy_of_the_write_image_has_the_same_state_and_its_own_cells_and_palette) {
    print("HELLO");
    page0->fg_colour = 14;
    // The last argument tells whether a mode was given; with 0 the mode is ignored.
    int32_t handle   = copy_image(get_write_image(), 0, 0);
    // Slots 0 to 9 are taken at start-up, so the first copy gets slot 10.
    ASSERT_EQ(handle, -10);
    const image_record* copy = image_at(10);
    EXPECT_EQ(screen_dump(copy), screen_dump(page0));
    EXPECT_EQ(cursor_dump(copy), "cursor 1,6 wrap 0 view 1-24");
    EXPECT_EQ(copy->fg_colour, 14u);
    EXPECT_EQ(copy->font, 16u);
    // The buffers must differ while their contents match, or printing to the copy would change the
    // page as well.
    EXPECT_NE(copy->data, page0->data);
    EXPECT_NE(copy->palette, page0->palette);
    EXPECT_EQ(std::memcmp(copy->palette, page0->palette, 256 * 4), 0);
    // The copy owns both buffers and is not marked as a page, which is what allows free_image to
    // accept it later.
    EXPECT_EQ(copy->flags, image_owns_palette | image_owns_data);

    // Output goes on at the copied cursor, column 6, so the blank and WORLD follow HELLO in the
    // copy while the page keeps its own text and cursor.
    set_write_image(handle);
    print(" WORLD");
    EXPECT_EQ(screen_dump(copy), expected_screen({{1, "HELLO WORLD"}}));
    EXPECT_EQ(screen_dump(page0), expected_screen({{1, "HELLO"}}));
    EXPECT_EQ(cursor_dump(page0), "cursor 1,6 wrap 0 view 1-24");

    // Switching back resumes output where the page left it.
    set_write_image(0);
    // The image was selected by page number 0, and its cursor is still at 1,6, so the mark lands
    // right behind HELLO.
    print("!");
    EXPECT_EQ(screen_dump(page0), expected_screen({{1, "HELLO!"}}));
    // A page selected by its number is reported by its handle.
    EXPECT_EQ(get_write_image(), -2);

    free_image(handle, 1);
    EXPECT_EQ(take_error(), 0);
    // The record can still be read after the free; valid tells that the slot is no longer in use.
    EXPECT_EQ(image_at(10)->valid, 0);
}

TEST_F(images, copy_keeps_a_pending_wrap) {
    // Exactly 80 characters fill the row and leave the cursor on column 80 with the wrap still to
    // come. A copy without that flag would overwrite column 80 with its next character.
    print(std::string(80, 'x'));
    ASSERT_EQ(page0->wrap_pending, 1);
    int32_t handle = copy_image(get_write_image(), 0, 1);
    EXPECT_EQ(image_at(-handle)->wrap_pending, 1);
    EXPECT_EQ(image_at(-handle)->cursor_col, 80);
}

TEST_F(images, copy_with_another_mode_raises_5) {
    // A refused mode returns -1, unlike the 0 returned for a bad handle or a pending error.
    EXPECT_EQ(copy_image(-2, 13, 1), -1);
    EXPECT_EQ(take_error(), 5);
    // The refusal takes no slot, so the next copy still gets slot 10.
    EXPECT_EQ(image_state().image_count, 10);
    // A mode that is not given is not checked.
    EXPECT_EQ(copy_image(-2, 13, 0), -10);
    EXPECT_EQ(take_error(), 0);
}

TEST_F(images, freeing_a_copy_that_is_write_and_read_image_falls_back_to_the_display_image) {
    int32_t handle = copy_image(-2, 0, 0);
    set_write_image(handle);
    set_read_image(handle);
    free_image(0, 0); // no handle: the write image
    EXPECT_EQ(take_error(), 0);
    EXPECT_EQ(get_write_image(), -2);
    EXPECT_EQ(get_read_image(), -2);
    // The record pointers have to follow the handles, or later output would go to the freed copy.
    EXPECT_EQ(image_state().write_image, page0);
    EXPECT_EQ(image_state().read_image, page0);
    EXPECT_EQ(image_at(-handle)->valid, 0);
}

TEST_F(images, screen_pages_and_non_negative_handles_cannot_be_freed) {
    struct row {
        int32_t handle, passed, error;
    };
    // Pages and handles from 0 up give 5; negative handles that name no image in use give 258.
    // With passed 0 the handle is ignored and the write image is meant, here page 0, so the answer
    // is 5 again.
    for (row r : {row{-2, 1, 5}, row{-5, 1, 5}, row{0, 1, 5}, row{3, 1, 5}, row{0, 0, 5},
                  row{-10, 1, 258}, row{-1, 1, 258}, row{-123456, 1, 258}}) {
        free_image(r.handle, r.passed);
        EXPECT_EQ(take_error(), r.error) << r.handle << " passed " << r.passed;
    }
    EXPECT_EQ(image_at(2)->valid, 1);
    EXPECT_EQ(image_state().write_image, page0);
    // Printing shows that page 0 can still be used after all the refused calls.
    print("STILL HERE");
    EXPECT_EQ(screen_dump(page0), expected_screen({{1, "STILL HERE"}}));
}

TEST_F(images, released_slots_come_back_last_released_first) {
    int32_t a = copy_image(-2, 0, 0);
    int32_t b = copy_image(-2, 0, 0);
    ASSERT_EQ(a, -10);
    ASSERT_EQ(b, -11);
    // Slot 10 is released before 11, so 11 is on top of the stack and comes back first, then 10.
    // With the stack empty a new slot, 12, is added, which makes 13 slots counting 0 to 12.
    free_image(a, 1);
    free_image(b, 1);
    EXPECT_EQ(copy_image(-2, 0, 0), b);
    EXPECT_EQ(copy_image(-2, 0, 0), a);
    EXPECT_EQ(copy_image(-2, 0, 0), -12);
    EXPECT_EQ(image_state().image_count, 13);
}

TEST_F(images, copy_page_moves_only_the_cells) {
    print("PAGE");
    int32_t handle = copy_image(-2, 0, 0);
    set_write_image(handle);
    image_record* copy = image_at(-handle);
    // This goes to the copy and moves its cursor to row 2. The page's cursor must stay at 1,5
    // after copy_page, since cursor and colours do not travel.
    print("+COPY", 1);
    copy->data[3999] = 0x1E; // the last attribute byte must travel too
    copy_page(handle, -2);
    EXPECT_EQ(take_error(), 0);
    // 80 x 25 cells of two bytes each, a character and its attribute, make 4000 bytes.
    EXPECT_EQ(std::memcmp(page0->data, copy->data, 4000), 0);
    EXPECT_EQ(screen_dump(page0), expected_screen({{1, "PAGE+COPY"}}));
    EXPECT_EQ(cursor_dump(page0), "cursor 1,5 wrap 0 view 1-24");
    EXPECT_EQ(page0->data[4000], ' '); // the gap behind the page's cells stays
}

TEST_F(images, copy_page_to_itself_does_nothing) {
    print("SAME");
    // Handle -2 and page number 0 name the same image.
    copy_page(-2, 0);
    EXPECT_EQ(take_error(), 0);
    EXPECT_EQ(screen_dump(page0), expected_screen({{1, "SAME"}}));
}

TEST_F(images, copy_page_between_different_shapes_raises_5_and_copies_nothing) {
    // create_image returns a slot number, with 0 for a failure, so it is negated below to make a
    // handle.
    int32_t small = create_image(40, 25, 0);
    ASSERT_NE(small, 0);
    copy_page(-small, -2);
    EXPECT_EQ(take_error(), 5);
    EXPECT_EQ(screen_dump(page0), expected_screen({}));
}

TEST_F(images, bad_negative_handles) {
    // Slot 10 has not been handed out; slot 1 is reserved; -2 is fine.
    set_write_image(-10);
    EXPECT_EQ(take_error(), 258);
    set_read_image(-1);
    EXPECT_EQ(take_error(), 258);
    // A copy from a bad handle returns 0, which cannot be taken for a new handle because those are
    // negative.
    EXPECT_EQ(copy_image(-10, 0, 0), 0);
    EXPECT_EQ(take_error(), 258);
    copy_page(-10, -2);
    // copy_page reports 5 for a bad handle on either side, where selecting and copying report 258.
    EXPECT_EQ(take_error(), 5);
    copy_page(-2, -10);
    EXPECT_EQ(take_error(), 5);
    EXPECT_EQ(image_state().write_image, page0);
    EXPECT_EQ(image_state().read_image, page0);
    // A freed slot is as bad as one never handed out.
    int32_t handle = copy_image(-2, 0, 0);
    free_image(handle, 1);
    set_write_image(handle);
    EXPECT_EQ(take_error(), 258);
}

TEST_F(images, a_pending_error_stops_copy_free_page_copy_and_selection) {
    int32_t handle = copy_image(-2, 0, 0);
    // Each call below gets valid arguments, so whatever keeps it from acting is the pending 6, and
    // the 6 itself must survive them all.
    error_pending.store(6);
    EXPECT_EQ(copy_image(-2, 0, 0), 0);
    free_image(handle, 1);
    EXPECT_EQ(image_at(-handle)->valid, 1);
    set_write_image(handle);
    EXPECT_EQ(image_state().write_image, page0);
    set_read_image(handle);
    EXPECT_EQ(image_state().read_image, page0);
    // Makes the copy differ from the page; without that, a page copy that wrongly went ahead could
    // not be noticed.
    image_at(-handle)->data[0] = 'Z';
    copy_page(handle, -2);
    EXPECT_EQ(page0->data[0], ' ');
    EXPECT_EQ(error_pending.load(), 6);
}

// Naming page 9 extends the page list to ten entries. Page 8 is left at 0, which can mean "no
// page" because slot 0 is reserved, and page 9 gets the next new slot, 10.
TEST_F(images, page_handles_beyond_the_eighth_make_pages_on_demand) {
    set_write_image(9);
    EXPECT_EQ(take_error(), 0);
    ASSERT_EQ(image_state().page_count, 10);
    EXPECT_EQ(image_state().page_list[8], 0); // made only when named
    ASSERT_EQ(image_state().page_list[9], 10);
    const image_record* page = image_at(10);
    EXPECT_EQ(image_state().write_image, page);
    // The flags leave out palette ownership because the palette belongs to page 0; releasing it
    // along with this page would take it from the others.
    EXPECT_EQ(page->flags, image_is_page | image_owns_data);
    EXPECT_EQ(page->palette, page0->palette); // shared with page 0
    EXPECT_EQ(page->width, 80);
    EXPECT_EQ(page->height, 25);
    EXPECT_EQ(cursor_dump(page), "cursor 1,1 wrap 0 view 1-24");
    EXPECT_EQ(screen_dump(page), expected_screen({}));
    free_image(-10, 1);
    EXPECT_EQ(take_error(), 5);
}

TEST_F(images, text_records_and_their_views) {
    struct row {
        int32_t width, height, index, view_bottom;
    };
    // The view leaves out the last row unless it is the only one: height 25 gives 24, 2 gives 1,
    // and 1 also gives 1. A width or height below 1 returns index 0 without raising an error and
    // without using up a slot.
    for (row r : {row{80, 25, 10, 24}, row{10, 1, 11, 1}, row{1, 2, 12, 1}, row{0, 5, 0, 0},
                  row{5, 0, 0, 0}, row{-1, 5, 0, 0}}) {
        int32_t index = create_image(r.width, r.height, 0);
        EXPECT_EQ(index, r.index) << r.width << "x" << r.height;
        if (index == 0) continue;
        const image_record* image = image_at(index);
        EXPECT_EQ(image->view_top, 1);
        EXPECT_EQ(image->view_bottom, r.view_bottom);
        EXPECT_EQ(image->flags, image_owns_palette | image_owns_data);
        // The bottom right cell, so the blanking has to reach the very end of the data.
        EXPECT_EQ(cell_value(image, r.height, r.width), blank_cell);
        EXPECT_EQ(image->colour_mask, 65535u);
        EXPECT_EQ(image->transparent_colour, 0xFFFFFFFFu);
    }
    EXPECT_EQ(error_pending.load(), 0);
}

TEST_F(images, the_table_grows_without_moving_records) {
    image_record* page_before = image_at(2);
    std::vector<int32_t> slots;
    // Slots 10 to 5009 are handed out, 5010 in all with the first ten, so the table has to grow on
    // the way.
    for (int i = 0; i < 5000; ++i) slots.push_back(allocate_image_slot());
    EXPECT_EQ(slots.front(), 10);
    EXPECT_EQ(slots.back(), 5009);
    EXPECT_EQ(image_state().image_capacity, 8192);
    // display_image and the tests hold plain pointers to records, so growing must leave each
    // record at its address.
    EXPECT_EQ(image_at(2), page_before);
    EXPECT_EQ(display_image.load(), page_before);
    EXPECT_EQ(screen_dump(page_before), expected_screen({}));

    // The free stack grows past 4096 entries and still hands out the last released slot first.
    for (int32_t slot : slots) EXPECT_EQ(release_image_slot(uint32_t(slot)), 1);
    EXPECT_EQ(allocate_image_slot(), 5009);
    EXPECT_EQ(allocate_image_slot(), 5008);
    EXPECT_EQ(release_image_slot(8192), 0); // beyond the table
    // The slot was handed out again just above, so its first release succeeds and the second finds
    // it unused.
    EXPECT_EQ(release_image_slot(5009), 1);
    EXPECT_EQ(release_image_slot(5009), 0); // not in use
    EXPECT_EQ(error_pending.load(), 0);
}
