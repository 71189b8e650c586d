/*
 * Hands out image slots from a table of fixed blocks, builds text page records in them and maps
 * program handles to slots. A request passes through resolve_handle, which turns a handle into a
 * slot index and makes a missing screen page on the way, and then works on the record that
 * image_at finds. Freed slots go onto a stack and are reused before fresh ones. Index 0 doubles as
 * "no image", so image_table_clear_and_reserve has to take slots 0 and 1 before images are made.
 * Ownership flags in each record decide which buffers discard_image frees.
 */
#include "screen/page_table.h"

#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/shared_flags.h"
#include "screen/fonts.h"
#include "screen/shared_page.h"

namespace vorlix {

namespace {

// Room for image_block_records * image_max_blocks records; the block pointers never move either.
constexpr int32_t image_max_blocks = 4096;

// The storage the table starts in; later storage comes from the allocator.
image_record first_block[image_block_records];                // the table's first block
// Entry 0 is static storage, the others are filled by grow_table. Code that frees blocks therefore
// has to start at entry 1.
image_record* image_blocks[image_max_blocks] = {first_block}; // further blocks come from calloc
int32_t first_free_stack[image_block_records];                // the free stack until it must grow
int32_t first_page_list[8]; // page_list until a ninth page is asked for

// Before the process entry: no slot handed out, page_list {0}, all current images slot 0.
constexpr image_table_state table_at_start() {
    image_table_state start;
    start.free_image_stack = first_free_stack;
    start.page_list        = first_page_list;
    start.write_image      = first_block;
    start.read_image       = first_block;
    return start;
}
// Built at compile time, so the table is already usable while other static objects are being
// constructed.
constinit image_table_state table = table_at_start();

constexpr uint32_t owned_flags = image_owns_palette | image_owns_data;

// copy_image's arguments_given: bit 0, the mode is given.
constexpr int32_t copy_mode_given = 1;

// The last row of a page's default print view: the row above the last, but at least row 1.
int16_t default_view_bottom(int32_t height) {
    // A height of 25 gives 24, keeping the last row out of the view; a height of 1 gives 1 instead
    // of an empty view.
    return int16_t(height - 1 < 1 ? 1 : height - 1);
}

// Adds one block and leaves the existing ones in place, so record pointers held elsewhere stay
// valid. Capacity grows in whole blocks, so the division gives the first unused entry: capacity
// 8192 means blocks 0 and 1 exist and block 2 is next.
bool grow_table() {
    int32_t block = table.image_capacity / image_block_records;
    if (block >= image_max_blocks) return false;
    auto* records =
        static_cast<image_record*>(std::calloc(image_block_records, sizeof(image_record)));
    if (records == nullptr) return false;
    // The block is entered before the capacity rises, so an index below image_capacity has storage
    // behind it.
    image_blocks[block] = records;
    table.image_capacity += image_block_records;
    return true;
}

bool grow_free_stack() {
    int64_t wanted = int64_t{table.free_image_capacity} + image_block_records;
    if (wanted > INT32_MAX) return false;
    auto* grown = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * wanted));
    if (grown == nullptr) return false;
    // Copying the full capacity is right because release_image_slot calls this only when the stack
    // is full.
    std::memcpy(grown, table.free_image_stack, sizeof(int32_t) * table.free_image_capacity);
    // The first stack is a static array and must not reach free.
    if (table.free_image_stack != first_free_stack) std::free(table.free_image_stack);
    table.free_image_stack    = grown;
    table.free_image_capacity = static_cast<int32_t>(wanted);
    return true;
}

// Frees what the record owns and gives its slot back; unlike free_image it ignores a pending error.
void discard_image(int32_t index) {
    image_record* record = image_at(index);
    // Both buffers go before the slot is released, because the release zeroes the record and with
    // it the flags and pointers. A borrowed palette has no ownership flag and is left alone.
    if (record->flags & image_owns_data) std::free(record->data);
    if (record->flags & image_owns_palette) std::free(record->palette);
    release_image_slot(static_cast<uint32_t>(index));
}

// The table index a handle names, or 0 after raising bad_code. Slots 0 and 1 are reserved and
// empty, so their handles are refused like slots never handed out.
int32_t resolve_handle(int32_t handle, error_code bad_code) {
    if (handle < 0) {
        // Widened to 64 bits first, since negating the smallest 32-bit handle would overflow.
        // Handle -5 becomes index 5.
        int64_t index = -int64_t{handle};
        // The range tests come before image_at, which checks nothing itself.
        if (index < 2 || index >= table.image_count || image_at(int32_t(index))->valid == 0) {
            raise_error(bad_code);
            return 0;
        }
        return static_cast<int32_t>(index);
    }
    // A page handle makes its page on first use. The call returns no result, so success is read
    // back from page_list, where 0 means no page.
    ensure_screen_page(handle);
    if (handle >= table.page_count || table.page_list[handle] == 0) {
        raise_error(bad_code); // the page could not be made
        return 0;
    }
    return table.page_list[handle];
}

} // namespace

const image_table_state& image_state() {
    return table;
}

// Index 5000 lies in block 1 at record 904. The caller must keep the index between 0 and
// image_capacity - 1.
image_record* image_at(int32_t index) {
    return image_blocks[index / image_block_records] + index % image_block_records;
}

void image_table_reset() {
    for (int32_t block = 1; block < table.image_capacity / image_block_records; ++block) {
        std::free(image_blocks[block]);
        image_blocks[block] = nullptr;
    }
    std::memset(static_cast<void*>(first_block), 0, sizeof(first_block));
    // Grown storage has to be freed before table is overwritten below, which drops the only
    // pointers to it.
    if (table.free_image_stack != first_free_stack) std::free(table.free_image_stack);
    if (table.page_list != first_page_list) std::free(table.page_list);
    table              = table_at_start();
    // Resetting the state only points page_list back at this array; its contents survive, so entry
    // 0 is cleared by hand. Later entries are zeroed by grow_page_list when they come into use.
    first_page_list[0] = 0;
    display_image.store(table.write_image);
    display_image_index.store(table.write_image_index);
}

// Keeps the blocks already allocated, unlike image_table_reset, and empties them.
void image_table_clear_and_reserve() {
    for (int32_t block = 0; block < table.image_capacity / image_block_records; ++block)
        std::memset(static_cast<void*>(image_blocks[block]), 0,
                    sizeof(image_record) * image_block_records);
    table.image_count    = 0;
    table.free_image_top = -1;
    table.page_list[0]   = 0; // the zeroed table holds no pages any more
    table.page_count     = 1;
    // With the count at 0 and the free stack empty, these two calls take exactly slots 0 and 1.
    // They stay without cells, and resolve_handle refuses them.
    allocate_image_slot();
    allocate_image_slot();
}

// Takes the most recently freed slot first, then the next fresh index, adding a block when none is
// left. Apart from valid the record is still all zero, so the caller has to fill it in.
int32_t allocate_image_slot() {
    int32_t index;
    if (table.free_image_top >= 0) {
        index = table.free_image_stack[table.free_image_top--];
    } else {
        if (table.image_count >= table.image_capacity && !grow_table()) {
            raise_error(error_code::image_table_exhausted);
            return 0;
        }
        index = table.image_count++;
    }
    image_at(index)->valid = 1;
    return index;
}

// Returns 1 when the slot was given back. An index out of range or a slot already free gives 0, so
// a second release cannot push the same index twice and have it handed out to two images.
int32_t release_image_slot(uint32_t index) {
    if (index >= uint32_t(table.image_capacity)) return 0;
    image_record* record = image_at(int32_t(index));
    if (record->valid == 0) return 0;
    // Room on the stack is secured before the record is cleared, so a failure here leaves the
    // record as it was. The top is an index, -1 when empty: with room for 4096 entries, 4095 means
    // full.
    if (table.free_image_top >= table.free_image_capacity - 1 && !grow_free_stack()) {
        raise_error(error_code::image_free_stack_exhausted);
        return 0;
    }
    // A guard (lock_id) belongs to the raw-memory feature, which never makes one here. Screen
    // pages are never released, so the record cleared is not one the display thread may read.
    std::memset(static_cast<void*>(record), 0, sizeof(image_record));
    table.free_image_stack[++table.free_image_top] = int32_t(index);
    return 1;
}

// Only fills in values and allocates nothing. The flags start at 0, so whoever stores the record
// must add the ownership bits for buffers that are to be freed with it.
image_record text_page_record(uint8_t* cells, int32_t width, int32_t height, uint32_t* palette) {
    // clang-format off
    return image_record{
        .lock_record = nullptr, .lock_id = 0, .valid = 1, .is_text = 1, .is_console = 0,
        .width = uint16_t(width), .height = uint16_t(height),
        .bytes_per_pixel = 2, .bits_per_pixel = 16, .colour_mask = 65535, .compat_mode = 0,
        .fg_colour = 7, .bg_colour = 0, .draw_colour = 7, .font = 16,
        .view_top = 1, .view_bottom = default_view_bottom(height), .cursor_col = 1, .cursor_row = 1,
        .cursor_visible = 0, .cursor_start = 4, .cursor_stop = 4,
        .data = cells, .flags = 0, .palette = palette, .transparent_colour = 0xFFFFFFFF,
        .blend_off = 0, .wrap_pending = 0, .print_mode = 3, .draw_scale = 1.0, .draw_angle = 0.0,
    };
    // clang-format on
}

// Wraps the given cells, which may be null, in a new record that owns its palette but not the
// cells. Returns the slot index, or 0 when the arguments are refused or the palette cannot be
// allocated.
int32_t create_image_record(uint8_t* buffer, int32_t width, int32_t height, int32_t compat_mode) {
    if (width < 1 || height < 1) return 0;
    // Only text pages are built; their columns and rows must fit the signed 16-bit cursor.
    if (compat_mode != 0 || width > INT16_MAX || height > INT16_MAX) return 0;
    int32_t index = allocate_image_slot();
    // Zeroed because init_image_palette fills only the first 16 entries; the other 240 stay 0.
    auto* palette = static_cast<uint32_t*>(std::calloc(256, sizeof(uint32_t)));
    if (palette == nullptr) {
        release_image_slot(uint32_t(index));
        return 0;
    }
    // A slot just handed out is not displayed yet: the display thread reads none of it.
    image_record* record = image_at(index);
    *record              = text_page_record(buffer, width, height, palette);
    record->flags        = image_owns_palette;
    init_image_palette(record);
    return index;
}

int32_t create_image(int32_t width, int32_t height, int32_t compat_mode) {
    int32_t index = create_image_record(nullptr, width, height, compat_mode);
    if (index == 0) return 0;
    image_record* record = image_at(index);
    size_t cells         = size_t(width) * size_t(height);
    record->data         = static_cast<uint8_t*>(std::malloc(cells * 2));
    if (record->data == nullptr) {
        // image_owns_data is not set yet, so this frees the palette and the slot only.
        discard_image(index);
        return 0;
    }
    // Each cell is a character byte, then an attribute byte: 0x0720 is stored as 0x20, 0x07.
    // Writing single bytes keeps that layout whatever the machine's byte order. An 80 by 25 page
    // has 2000 cells in 4000 bytes.
    for (size_t i = 0; i < cells; ++i) {
        record->data[2 * i]     = blank_cell & 0xFF;
        record->data[2 * i + 1] = blank_cell >> 8;
    }
    record->flags |= image_owns_data;
    return index;
}

void init_image_palette(image_record* record) {
    if (record->bytes_per_pixel == 4) return;
    // Sixteen colours cover a text attribute. The font tables must be filled before the first
    // image is made, or these entries would be copied as 0.
    std::memcpy(record->palette, screen_fonts().palette_256, 16 * sizeof(uint32_t));
}

// Also sends the cursor home and restores the default print view, so cursor or view settings made
// earlier are lost.
int32_t apply_image_font(int32_t font, image_record* record) {
    // Only records just made come here, before any of them is the displayed page.
    record->font        = uint32_t(font);
    record->cursor_col  = 1;
    record->cursor_row  = 1;
    record->view_top    = 1;
    record->view_bottom = default_view_bottom(record->height);
    return 1;
}

int32_t grow_page_list(int32_t entries) {
    // The list never shrinks here; asking for fewer entries than it has counts as success.
    if (entries <= table.page_count) return 1;
    if (entries > table.page_list_capacity) {
        auto* grown = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size_t(entries)));
        if (grown == nullptr) return 0;
        // Only entries below page_count carry meaning, so only those are copied. A failed
        // allocation above leaves the old list in use.
        std::memcpy(grown, table.page_list, sizeof(int32_t) * size_t(table.page_count));
        if (table.page_list != first_page_list) std::free(table.page_list);
        table.page_list          = grown;
        table.page_list_capacity = entries;
    }
    // New entries must be cleared explicitly: malloc leaves them undefined, and after
    // reset_page_list the kept storage still holds old indices.
    for (int32_t n = table.page_count; n < entries; ++n) table.page_list[n] = 0;
    table.page_count = entries;
    return 1;
}

// Dropping the count to 1 first makes grow_page_list zero entries 1 and up again. The images that
// were listed are not freed.
void reset_page_list(int32_t entries) {
    table.page_count   = 1;
    table.page_list[0] = 0;
    grow_page_list(entries);
}

// The page must already be below page_count. The flag is what makes free_image refuse the record
// later.
void list_screen_page(int32_t page, int32_t index) {
    image_at(index)->flags |= image_is_page;
    table.page_list[page] = index;
}

void ensure_screen_page(int32_t page) {
    // The order matters: the list is grown before its entry is read. Asking for page 3 when only
    // page 0 is listed adds entries 1 to 3 but makes page 3 alone.
    if (page < 0 || grow_page_list(page + 1) == 0 || table.page_list[page] != 0) return;
    // This pointer stays good across create_image even if the table grows, because blocks do not
    // move.
    const image_record* screen = image_at(table.page_list[0]);
    int32_t index              = create_image(screen->width, screen->height, screen->compat_mode);
    if (index == 0) return; // no screen to copy the shape from, or no memory
    image_record* record = image_at(index);
    // The new page shares page 0's palette, so a colour change there shows on both. Its own
    // palette is freed and the ownership flag cleared, otherwise discarding the page would free
    // the shared one.
    if (record->bytes_per_pixel != 4) {
        std::free(record->palette);
        record->flags &= ~image_owns_palette;
        record->palette = screen->palette;
    }
    apply_image_font(int32_t(screen->font), record);
    list_screen_page(page, index);
}

// Returns the negative handle of the copy, 0 for a pending error or a bad handle, and -1 for a
// wrong mode or lack of memory. No copy can have handle -1, since slot 1 is reserved.
int32_t copy_image(int32_t handle, int32_t mode, int32_t arguments_given) {
    if (error_pending.load() != 0) return 0;
    int32_t source_index = resolve_handle(handle, error_code::invalid_handle);
    if (source_index == 0) return 0;
    const image_record* source = image_at(source_index);
    if ((arguments_given & copy_mode_given) != 0 && mode != source->compat_mode) {
        raise_error(error_code::illegal_function_call);
        return -1;
    }
    size_t bytes  = size_t(source->bytes_per_pixel) * source->width * source->height;
    // At least one byte is requested, so a null result can only mean failure.
    auto* data    = static_cast<uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes));
    auto* palette = source->palette == nullptr
                        ? nullptr
                        : static_cast<uint32_t*>(std::malloc(256 * sizeof(uint32_t)));
    if (data == nullptr || (source->palette != nullptr && palette == nullptr)) {
        // Either pointer may be null here, which free accepts.
        std::free(data);
        std::free(palette);
        return -1;
    }
    int32_t index      = allocate_image_slot();
    image_record* copy = image_at(index);
    *copy              = *source;
    copy->lock_record  = nullptr;
    copy->lock_id      = 0;
    std::memcpy(data, source->data, bytes);
    copy->data  = data;
    // The copy is an ordinary image even when the source is a screen page, so free_image will take
    // it. A page with flags 6 (page, own cells) yields 4 here, and 5 once the copied palette is
    // added.
    copy->flags = (copy->flags & ~(owned_flags | image_is_page)) | image_owns_data;
    if (palette != nullptr) {
        std::memcpy(palette, source->palette, 256 * sizeof(uint32_t));
        copy->palette = palette;
        copy->flags |= image_owns_palette;
    }
    return -index;
}

void free_image(int32_t handle, int32_t arguments_given) {
    if (error_pending.load() != 0) return;
    const bool handle_given = arguments_given != 0;
    if (handle_given && handle >= 0) {
        raise_error(error_code::illegal_function_call);
        return;
    }
    // Without an argument the current write image is meant; its index is negated to form a handle,
    // so slot 7 becomes -7.
    int32_t index = resolve_handle(!handle_given ? -table.write_image_index : handle,
                                   error_code::invalid_handle);
    if (index == 0) return;
    // A page can also be named by its negative slot handle, which passes the sign test above, so
    // the flag is checked too.
    if (image_at(index)->flags & image_is_page) {
        raise_error(error_code::illegal_function_call);
        return;
    }
    // The write and read images fall back to the displayed one before the record is cleared, so
    // neither keeps pointing at a released slot.
    if (index == table.write_image_index) {
        table.write_image       = display_image.load();
        table.write_image_index = display_image_index.load();
    }
    if (index == table.read_image_index) {
        table.read_image       = display_image.load();
        table.read_image_index = display_image_index.load();
    }
    discard_image(index);
}

// Copies cells only; the destination keeps its own cursor, colours and print view. Page handles
// that do not exist yet are made first.
void copy_page(int32_t source_handle, int32_t destination_handle) {
    if (error_pending.load() != 0) return;
    int32_t from = resolve_handle(source_handle, error_code::illegal_function_call);
    if (from == 0) return;
    int32_t to = resolve_handle(destination_handle, error_code::illegal_function_call);
    // Copying a page onto itself is accepted and does nothing.
    if (to == 0 || to == from) return;
    const image_record* source = image_at(from);
    image_record* destination  = image_at(to);
    bool same_shape            = source->bytes_per_pixel == destination->bytes_per_pixel &&
                      source->height == destination->height && source->width == destination->width;
    if (!same_shape ||
        (source->bytes_per_pixel == 1 && source->colour_mask > destination->colour_mask)) {
        raise_error(error_code::illegal_function_call);
        return;
    }
    // The display thread may be showing the destination; every record here is a text page.
    page_put_cells(destination, 0, source->data, size_t(source->width) * source->height);
}

// Takes a slot index, not a handle, and checks nothing, so the caller must pass a slot in use.
void set_current_images(int32_t index) {
    image_record* record    = image_at(index);
    table.write_image       = record;
    table.write_image_index = index;
    table.read_image        = record;
    table.read_image_index  = index;
    // The index is stored first, so a thread that loads the new record pointer and then the index
    // cannot get the previous index.
    display_image_index.store(index);
    display_image.store(record);
}

// Moves only the write image; the read and displayed images stay. A bad handle raises an error and
// changes nothing.
void set_write_image(int32_t handle) {
    if (error_pending.load() != 0) return;
    int32_t index = resolve_handle(handle, error_code::invalid_handle);
    if (index == 0) return;
    table.write_image       = image_at(index);
    table.write_image_index = index;
}

void set_read_image(int32_t handle) {
    if (error_pending.load() != 0) return;
    int32_t index = resolve_handle(handle, error_code::invalid_handle);
    if (index == 0) return;
    table.read_image       = image_at(index);
    table.read_image_index = index;
}

// Gives the slot form even for a screen page: a page in slot 2 is reported as -2, which
// resolve_handle accepts just like the page number.
int32_t get_write_image() {
    return -table.write_image_index;
}
int32_t get_read_image() {
    return -table.read_image_index;
}
int32_t get_display_image() {
    return -display_image_index.load();
}

} // namespace vorlix
