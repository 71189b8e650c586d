// Random key streams into line input, for every kind of target: nothing may crash, the line
// left on the screen must be valid for its target, and the target must hold that line's value.
// Input: byte 0 picks the target kind; then one byte per key, 0xE0 makes the next byte the
// scan code of an extended key, 13 (Enter) ends the stream, 7 (the bell's 250 ms pause) is
// skipped. Enter is typed after the last key.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "input/key_buffers.h"
#include "platform/platform.h"
#include "process/process_entry.h"
#include "screen/page_table.h"
#include "screen/print.h"
#include "statements/line_input.h"
#include "strings/string_heap.h"

using namespace vorlix;

namespace {

struct target_kind {
    int32_t kind;
    int32_t fixed_width; // > 0: a fixed-width string of this many bytes
};

constexpr int32_t u           = input_kind_unsigned;
constexpr int32_t f           = input_kind_float;
constexpr target_kind kinds[] = {
    {input_kind_string, 0},
    {input_kind_string | input_kind_line_mode, 0},
    {input_kind_string, 5},
    {8, 0},
    {16, 0},
    {32, 0},
    {64, 0},
    {8 | u, 0},
    {16 | u, 0},
    {32 | u, 0},
    {64 | u, 0},
    {32 | f, 0},
    {64 | f, 0},
    {256 | f, 0},
};
constexpr size_t kind_count = sizeof kinds / sizeof kinds[0];

// Each key adds at most the eight spaces of a tab, so the line never reaches row 25 and
// never scrolls: the whole of it stays readable on the page.
constexpr size_t max_keys = 239;

struct key {
    uint8_t character, scan;
};

[[noreturn]] void fail(const char* what, const std::string& line) {
    std::fprintf(stderr, "line_input_fuzz: %s; line (%zu bytes): ", what, line.size());
    for (unsigned char c : line) std::fprintf(stderr, c >= 32 && c < 127 ? "%c" : "\\x%02X", c);
    std::fprintf(stderr, "\n");
    std::abort();
}

// The item a single string target gets from a whole line, or nothing when the line is not
// one valid item.
std::optional<std::string> string_item(const std::string& line) {
    if (!line.empty() && line[0] == '"') {
        size_t close = line.find('"', 1);
        if (close == std::string::npos) return line.substr(1);
        if (close != line.size() - 1) return std::nullopt;
        return line.substr(1, close - 1);
    }
    if (line.find(',') != std::string::npos) return std::nullopt;
    return line;
}

// The value of an integer line for a width, written against the rules rather than the code:
// whole-token conversion with from_chars and 128-bit range checks.
std::optional<uint64_t> integer_value(const std::string& line, int width, bool is_unsigned) {
    unsigned __int128 mask = (static_cast<unsigned __int128>(1) << width) - 1;
    if (line.empty() || line == "&") return 0;
    if (line[0] == '&') {
        int base = 0, max_digits = 0;
        switch (line[1]) {
        case 'H':
        case 'h':
            base       = 16;
            max_digits = width / 4;
            break;
        case 'O':
        case 'o':
            base       = 8;
            max_digits = (width + 2) / 3;
            break;
        case 'B':
        case 'b':
            base       = 2;
            max_digits = width;
            break;
        default:
            return std::nullopt;
        }
        std::string_view digits(line.data() + 2, line.size() - 2);
        if (digits.empty()) return 0;
        if (static_cast<int>(digits.size()) > max_digits) return std::nullopt;
        uint64_t value = 0;
        auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
        if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
        if (value > mask) return std::nullopt;
        return value;
    }
    bool negative = line[0] == '-';
    if (negative && is_unsigned) return std::nullopt;
    std::string_view digits(line.data() + (negative ? 1 : 0), line.size() - (negative ? 1 : 0));
    if (digits.empty()) return 0;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
    if (digits.size() > 20) return std::nullopt;
    unsigned __int128 value = 0;
    for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
    unsigned __int128 limit = is_unsigned ? mask : mask / 2 + (negative ? 1 : 0);
    if (value > limit) return std::nullopt;
    if (negative) value = (~value + 1) & mask;
    return static_cast<uint64_t>(value);
}

// The significant digits of a float item's mantissa: its digits with the leading and trailing
// zeros cut off.
size_t significant_digits(const std::string& item) {
    std::string digits;
    for (char c : item) {
        if (c == 'E') break;
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
    size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0;
    return digits.find_last_not_of('0') - first + 1;
}

template <typename T> T convert(const char* text, char** end);
template <> float convert<float>(const char* text, char** end) {
    return std::strtof(text, end);
}
template <> double convert<double>(const char* text, char** end) {
    return std::strtod(text, end);
}
template <> long double convert<long double>(const char* text, char** end) {
    return std::strtold(text, end);
}

// The bytes a float line's value takes in type T (4, 8, or the 10 of the extended format), or
// nothing when the line is not a valid item for T. Written against the rules rather than the
// code: the shape is whatever strtod reads whole once a partial exponent is completed.
template <typename T> std::optional<std::string> float_value(std::string item, size_t max_digits) {
    if (item.find_first_not_of("0123456789+-.EeDd") != std::string::npos) return std::nullopt;
    for (char& c : item)
        if (c == 'e' || c == 'D' || c == 'd') c = 'E';
    T value = 0;
    if (item != "" && item != "+" && item != "-" && item != "." && item != "+." && item != "-.") {
        std::string whole = item;
        if (whole.back() == 'E' || whole.ends_with("E+") || whole.ends_with("E-")) whole += '0';
        char* end = nullptr;
        convert<T>(whole.c_str(), &end);
        if (end != whole.c_str() + whole.size()) return std::nullopt;
        if (significant_digits(item) > max_digits) return std::nullopt;
        value = convert<T>(item.c_str(), nullptr);
        if (std::isinf(value)) return std::nullopt;
        if (significant_digits(item) > 0 && std::fabs(value) < std::numeric_limits<T>::min())
            return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(&value),
                       std::is_same_v<T, long double> ? 10 : sizeof(T));
}

std::string page_text(const image_record* page, size_t from, size_t count) {
    std::string text;
    for (size_t i = from; i < from + count; ++i)
        text.push_back(static_cast<char>(page->data[2 * i]));
    return text;
}

string_desc* string_target = nullptr;
char fixed_buffer[5];
string_desc fixed_target{};
uint64_t number_target          = 0;
int32_t images_after_first_call = -1;
alignas(long double) unsigned char float_target[sizeof(long double)];

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char name[]  = "line_input_fuzz";
    static char* args[] = {name, nullptr};
    prepare_process(1, args);
    set_line_input_pacing({.poll_ms = 0});
    string_target               = string_new(0, false);
    fixed_target.text           = reinterpret_cast<uint8_t*>(fixed_buffer);
    fixed_target.length         = sizeof fixed_buffer;
    fixed_target.is_fixed_width = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const target_kind& kind = kinds[data[0] % kind_count];

    std::vector<key> typed;
    for (size_t i = 1; i < size && typed.size() < max_keys; ++i) {
        uint8_t b = data[i];
        if (b == 13) break;
        if (b == 7) continue;
        if (b == 0xE0 && i + 1 < size)
            typed.push_back({0, data[++i]});
        else
            typed.push_back({b, 0});
    }
    typed.push_back({13, 28});

    clear_screen(0, 0, 0);
    image_state().write_image->wrap_pending = 0;
    bios_key_buffer_clear();
    number_target = 0x5A5A5A5A5A5A5A5A;
    std::memset(float_target, 0x5A, sizeof float_target);
    bool is_string = (kind.kind & input_kind_string) != 0;
    bool is_float  = (kind.kind & f) != 0;
    void* storage  = is_float               ? static_cast<void*>(float_target)
                     : !is_string           ? static_cast<void*>(&number_target)
                     : kind.fixed_width > 0 ? static_cast<void*>(&fixed_target)
                                            : static_cast<void*>(string_target);
    const input_target target{kind.kind, storage};
    uint32_t temps_before = string_state().temp_list_count;

    std::thread typist([&typed] {
        for (const key& k : typed)
            while (!bios_key_buffer_put(k.character, k.scan)) platform_sleep_ms(0);
    });
    line_input({&target, 1}, false);
    typist.join();

    // The line as it stands on the page, from row 1 column 1 up to the cursor.
    const image_record* page = image_state().write_image;
    size_t length = static_cast<size_t>(page->cursor_row - 1) * page->width + page->cursor_col - 1 +
                    (page->wrap_pending != 0 ? 1 : 0);
    std::string line = page_text(page, 0, length);
    for (size_t i = length; i < size_t{page->width} * page->height; ++i)
        if (page->data[2 * i] != ' ' || page->data[2 * i + 1] != 7)
            fail("stray cell behind the line", line);

    if (is_string) {
        std::optional<std::string> item = (kind.kind & input_kind_line_mode) != 0
                                              ? std::optional<std::string>(line)
                                              : string_item(line);
        if (!item) fail("the line is not a valid string item", line);
        if (kind.fixed_width > 0) {
            if (item->size() > static_cast<size_t>(kind.fixed_width))
                fail("item longer than the fixed width", line);
            item->resize(static_cast<size_t>(kind.fixed_width), ' ');
        }
        const string_desc* s = static_cast<const string_desc*>(target.storage);
        if (std::string(reinterpret_cast<const char*>(s->text), static_cast<size_t>(s->length)) !=
            *item)
            fail("the string target differs from the line's item", line);
    } else if (is_float) {
        int width                        = kind.kind & input_kind_width_mask;
        std::optional<std::string> item  = string_item(line);
        std::optional<std::string> value = !item         ? std::nullopt
                                           : width == 32 ? float_value<float>(*item, 7)
                                           : width == 64 ? float_value<double>(*item, 16)
                                                         : float_value<long double>(*item, 19);
        if (!value) fail("the line is not a valid float item", line);
        // An extended variable is zeroed whole at entry; the others keep the bytes past them.
        std::string held(reinterpret_cast<const char*>(float_target), sizeof float_target);
        std::string expected =
            *value + std::string(sizeof float_target - value->size(), width == 256 ? '\0' : '\x5A');
        if (held != expected) fail("the float target differs from the line's value", line);
    } else {
        int width                       = kind.kind & input_kind_width_mask;
        std::optional<std::string> item = string_item(line); // quotes work for numbers too
        std::optional<uint64_t> value =
            item ? integer_value(*item, width, (kind.kind & u) != 0) : std::nullopt;
        if (!value) fail("the line is not a valid integer item", line);
        uint64_t stored = 0;
        std::memcpy(&stored, &number_target, static_cast<size_t>(width / 8));
        uint64_t untouched = width == 64 ? 0 : 0x5A5A5A5A5A5A5A5A >> width << width;
        if (stored != *value ||
            (number_target & ~(width == 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1)) !=
                untouched)
            fail("the integer target differs from the line's value", line);
    }

    if (string_state().temp_list_count != temps_before) fail("temporaries left behind", line);
    if (images_after_first_call < 0) images_after_first_call = image_state().image_count;
    if (image_state().image_count != images_after_first_call)
        fail("screen copies left behind", line);
    return 0;
}
