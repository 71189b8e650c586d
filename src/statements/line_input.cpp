#include "statements/line_input.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/shared_flags.h"
#include "core/timeline.h"
#include "input/key_buffers.h"
#include "platform/platform.h"
#include "screen/image.h"
#include "screen/print.h"
#include "screen/shared_page.h"
#include "screen/text_screen.h"

namespace vorlix {

uint32_t line_input_poll_ms = 10;
// Bounds the wait should a key ever come in some other way than bios_key_buffer_put.
uint32_t line_input_idle_limit_ms = 250;

namespace {

constexpr uint8_t key_bell      = 7;
constexpr uint8_t key_backspace = 8;
constexpr uint8_t key_tab       = 9;
constexpr uint8_t key_enter     = 13;

// Working state of one call.
struct line_state {
    std::span<const input_target> targets; // one item each
    bool line_mode = false;                // commas and quotes are ordinary characters
    std::string typed;              // the line as typed, with a character still to be checked
    std::string accepted;           // the typed line after the last check that passed
    std::vector<std::string> items; // one per target
    int32_t backup_image = 0;       // handle of the screen as it was at entry
    int32_t work_image   = 0;       // handle of the copy redraws are printed into
    int16_t entry_col    = 1;       // cursor of the write_image at entry
    int16_t entry_row    = 1;
    uint8_t entry_wrap   = 0;     // its wrap_pending at entry
    int32_t tab_spaces   = 0;     // spaces of a tab still to be typed
    uint32_t mark        = 0;     // temp_list_count at entry
    bool found_no_key    = false; // the last look into the typed-key buffer found it empty
    uint32_t wake_seen   = 0;     // program_wake_word just before that look
};

image_record* record_of(int32_t handle) {
    return image_at(-handle);
}

bool is_string_kind(int32_t kind) {
    return (kind & input_kind_string) != 0;
}

uint64_t width_mask(int32_t width) {
    return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
}

int32_t digit_count(uint64_t value, uint32_t base) {
    int32_t count = 1;
    for (; value >= base; value /= base) ++count;
    return count;
}

int32_t digit_value(char c, uint32_t base) {
    int32_t d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    return d >= 0 && static_cast<uint32_t>(d) < base ? d : -1;
}

// False when a character is not a digit of base or the value would pass limit.
bool digits_value(std::string_view digits, uint32_t base, uint64_t limit, uint64_t& value) {
    value = 0;
    for (char c : digits) {
        int32_t d = digit_value(c, base);
        if (d < 0 || static_cast<uint64_t>(d) > limit) return false;
        if (value > (limit - static_cast<uint64_t>(d)) / base) return false;
        value = value * base + static_cast<uint64_t>(d);
    }
    return true;
}

void store_integer(void* target, int32_t width, uint64_t value) {
    size_t bytes = width <= 8 ? 1 : width <= 16 ? 2 : width <= 32 ? 4 : 8;
    // Little-endian: the first bytes of value are its low bits.
    std::memcpy(target, &value, bytes);
}

// Refuses what a target cannot take and stores what it can; true when the item is valid.
bool check_and_store(const std::string& item, int32_t kind, void* target) {
    bool store = (kind & input_kind_no_store) == 0;
    if (is_string_kind(kind)) {
        auto* s = static_cast<string_desc*>(target);
        if (s->is_fixed_width != 0 && static_cast<int32_t>(item.size()) > s->length) return false;
        if (store)
            string_assign(s, string_new_text(item.data(), static_cast<int32_t>(item.size())));
        return true;
    }
    // Floating-point targets are not used by any program here: only an empty item is taken.
    if ((kind & input_kind_float) != 0) return item.empty();
    uint64_t value = 0;
    if (!integer_item_value(item, kind, value)) return false;
    if (store) store_integer(target, kind & input_kind_width_mask, value);
    return true;
}

void empty_targets(std::span<const input_target> targets) {
    for (const input_target& target : targets) {
        int32_t kind = target.kind;
        if ((kind & input_kind_no_store) != 0) continue;
        if (is_string_kind(kind)) {
            // A fixed-width target is padded with spaces by the assignment.
            string_assign(static_cast<string_desc*>(target.storage), string_new_text("", 0));
        } else {
            int32_t width = kind & input_kind_width_mask;
            // A 256-bit float kind names an extended-precision variable.
            size_t bytes = width > 64 ? sizeof(long double) : static_cast<size_t>(width + 7) / 8;
            std::memset(target.storage, 0, bytes);
        }
    }
}

// Parses the typed line into its items and checks the last one. False when the line holds
// too many items, a character follows a closing quote, or the last item is refused.
bool check_line(line_state& st) {
    size_t item     = 0;
    bool item_start = true;
    bool quoted     = false;
    bool closed     = false;
    st.items[0].clear();
    for (char c : st.typed) {
        if (!st.line_mode) {
            if (c == ',' && !quoted) {
                if (item + 1 == st.targets.size()) return false;
                st.items[++item].clear();
                item_start = true;
                closed     = false;
                continue;
            }
            if (closed) return false;
            if (c == '"' && (quoted || item_start)) {
                closed     = quoted;
                quoted     = !quoted;
                item_start = false;
                continue;
            }
        }
        st.items[item].push_back(c);
        item_start = false;
    }
    return check_and_store(st.items[item], st.targets[item].kind, st.targets[item].storage);
}

void print_character(const char& c) {
    print_string(string_new_text(&c, 1), 0);
}

// Rebuilds the screen from the copy made at entry with the typed line printed on it, so a
// refused character or a Backspace leaves the page exactly as if it had never been typed.
void redraw(line_state& st) {
    copy_page(st.backup_image, st.work_image);
    int32_t visible = get_write_image();
    set_write_image(st.work_image);
    image_record* work = record_of(st.work_image);
    page_set_cursor(work, st.entry_row, st.entry_col);
    page_set_wrap_pending(work, st.entry_wrap);
    for (const char& c : st.typed) {
        print_character(c);
        release_temporaries(st.mark, 0);
    }
    set_write_image(visible);
    copy_page(st.work_image, visible);
    page_set_cursor(write_image, work->cursor_row, work->cursor_col);
    page_set_wrap_pending(write_image, work->wrap_pending);
}

// The next single-character key, or -1 when stop_threads ends the wait.
int32_t next_key(line_state& st) {
    if (st.tab_spaces > 0) {
        --st.tab_spaces;
        return ' ';
    }
    for (;;) {
        // While keys may be queued the poll keeps its pace; once a look found none, the wait
        // lasts until the next key is put (or the shutdown begins), so an idle prompt costs no
        // wake-ups and a key is taken the moment it arrives.
        if (st.found_no_key) {
            platform_wait_while_equal(program_wake_word, st.wake_seen, line_input_idle_limit_ms);
        } else {
            platform_sleep_ms(line_input_poll_ms);
        }
        st.wake_seen     = program_wake_word.load();
        string_desc* key = read_key_string();
        // The key's bytes are taken before the release frees the string they live in.
        int32_t length = key->length;
        uint8_t first  = length > 0 ? key->text[0] : 0;
        release_temporaries(st.mark, 0);
        if (stop_threads.load() != 0) return -1;
        st.found_no_key = length == 0;
        if (length == 1) return first;
    }
}

} // namespace

bool integer_item_value(std::string_view item, int32_t kind, uint64_t& value) {
    int32_t width = kind & input_kind_width_mask;
    value         = 0;
    if (width < 1 || width > 64) return false;
    uint64_t mask = width_mask(width);
    if (item.empty()) return true;

    if (item[0] == '&') {
        if (item.size() == 1) return true;
        uint32_t base = 0;
        switch (item[1]) {
        case 'H':
        case 'h':
            base = 16;
            break;
        case 'O':
        case 'o':
            base = 8;
            break;
        case 'B':
        case 'b':
            base = 2;
            break;
        default:
            return false;
        }
        std::string_view digits = item.substr(2);
        if (static_cast<int32_t>(digits.size()) > digit_count(mask, base)) return false;
        return digits_value(digits, base, mask, value);
    }

    bool is_unsigned        = (kind & input_kind_unsigned) != 0;
    bool negative           = !is_unsigned && item[0] == '-';
    std::string_view digits = negative ? item.substr(1) : item;
    if (digits.empty()) return true; // "-" alone
    if (digits[0] == '0' && digits.size() > 1) return false;
    uint64_t limit = is_unsigned ? mask : mask / 2 + (negative ? 1 : 0);
    if (!digits_value(digits, 10, limit, value)) return false;
    if (negative) value = (~value + 1) & mask;
    return true;
}

void line_input(std::span<const input_target> targets, bool end_line) {
    if (error_pending.load() != 0) return;
    if (targets.empty() || targets.size() > input_target_capacity) {
        raise_error(error_code::illegal_function_call);
        return;
    }

    int32_t saved_auto_frames = auto_frames.load();
    auto_frames.store(1);
    int32_t saved_read_image = get_read_image();
    set_read_image(get_write_image());

    line_state st;
    st.targets      = targets;
    st.backup_image = copy_image(get_write_image(), 0, 0);
    if (st.backup_image >= -1) raise_error(error_code::input_backup_exhausted);
    st.work_image = copy_image(get_write_image(), 0, 0);
    if (st.work_image >= -1) raise_error(error_code::input_work_exhausted);

    st.entry_col  = write_image->cursor_col;
    st.entry_row  = write_image->cursor_row;
    st.entry_wrap = write_image->wrap_pending;
    st.mark       = temp_list_count;
    st.line_mode = is_string_kind(targets[0].kind) && (targets[0].kind & input_kind_line_mode) != 0;
    uint8_t saved_cursor_visible = write_image->cursor_visible;
    page_set_cursor_visible(write_image, 1);
    st.items.assign(targets.size(), std::string());
    empty_targets(targets);

    for (;;) {
        if (check_line(st)) {
            st.accepted = st.typed;
        } else if (!st.typed.empty()) {
            st.typed.pop_back();
            redraw(st);
            continue;
        }

        int32_t key = next_key(st);
        if (key < 0) return;
        char c = static_cast<char>(key);
        if (key == key_enter) break;
        switch (key) {
        case key_bell:
            print_character(c);
            break;
        case 10:
        case 11:
        case 12:
        case 28:
        case 29:
        case 30:
        case 31:
            break;
        case key_tab:
            st.tab_spaces = 8 - static_cast<int32_t>(st.accepted.size() & 7);
            break;
        case key_backspace:
            if (!st.typed.empty()) {
                st.typed.pop_back();
                redraw(st);
            }
            break;
        default:
            st.typed = st.accepted;
            st.typed.push_back(c);
            print_character(c);
            timeline_mark(vorlix_timeline.key_echoed);
            break;
        }
        release_temporaries(st.mark, 0);
    }

    st.items.clear();
    if (end_line) print_string(empty_string, 1);
    st.typed.clear();
    st.accepted.clear();
    page_set_cursor_visible(write_image, saved_cursor_visible);
    free_image(st.work_image, 1);
    free_image(st.backup_image, 1);
    if (saved_auto_frames == 0) {
        auto_frames.store(-1);
        // The display thread ends its passes once a shutdown has begun: do not wait on it then.
        while (auto_frames.load() == -1 && stop_threads.load() == 0) platform_sleep_ms(1);
    }
    set_read_image(saved_read_image);
}

} // namespace vorlix
