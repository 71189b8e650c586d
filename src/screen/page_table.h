// The table of screen pages (the runtime calls them images): text pages and images in one
// table, named by handles.
// A negative handle -i names table slot i; a handle n >= 0 names screen page n.
// Records live in fixed blocks of 4096 that never move, so the display thread may
// keep reading display_image while the program thread grows the table.
#pragma once

#include <cstdint>

#include "screen/page_record.h"
#include "screen/shown_page.h"

namespace vorlix {

// Table storage: blocks of image_block_records records at stable addresses.
constexpr int32_t image_block_records = 4096;
image_record* image_at(int32_t index); // the record of a slot (index < image_capacity)

// The table's bookkeeping and two of the three current images, owned by page_table.cpp and changed
// by the program thread alone (and by the process entry before it starts); other units read it
// through image_state(). The third, display_image (screen/shown_page.h), is also read by the
// display and window threads.
struct image_table_state {
    int32_t image_capacity = image_block_records; // records the table has room for
    int32_t image_count    = 0;                   // slots handed out so far: the next fresh index

    // Indices of released slots, handed out again last-released-first.
    int32_t* free_image_stack   = nullptr;
    int32_t free_image_top      = -1;                  // its top entry, -1 when empty
    int32_t free_image_capacity = image_block_records; // entries it has room for

    // The image index of each screen page, 0 while the page is not made.
    int32_t* page_list         = nullptr;
    int32_t page_count         = 1; // its entries
    int32_t page_list_capacity = 8; // entries it has room for

    image_record* write_image = nullptr; // destination of output
    int32_t write_image_index = 0;
    image_record* read_image  = nullptr; // source of reads from the screen
    int32_t read_image_index  = 0;
};
const image_table_state& image_state();

// Tests: the table as the program starts, before the process entry reserves its slots.
void image_table_reset();
void image_table_clear_and_reserve(); // process entry: zero the table, take slots 0 and 1

// A text page of width x height cells, neither the cells nor the palette owned (flags 0): the
// colours, font, cursor and print view that every new text page starts with, marked in use.
image_record text_page_record(uint8_t* cells, int32_t width, int32_t height, uint32_t* palette);

int32_t allocate_image_slot();
int32_t release_image_slot(uint32_t index);
int32_t create_image_record(uint8_t* buffer, int32_t width, int32_t height, int32_t compat_mode);
int32_t create_image(int32_t width, int32_t height, int32_t compat_mode);
void init_image_palette(image_record* record);
int32_t apply_image_font(int32_t font, image_record* record);
// page_list grows to at least entries (new entries 0) and page_count with it; 0 without memory.
int32_t grow_page_list(int32_t entries);
// page_list starts again with entries entries, all 0 (a mode change, before its pages are made).
void reset_page_list(int32_t entries);
// The record at index becomes screen page page (below page_count).
void list_screen_page(int32_t page, int32_t index);
void ensure_screen_page(int32_t page);
// arguments_given bit 0: mode given.
int32_t copy_image(int32_t handle, int32_t mode, int32_t arguments_given);
// arguments_given 0: no handle given (the write_image is freed).
void free_image(int32_t handle, int32_t arguments_given);
void copy_page(int32_t source, int32_t destination);
// The write_image, read_image and display_image all become the record at index.
void set_current_images(int32_t index);
void set_write_image(int32_t handle);
void set_read_image(int32_t handle);
int32_t get_write_image();
int32_t get_read_image();
int32_t get_display_image();

} // namespace vorlix
