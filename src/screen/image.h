// Screen images: text pages and images in one table, named by handles.
// A negative handle -i names table slot i; a handle n >= 0 names screen page n.
// Records live in fixed blocks of 4096 that never move, so the display thread may
// keep reading display_image while the program thread grows the table.
#pragma once

#include <atomic>
#include <cstdint>

namespace vorlix {

constexpr uint16_t blank_cell = 0x0720; // space, light grey on black

constexpr uint32_t image_owns_palette = 1; // flags bit 0: palette freed with the record
constexpr uint32_t image_is_page      = 2; // flags bit 1: a screen page listed in page_list
constexpr uint32_t image_owns_data    = 4; // flags bit 2: cells freed with the record

struct image_record {
    void* lock_record;           // raw-memory-access guard; unused here
    uint64_t lock_id;            // its id; 0 in every record of this system
    uint8_t valid;               // 1 while the slot is in use
    uint8_t is_text;             // 1: text page of character cells
    uint8_t is_console;          // 1: stands for the system console; 0 here
    uint16_t width;              // columns of a text page
    uint16_t height;             // rows of a text page
    uint8_t bytes_per_pixel;     // 2 for a text cell
    uint8_t bits_per_pixel;      // 16 for a text page
    uint32_t colour_mask;        // 65535 for a text page
    uint16_t compat_mode;        // screen mode imitated; 0 = text
    uint32_t fg_colour;          // 0..15, +16 for blinking
    uint32_t bg_colour;          // 0..7
    uint32_t draw_colour;        // colour last used by drawing
    uint32_t font;               // font handle: cell size in pixels
    int16_t view_top;            // first row of the print view (1-based)
    int16_t view_bottom;         // last row of the print view, inclusive
    int16_t cursor_col;          // 1-based column of the next character
    int16_t cursor_row;          // 1-based row of the next character
    uint8_t cursor_visible;      // 1 when the display draws the text cursor
    uint8_t cursor_start;        // first scan line of the cursor shape
    uint8_t cursor_stop;         // last scan line of the cursor shape
    uint8_t* data;               // cells, row-major: character byte, attribute byte
    uint32_t flags;              // image_owns_palette | image_is_page | image_owns_data
    uint32_t* palette;           // 256 colours 0xAARRGGBB
    uint32_t transparent_colour; // 0xFFFFFFFF (none)
    uint8_t blend_off;           // graphics only
    uint8_t wrap_pending; // 1: last output filled the last column; 2: also show cursor on next row
    uint8_t print_mode;   // 3 (fill background); unused on text pages
    double draw_scale;    // drawing-language scale: 1.0 on text pages
    double draw_angle;    // drawing-language angle: 0 on text pages
};

// Table storage: blocks of image_block_records records at stable addresses.
constexpr int32_t image_block_records = 4096;
image_record* image_at(int32_t index); // the record of a slot (index < image_capacity)

extern int32_t image_capacity; // records the table has room for
extern int32_t image_count;    // slots handed out so far: the next fresh index
extern int32_t page_count;     // entries of page_list
extern int32_t* page_list;     // image index of each screen page, 0 = not made yet

// The three current images. display_image is read by the display thread (acquire) and
// written by the program thread (release); write and read images belong to the program thread.
extern image_record* write_image;
extern int32_t write_image_index;
extern image_record* read_image;
extern int32_t read_image_index;
extern std::atomic<image_record*> display_image;
extern std::atomic<int32_t> display_image_index;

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
