#include "statements/line_input.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/shared_flags.h"
#include "core/timeline.h"
#include "input/key_buffers.h"
#include "platform/platform.h"
#include "screen/page_table.h"
#include "screen/print.h"
#include "screen/shared_page.h"
#include "screen/text_screen.h"
#include "strings/number_text.h"

namespace vorlix {

namespace {

// The idle limit bounds the wait should a key ever come in some other way than
// bios_key_buffer_put.
line_input_pacing pacing;

// The control characters line_input acts on (Ctrl+G, H, I and M type 7, 8, 9 and 13 too).
constexpr uint8_t key_bell      = 7;
constexpr uint8_t key_backspace = 8;
constexpr uint8_t key_tab       = 9;
constexpr uint8_t key_enter     = 13;
// The control characters it ignores: neither stored nor echoed (others, Esc among them, are).
constexpr uint8_t key_line_feed        = 10; // Ctrl+Enter, Ctrl+J
constexpr uint8_t key_vertical_tab     = 11; // Ctrl+K
constexpr uint8_t key_form_feed        = 12; // Ctrl+L
constexpr uint8_t key_file_separator   = 28; // Ctrl+Backslash
constexpr uint8_t key_group_separator  = 29; // Ctrl+]
constexpr uint8_t key_record_separator = 30; // Ctrl+6
constexpr uint8_t key_unit_separator   = 31; // Ctrl+-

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
    bool found_no_key    = false; // a look into the typed-key buffer found it empty since the
                                  // last key taken
    uint32_t wake_seen = 0;       // program_wake_word just before the last look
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

// Bytes of an extended value that hold it: the 80-bit format (the rest of its storage is padding,
// zeroed at entry and never written).
constexpr size_t extended_value_bytes = 10;
static_assert(std::numeric_limits<long double>::digits == 64 && sizeof(long double) >= 10,
              "long double must be the 80-bit extended format");

// Significant digits an item may give each floating-point type, counted from the first non-zero
// digit of the mantissa to its last non-zero digit (leading and trailing zeros are not counted,
// so 0.000123 and 12300000 have three). Single and double take as many as number text prints for
// them (7 and 16), so whatever PRINT shows of such a value can be typed back. An extended value
// is printed through a double, but its 64-bit significand holds every integer of 19 digits
// exactly (and not every one of 20), so it takes 19.
constexpr int32_t single_digits   = number_text_single_digits;
constexpr int32_t double_digits   = number_text_double_digits;
constexpr int32_t extended_digits = 19;
constexpr unsigned __int128 power_of_ten(int32_t n) {
    return n == 0 ? 1 : 10 * power_of_ten(n - 1);
}
constexpr unsigned __int128 power_of_two(int32_t n) {
    return static_cast<unsigned __int128>(1) << n;
}
static_assert(power_of_ten(single_digits) <= power_of_two(std::numeric_limits<float>::digits),
              "every integer of single_digits digits is a single");
static_assert(power_of_ten(extended_digits) <= power_of_two(64) &&
                  power_of_ten(extended_digits + 1) > power_of_two(64),
              "extended_digits is the most digits whose integers the significand holds");

template <typename T> T convert_text(const char* text);
template <> float convert_text<float>(const char* text) {
    return std::strtof(text, nullptr);
}
template <> double convert_text<double>(const char* text) {
    return std::strtod(text, nullptr);
}
template <> long double convert_text<long double>(const char* text) {
    return std::strtold(text, nullptr);
}

// The value of a well-formed item in type T, or false when T cannot hold it: its magnitude is
// past the largest finite value (the conversion gives an infinity; the largest finite values
// themselves are taken), or a non-zero item falls below the smallest normal value, to zero or
// into the subnormal range, where T keeps fewer significant digits than it takes from an item.
// The program never changes the C locale, so the conversion's decimal point is '.'.
template <typename T>
bool converted_value(std::string_view item, bool non_zero, long double& value) {
    std::string text(item);
    for (char& c : text)
        if (c == 'D' || c == 'd') c = 'E';
    // Partial forms convert as far as they go: "1E-" gives 1, "-" and "." give +0.
    T v = convert_text<T>(text.c_str());
    if (std::isinf(v)) return false;
    if (non_zero && std::fabs(v) < std::numeric_limits<T>::min()) return false;
    value = v; // widening to long double is exact, and so is narrowing back at the store
    return true;
}

void store_float(void* target, int32_t width, long double value) {
    if (width == 32) {
        float v = static_cast<float>(value);
        std::memcpy(target, &v, sizeof v);
    } else if (width == 64) {
        double v = static_cast<double>(value);
        std::memcpy(target, &v, sizeof v);
    } else {
        std::memcpy(target, &value, extended_value_bytes);
    }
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
    if ((kind & input_kind_float) != 0) {
        long double value = 0;
        if (!float_item_value(item, kind, value)) return false;
        if (store) store_float(target, kind & input_kind_width_mask, value);
        return true;
    }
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
    const std::string_view typed = st.typed;
    for (size_t i = 0; i < typed.size();) {
        const char c = typed[i];
        if (!st.line_mode) {
            if (c == ',' && !quoted) {
                if (item + 1 == st.targets.size()) return false;
                st.items[++item].clear();
                item_start = true;
                closed     = false;
                i++;
                continue;
            }
            if (closed) return false;
            if (c == '"' && (quoted || item_start)) {
                closed     = quoted;
                quoted     = !quoted;
                item_start = false;
                i++;
                continue;
            }
        }
        // Past its first character an item's run ends only at a comma, or inside quotes at the
        // closing one: taken whole, so that every key of a long line costs a copy, not a parse.
        size_t end = st.line_mode ? typed.npos : typed.find(quoted ? '"' : ',', i + 1);
        if (end == typed.npos) end = typed.size();
        st.items[item].append(typed.substr(i, end - i));
        item_start = false;
        i          = end;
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
    page_set_cursor(image_state().write_image, work->cursor_row, work->cursor_col);
    page_set_wrap_pending(image_state().write_image, work->wrap_pending);
}

// The next single-character key, or -1 when stop_threads ends the wait.
int32_t next_key(line_state& st) {
    if (st.tab_spaces > 0) {
        --st.tab_spaces;
        return ' ';
    }
    for (;;) {
        // A queued key is taken at once, so keys go in as fast as they come (a paste, a typing
        // tool) and the 15 keys of the buffer are never outrun. Without one the wait is the
        // poll's pace, then, once a second look found none too, until the next key is put (or
        // the shutdown begins): either way a key's arrival ends it, and an idle prompt costs no
        // wake-ups.
        st.wake_seen     = program_wake_word.load();
        string_desc* key = read_key_string();
        // The key's bytes are taken before the release frees the string they live in.
        int32_t length = key->length;
        uint8_t first  = length > 0 ? key->text[0] : 0;
        release_temporaries(st.mark, 0);
        if (stop_threads.load() != 0) return -1;
        if (length == 1) {
            st.found_no_key = false;
            return first;
        }
        if (length == 0) {
            platform_wait_while_equal(program_wake_word, st.wake_seen,
                                      st.found_no_key ? pacing.idle_limit_ms : pacing.poll_ms);
            st.found_no_key = true;
        }
    }
}

} // namespace

void set_line_input_pacing(const line_input_pacing& new_pacing) {
    pacing = new_pacing;
}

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

bool float_item_value(std::string_view item, int32_t kind, long double& value) {
    value         = 0;
    int32_t width = kind & input_kind_width_mask;
    if (width != 32 && width != 64 && width != 256) return false;

    // The mantissa: a sign, digits and at most one point, any of them left out (so "-", "."
    // and "" are items still being typed, of value 0). Leading zeros are allowed: they are not
    // significant.
    size_t i = 0;
    if (i < item.size() && (item[i] == '-' || item[i] == '+')) ++i;
    bool point = false, digit = false;
    int32_t significant = 0; // first non-zero digit to last non-zero digit so far
    int32_t zeros       = 0; // zeros behind the last non-zero digit
    for (; i < item.size(); ++i) {
        char c = item[i];
        if (c >= '1' && c <= '9') {
            significant += significant > 0 ? zeros + 1 : 1;
            zeros = 0;
            digit = true;
        } else if (c == '0') {
            ++zeros;
            digit = true;
        } else if (c == '.' && !point) {
            point = true;
        } else if ((c == 'E' || c == 'e' || c == 'D' || c == 'd') && digit) {
            break; // an exponent needs a digit to scale
        } else {
            return false;
        }
    }
    int32_t limit = width == 32 ? single_digits : width == 64 ? double_digits : extended_digits;
    if (significant > limit) return false;

    // The exponent: after its letter a sign and digits, both optional while it is typed.
    if (i < item.size()) {
        ++i;
        if (i < item.size() && (item[i] == '-' || item[i] == '+')) ++i;
        for (; i < item.size(); ++i)
            if (item[i] < '0' || item[i] > '9') return false;
    }
    if (!digit) return true;

    bool non_zero = significant > 0;
    if (width == 32) return converted_value<float>(item, non_zero, value);
    if (width == 64) return converted_value<double>(item, non_zero, value);
    return converted_value<long double>(item, non_zero, value);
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

    st.entry_col  = image_state().write_image->cursor_col;
    st.entry_row  = image_state().write_image->cursor_row;
    st.entry_wrap = image_state().write_image->wrap_pending;
    st.mark       = string_state().temp_list_count;
    st.line_mode = is_string_kind(targets[0].kind) && (targets[0].kind & input_kind_line_mode) != 0;
    uint8_t saved_cursor_visible = image_state().write_image->cursor_visible;
    page_set_cursor_visible(image_state().write_image, 1);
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
        case key_line_feed:
        case key_vertical_tab:
        case key_form_feed:
        case key_file_separator:
        case key_group_separator:
        case key_record_separator:
        case key_unit_separator:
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
    if (end_line) print_string(string_state().empty_string, 1);
    st.typed.clear();
    st.accepted.clear();
    page_set_cursor_visible(image_state().write_image, saved_cursor_visible);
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
