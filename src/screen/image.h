// Screen images: text pages and images in one table, named by handles.
// A negative handle -i names table slot i; a handle n >= 0 names screen page n.
// Records live in fixed blocks of 4096 that never move, so the display thread may
// keep reading display_image while the program thread grows the table.
#pragma once

#include <atomic>
#include <cstdint>

#include "screen/display_image.h"
#include "screen/image_record.h"

namespace vorlix {

// Table storage: blocks of image_block_records records at stable addresses.
constexpr int32_t image_block_records = 4096;
image_record* image_at(int32_t index); // the record of a slot (index < image_capacity)

extern int32_t image_capacity; // records the table has room for
extern int32_t image_count;    // slots handed out so far: the next fresh index
extern int32_t page_count;     // entries of page_list
extern int32_t* page_list;     // image index of each screen page, 0 = not made yet

// The three current images: write and read images belong to the program thread, display_image
// (screen/display_image.h) is also read by the display and window threads.
extern image_record* write_image;
extern int32_t write_image_index;
extern image_record* read_image;
extern int32_t read_image_index;

void image_table_static_init();   // room for 4096 records, empty free stack, page_list {0}
void image_table_reset_reserve(); // process entry: zero the table, take slots 0 and 1

int32_t allocate_image_slot();
int32_t release_image_slot(uint32_t index);
int32_t create_image_record(uint8_t* buffer, int32_t width, int32_t height, int32_t compat_mode);
int32_t create_image(int32_t width, int32_t height, int32_t compat_mode);
void init_image_palette(image_record* record);
int32_t apply_image_font(int32_t font, image_record* record);
// page_list grows to at least entries (new entries 0) and page_count with it; 0 without memory.
int32_t grow_page_list(int32_t entries);
void ensure_screen_page(int32_t page);
int32_t copy_image(int32_t handle, int32_t mode, int32_t passed);
void free_image(int32_t handle, int32_t passed);
void copy_page(int32_t source, int32_t destination);
void set_write_image(int32_t handle);
void set_read_image(int32_t handle);
int32_t get_write_image();
int32_t get_read_image();
int32_t get_display_image();

} // namespace vorlix
