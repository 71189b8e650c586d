// Line input: the item rules, keystrokes taken back or kept, the redraw, and the state a call
// leaves behind. Keys go through the typed-key buffer from a second thread, as they would from
// the window thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/emulated_memory.h"
#include "core/shared_flags.h"
#include "input/key_buffers.h"
#include "platform/platform.h"
#include "screen/page_table.h"
#include "screen/print.h"
#include "screen/text_screen.h"
#include "statements/line_input.h"
#include "support/screen_dump.h"

using namespace vorlix;

namespace {

// One key press as bios_key_buffer_put takes it. A character of 0 marks a key known by its scan
// code alone, such as those built by extended().
struct typed_key {
    uint8_t character;
    uint8_t scan;
};

// Turns text into key presses with scan code 0, so tests using it depend on the character alone.
// The cast keeps the braces from rejecting a narrowing from char. A string literal converts to
// string_view up to its first NUL, so a 0 character can't be typed this way.
std::vector<typed_key> keys(std::string_view text) {
    std::vector<typed_key> out;
    for (char c : text) out.push_back({static_cast<uint8_t>(c), 0});
    return out;
}

constexpr typed_key extended(uint8_t scan) {
    return {0, scan};
}

// A dump row as screen_dump shows it: trailing spaces cut.
std::string trimmed(std::string row) {
    // For a row that is empty or all spaces find_last_not_of returns npos, and npos + 1 is 0, so
    // the whole row is erased. "erste Zahl: " with nothing typed becomes "erste Zahl:".
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

// Goes by length and not by a terminator, so it can also read a fixed-width target whose buffer
// has no NUL.
std::string text_of(const string_desc* s) {
    return std::string(reinterpret_cast<const char*>(s->text), static_cast<size_t>(s->length));
}

// Head equal to tail means that the keys have been taken from the buffer, not that their echo or
// store is finished. The bytes are read through atomic_ref because the other thread moves them
// while this one looks.
bool key_buffer_empty() {
    return std::atomic_ref<uint8_t>(emulated_memory[bios_key_head_address])
               .load(std::memory_order_acquire) ==
           std::atomic_ref<uint8_t>(emulated_memory[bios_key_tail_address])
               .load(std::memory_order_acquire);
}

// Polls about once a millisecond and gives up silently after 10 s. A caller that has to tell
// success from a timeout must test the condition again itself, as input does with returned.
void wait_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) platform_sleep_ms(1);
}

// A float kind is the float flag plus a width number. The 80-bit format goes by the number 256,
// not 80: float_item_value refuses a width of 80.
constexpr int32_t single_kind   = input_kind_float | 32;
constexpr int32_t double_kind   = input_kind_float | 64;
constexpr int32_t extended_kind = input_kind_float | 256;

// Bytes that hold a value of the kind's type: 4, 8, or the 10 of the 80-bit extended format.
size_t float_bytes(int32_t kind) {
    // Widths other than 32 and 64 fall through to 10, so pass one of the three kinds above.
    int32_t width = kind & input_kind_width_mask;
    return width == 32 ? 4 : width == 64 ? 8 : 10;
}

// Comparing bytes instead of numbers tells -0 from 0, which == would call equal. The braces choose
// the vector's iterator constructor, since pointers can't be elements of a uint8_t list.
std::vector<uint8_t> bytes_of(const void* value, size_t count) {
    const auto* p = static_cast<const uint8_t*>(value);
    return {p, p + count};
}

// The bytes a value widened to long double stands for in the kind's type.
std::vector<uint8_t> float_bits(long double value, int32_t kind) {
    // Narrowing a value that came from the same type is exact, so no second rounding creeps in.
    // For the extended kind 10 bytes are taken, because the rest of a long double is padding
    // without a defined content.
    float single  = static_cast<float>(value);
    double dbl    = static_cast<double>(value);
    int32_t width = kind & input_kind_width_mask;
    return width == 32   ? bytes_of(&single, 4)
           : width == 64 ? bytes_of(&dbl, 8)
                         : bytes_of(&value, 10);
}

// What the standard conversion of the kind's type makes of text, with D read as E.
std::vector<uint8_t> converted_bits(std::string text, int32_t kind) {
    // The strto functions stop at the first character they can't use, which gives partial items a
    // value: "1e-" reads as 1, "+.5d+1" as 5, and "", "-" and "+." as plain 0. "-0" gives a
    // negative zero, whose bits differ from those for "-". Each width has its own function so that
    // the text is rounded once.
    for (char& c : text)
        if (c == 'D' || c == 'd') c = 'E';
    int32_t width = kind & input_kind_width_mask;
    if (width == 32) return float_bits(std::strtof(text.c_str(), nullptr), kind);
    if (width == 64) return float_bits(std::strtod(text.c_str(), nullptr), kind);
    return float_bits(std::strtold(text.c_str(), nullptr), kind);
}

const char* width_name(int32_t kind) {
    int32_t width = kind & input_kind_width_mask;
    return width == 32 ? "single" : width == 64 ? "double" : "extended";
}

// Starts each test from a fresh runtime, and tests that run a table call fresh_runtime again for
// each row. That replaces page but leaves targets as they are, so a test can type twice into the
// same variable.
struct line_input_test : ::testing::Test {
    image_record* page = nullptr;
    std::vector<input_target> targets; // what input passes to line_input

    void SetUp() override { fresh_runtime(); }
    void TearDown() override { stop_threads.store(0); }

    // The memory is cleared before the low-memory strings, the key buffer and the screen are set
    // up, because the key pointers and the page cells lie in emulated memory. A later memset would
    // wipe them.
    void fresh_runtime() {
        strings_reset();
        std::memset(emulated_memory, 0, emulated_memory_size);
        strings_make_low_memory_strings();
        key_buffers_init();
        bios_key_buffer_clear();
        page = make_default_screen();
        // If the watchdog in input ended the previous table row, the flag is still 1 and would end
        // this one at once.
        stop_threads.store(0);
        // An idle limit far beyond the watchdog below: a key that does not wake the wait fails
        // the test.
        set_line_input_pacing({.poll_ms = 0, .idle_limit_ms = 60000});
    }

    // The cursor stays behind the printed text, so a typed item follows on the same row, as the
    // expected screens show.
    void prompt(const char* text) { print_string(string_new_cstr(text), 0); }

    // Calls line_input with targets on this thread while a second thread types the keys. When
    // watch is set, the typing thread runs it once the first watch_after keys have been taken. A
    // call that has not returned 10 s after the last key is ended through stop_threads (and fails
    // the test).
    void input(const std::vector<typed_key>& typed, bool end_line = true, size_t watch_after = 0,
               const std::function<void()>& watch = {}) {
        // Set by this thread after line_input returns and polled by the typist, which otherwise
        // could not tell a finished call from one that hangs.
        std::atomic<bool> returned{false};
        std::thread typist([&] {
            for (size_t i = 0; i < typed.size(); ++i) {
                // Tested before key i is put, so watch sees the state after exactly watch_after
                // keys, while the call still waits for the next one. With a watch_after of
                // typed.size() or more, watch would not run at all.
                if (watch && i == watch_after) {
                    wait_until(key_buffer_empty);
                    watch();
                }
                // A put that reports false is tried again, so a test can type more keys than the
                // buffer holds, such as the 241 of the longest scrolling line.
                wait_until([&] { return bios_key_buffer_put(typed[i].character, typed[i].scan); });
            }
            wait_until([&] { return returned.load(); });
            if (!returned.load()) {
                ADD_FAILURE() << "line_input did not return after the last key";
                // The flag goes up before the wake. In the other order the program thread could
                // wake, find the flag still 0 and go back to waiting.
                stop_threads.store(1);
                platform_wake_all(program_wake_word);
            }
        });
        line_input(targets, end_line);
        // Has to come before the join: the typist waits for this flag, and without it would run
        // into its 10 s limit and report a failure.
        returned.store(true);
        typist.join();
    }

    // Types into a new empty string and returns what was stored. targets is replaced, so a list
    // set up earlier by the test is gone afterwards.
    std::string into_string(const std::vector<typed_key>& typed, int32_t kind = input_kind_string) {
        string_desc* target = string_new(0, false);
        targets             = {{kind, target}};
        input(typed);
        return text_of(target);
    }

    int16_t into_int16(const std::vector<typed_key>& typed) {
        // 0x5555 is 21845, a value no test here expects, so a call that stores nothing shows up.
        // targets still holds the address of this local after the return; assign it again before
        // the next input.
        int16_t target = 0x5555;
        targets        = {{16, &target}};
        input(typed);
        return target;
    }
};

} // namespace

// The value is the bit pattern in the kind's width, zero-extended to 64 bits: -32768 as a 16-bit
// item is 0x8000. Decimals are held to the signed or unsigned range and may not have a leading
// zero. Prefixed items are held to a digit count and the width's mask, so &HFFFF fits a signed
// 16-bit kind although 65535 does not. Unfinished items such as "-" and "&H" are valid with value
// 0, because an item is judged while it is typed; an unsigned kind refuses even the "-".
TEST(integer_items, follow_the_width_sign_and_prefix_rules) {
    constexpr int32_t u = input_kind_unsigned;
    struct row {
        const char* item;
        int32_t kind;
        bool valid;
        uint64_t value;
    };
    // The largest rows guard the overflow check. In 64-bit arithmetic 18446744073709551616 wraps
    // to 0 and 99999999999999999999 to 7766279631452241919, both of which look in range, so a
    // check on the wrapped result would accept them. Octal needs the mask as well as the digit
    // count: six digits hold 18 bits, and &O200000 is 65536.
    const row rows[] = {
        {"", 16, true, 0},
        {"0", 16, true, 0},
        {"-", 16, true, 0},
        {"-0", 16, true, 0},
        {"00", 16, false, 0},
        {"05", 16, false, 0},
        {"-05", 16, false, 0},
        {"32767", 16, true, 32767},
        {"32768", 16, false, 0},
        {"-32768", 16, true, 0x8000},
        {"-32769", 16, false, 0},
        {"+1", 16, false, 0},
        {" 1", 16, false, 0},
        {"1 ", 16, false, 0},
        {"--1", 16, false, 0},
        {"1-", 16, false, 0},
        {"1.5", 16, false, 0},
        {"1e2", 16, false, 0},
        {"&", 16, true, 0},
        {"&h", 16, true, 0},
        {"&O", 16, true, 0},
        {"&b", 16, true, 0},
        {"&HFFFF", 16, true, 0xFFFF},
        {"&hfFfF", 16, true, 0xFFFF},
        {"&H8000", 16, true, 0x8000},
        {"&H00FF", 16, true, 0xFF},
        {"&H0FFFF", 16, false, 0}, // five digits, even with a leading zero
        {"&HFFFF0", 16, false, 0},
        {"&G", 16, false, 0},
        {"&H-1", 16, false, 0},
        {"&HG", 16, false, 0},
        {"&O177777", 16, true, 0xFFFF},
        {"&O200000", 16, false, 0}, // six digits but above the mask
        {"&O0177777", 16, false, 0},
        {"&O8", 16, false, 0},
        {"&B1111111111111111", 16, true, 0xFFFF},
        {"&B11111111111111111", 16, false, 0},
        {"&B2", 16, false, 0},
        {"127", 8, true, 127},
        {"128", 8, false, 0},
        {"-128", 8, true, 0x80},
        {"&HFF", 8, true, 0xFF},
        {"&O377", 8, true, 0xFF},
        {"&O400", 8, false, 0},
        {"255", 8 | u, true, 255},
        {"256", 8 | u, false, 0},
        {"-", 8 | u, false, 0},
        {"-1", 8 | u, false, 0},
        {"65535", 16 | u, true, 65535},
        {"2147483647", 32, true, 2147483647},
        {"2147483648", 32, false, 0},
        {"-2147483648", 32, true, 0x80000000},
        {"&O37777777777", 32, true, 0xFFFFFFFF},
        {"4294967295", 32 | u, true, 0xFFFFFFFF},
        {"4294967296", 32 | u, false, 0},
        {"9223372036854775807", 64, true, 0x7FFFFFFFFFFFFFFF},
        {"9223372036854775808", 64, false, 0},
        {"-9223372036854775808", 64, true, 0x8000000000000000},
        {"-9223372036854775809", 64, false, 0},
        {"&HFFFFFFFFFFFFFFFF", 64, true, ~uint64_t{0}},
        {"&H1FFFFFFFFFFFFFFFF", 64, false, 0},
        {"&O1777777777777777777777", 64, true, ~uint64_t{0}},
        {"&O2000000000000000000000", 64, false, 0},
        {"18446744073709551615", 64 | u, true, ~uint64_t{0}},
        {"18446744073709551616", 64 | u, false, 0},
        {"99999999999999999999", 64 | u, false, 0},
    };
    for (const row& r : rows) {
        // 12345 is not an expected value in the table, so accepting an item without writing its
        // value fails. After a refusal the value is not looked at.
        uint64_t value = 12345;
        EXPECT_EQ(integer_item_value(r.item, r.kind, value), r.valid)
            << '"' << r.item << "\" kind " << r.kind;
        if (r.valid) {
            EXPECT_EQ(value, r.value) << '"' << r.item << "\" kind " << r.kind;
        }
    }
}

// Checks the grammar, with the C library's conversion as the reference for the value. The rows run
// in all three widths, so a valid item added here must also fit the range and the 7 digits of a
// single.
TEST(float_items, take_a_sign_digits_one_point_and_an_exponent_in_every_width) {
    struct row {
        const char* item;
        bool valid;
    };
    const row rows[] = {
        // Partial forms, valid while the item is typed.
        {"", true},
        {"-", true},
        {"+", true},
        {".", true},
        {"-.", true},
        {"1E", true},
        {"1e-", true},
        {"1D+", true},
        {"1.", true},
        {"5.e", true},
        // Whole items.
        {"0", true},
        {"-0", true},
        {"007", true},
        {"00.0", true},
        {"+1.5", true},
        {"-.25", true},
        {"1E5", true},
        {"1d-5", true},
        {"-2.5D+3", true},
        {".5E-3", true},
        {"1E007", true},
        {"0E99999", true}, // zero at any scale
        // Refused.
        {"E", false},
        {"E5", false},
        {".E5", false},
        {"-E", false},
        {"1..", false},
        {"1.5.", false},
        {"1E5.", false},
        {"1E.", false},
        {"1EE", false},
        {"1E5E", false},
        {"1E5D", false},
        {"1E--", false},
        {"1E-+", false},
        {"1E5-", false},
        {"--1", false},
        {"+-1", false},
        {"1-", false},
        {"1+", false},
        {" 1", false},
        {"1 ", false},
        {"1 E5", false},
        {"&", false},
        {"&H1", false},
        {"inf", false},
        {"nan", false},
        {"0x1", false},
        {"1f", false},
    };
    for (int32_t kind : {single_kind, double_kind, extended_kind}) {
        for (const row& r : rows) {
            long double value = 12345;
            EXPECT_EQ(float_item_value(r.item, kind, value), r.valid)
                << '"' << r.item << "\" " << width_name(kind);
            // The partial forms go through this check too: "1E" must already give 1, and "-" a
            // plain zero.
            if (r.valid) {
                EXPECT_EQ(float_bits(value, kind), converted_bits(r.item, kind))
                    << '"' << r.item << "\" " << width_name(kind);
            }
        }
    }
    long double value = 0;
    // Width numbers outside 32, 64 and 256 are refused even for an item as plain as "1".
    for (int32_t width : {0, 8, 16, 80, 128})
        EXPECT_FALSE(float_item_value("1", input_kind_float | width, value)) << width;
}

// Pairs of neighbouring items pin each limit. The largest single is about 3.4028235E38, so
// 3.402823E38 passes and 3.402824E38 does not; the smallest normal one is about 1.1754944E-38, so
// 1.175495E-38 passes and 1.175494E-38 does not. In the digit count, zeros before the first or
// after the last other digit are free: 0.0001234567 and 12345670000000 both count 7, while
// 1234567.1 counts 8 and is refused for a single.
TEST(float_items, stop_at_the_range_and_the_digits_each_width_keeps) {
    struct row {
        int32_t kind;
        const char* item;
        bool valid;
    };
    const row rows[] = {
        {single_kind, "3.402823E38", true}, // largest of 7 digits below the overflow
        {single_kind, "3.402824E38", false},
        {single_kind, "-3.402823e38", true},
        {single_kind, "-3.402824e38", false},
        {single_kind, "340282300000000000000000000000000000000", true},
        {single_kind, "1E38", true},
        {single_kind, "1E39", false},
        {single_kind, "1.175495E-38", true}, // smallest normal magnitude of 7 digits
        {single_kind, "-1.175495E-38", true},
        {single_kind, "1.175494E-38", false}, // subnormal
        {single_kind, "1E-45", false},
        {single_kind, "1E-46", false}, // zero
        {single_kind, "0.000000000000000000000000000000000000012", true},
        {single_kind, "9999999", true},
        {single_kind, "99999999", false},
        {single_kind, "1.000001", true},
        {single_kind, "1.0000001", false},
        {single_kind, "0.0001234567", true},
        {single_kind, "12345670000000", true},
        {single_kind, "1.23456700000000", true},
        {single_kind, "1234567.1", false},
        {double_kind, "1.797693134862315D308", true},
        {double_kind, "1.797693134862316D308", false},
        {double_kind, "1E308", true},
        {double_kind, "1E309", false},
        {double_kind, "2.225073858507202D-308", true},
        {double_kind, "2.225073858507201D-308", false},
        {double_kind, "1E-320", false},
        {double_kind, "3.402824E38", true},
        {double_kind, "9999999999999999", true},
        {double_kind, "99999999999999999", false},
        {double_kind, ".1000000000000001", true},
        {double_kind, ".10000000000000001", false},
        {extended_kind, "1.189731495357231765E4932", true},
        {extended_kind, "1.189731495357231766E4932", false},
        {extended_kind, "-1.189731495357231765E4932", true},
        {extended_kind, "1E4932", true},
        {extended_kind, "1E4933", false},
        {extended_kind, "3.362103143112093507E-4932", true},
        {extended_kind, "3.362103143112093506E-4932", false},
        {extended_kind, "1E-4940", false},
        {extended_kind, "1.797693134862316D308", true},
        {extended_kind, "9999999999999999999", true},
        {extended_kind, "18446744073709551615", false},
        {extended_kind, "1000000000000000000000", true},
    };
    for (const row& r : rows) {
        long double value = 12345;
        EXPECT_EQ(float_item_value(r.item, r.kind, value), r.valid)
            << '"' << r.item << "\" " << width_name(r.kind);
        if (r.valid) {
            EXPECT_EQ(float_bits(value, r.kind), converted_bits(r.item, r.kind))
                << '"' << r.item << "\" " << width_name(r.kind);
        }
    }
}

// The item is judged after each key, and a key that spoils it disappears from both the screen and
// the value. For "40000" the steps 4, 40, 400 and 4000 fit, 40000 exceeds 32767, so the last 0 is
// dropped and 4000 stored. Typing goes on after a refusal: "1.5" loses its point and becomes 15. A
// backspace with nothing typed does nothing, so "\b\b7" gives 7.
TEST_F(line_input_test, numeric_keystrokes_that_would_make_the_item_invalid_are_taken_back) {
    struct row {
        const char* typed;
        const char* shown;
        int16_t stored;
    };
    const row rows[] = {
        {"40000\r", "4000", 4000},
        {"-\r", "-", 0},
        {"05\r", "0", 0},
        {"-0\r", "-0", 0},
        {"&HFFFF\r", "&HFFFF", -1},
        {"&HFFFF0\r", "&HFFFF", -1},
        {"&H8000\r", "&H8000", -32768},
        {"&G\r", "&", 0},
        {"1 2\r", "12", 12},
        {"+5\r", "5", 5},
        {"5a\r", "5", 5},
        {"-5-\r", "-5", -5},
        {"1.5\r", "15", 15},
        {"1\t2\r", "12", 12},
        {"32768\r", "3276", 3276},
        {"-32768\r", "-32768", -32768},
        {"123\b\b4\r", "14", 14},
        {"\b\b7\r", "7", 7},
        {"\r", "", 0},
    };
    for (const row& r : rows) {
        fresh_runtime();
        prompt("erste Zahl: ");
        int16_t stored = into_int16(keys(r.typed));
        EXPECT_EQ(stored, r.stored) << r.typed;
        EXPECT_EQ(screen_dump(page),
                  expected_screen({{1, trimmed(std::string("erste Zahl: ") + r.shown)}}))
            << r.typed;
        // Enter ends the line, so the cursor stands at the start of row 2 whatever was typed or
        // refused.
        EXPECT_EQ(cursor_dump(page), "cursor 2,1 wrap 0 view 1-24") << r.typed;
    }
}

// As every prefix is judged, a refusal near a limit leaves a much smaller number. "3.402824E38" is
// fine up to 3.402824E3; the 8 would overflow, so it is dropped and 3402.824 stored.
// "1.175494E-38" likewise stops at E-3, since the 8 would make it subnormal. Backspace takes back
// accepted keys: "1E-3" with three of them is "1" again, and the 5 makes 15.
TEST_F(line_input_test, float_keystrokes_past_the_range_or_digits_are_taken_back) {
    struct row {
        int32_t kind;
        const char* typed;
        const char* shown; // the target holds the conversion of this text
    };
    const row rows[] = {
        {single_kind, "3.402823E38\r", "3.402823E38"},
        {single_kind, "3.402824E38\r", "3.402824E3"},
        {single_kind, "1.175494E-38\r", "1.175494E-3"},
        {single_kind, "12345678\r", "1234567"},
        {single_kind, "\r", ""},
        {single_kind, "-\r", "-"},
        {single_kind, "+.\r", "+."},
        {single_kind, "1e-\r", "1e-"},
        {single_kind, "+.5d+1\r", "+.5d+1"},
        {single_kind, "1.2.3\r", "1.23"},
        {single_kind, "1E3E9.5\r", "1E35"}, // E, 9 (1E39 overflows) and the point are refused
        {single_kind, " &H1\t5\r", "15"},
        {single_kind, "1E-3\b\b\b5\r", "15"},
        {double_kind, "1.797693134862316E308\r", "1.797693134862316E30"},
        {double_kind, "2.225073858507201E-308\r", "2.225073858507201E-30"},
        {double_kind, "12345678901234567\r", "1234567890123456"},
        {double_kind, "-0\r", "-0"},
        {extended_kind, "1.189731495357231766E4932\r", "1.189731495357231766E493"},
        {extended_kind, "3.362103143112093506E-4932\r", "3.362103143112093506E-493"},
        {extended_kind, "123456789012345678901\r", "12345678901234567890"}, // the 0 is not counted
        {extended_kind, "\r", ""},
    };
    for (const row& r : rows) {
        fresh_runtime();
        prompt("Zahl: ");
        // Storage of the largest type, so that a store of the wrong width shows.
        alignas(long double) uint8_t storage[sizeof(long double)];
        // The pattern makes visible which bytes the call wrote: a single must change the first 4
        // and leave the others at 0x5A.
        std::memset(storage, 0x5A, sizeof storage);
        targets = {{r.kind, storage}};
        input(keys(r.typed));
        std::string where = std::string(width_name(r.kind)) + " " + r.typed;
        EXPECT_EQ(screen_dump(page),
                  expected_screen({{1, trimmed(std::string("Zahl: ") + r.shown)}}))
            << where;
        EXPECT_EQ(cursor_dump(page), "cursor 2,1 wrap 0 view 1-24") << where;
        size_t held = float_bytes(r.kind);
        EXPECT_EQ(bytes_of(storage, held), converted_bits(r.shown, r.kind)) << where;
        // An extended variable is zeroed whole at entry; the others keep the bytes past them.
        uint8_t past = r.kind == extended_kind ? 0 : 0x5A;
        // Where a long double takes 16 bytes, this covers 12 bytes behind a single, 8 behind a
        // double and 6 behind an extended value.
        EXPECT_EQ(bytes_of(storage + held, sizeof storage - held),
                  std::vector<uint8_t>(sizeof storage - held, past))
            << where;
    }
}

// Quotes around an item protect commas and are not stored, though the screen shows them; after the
// closing quote further characters are refused. A quote inside an unquoted item is an ordinary
// character. Tab becomes spaces up to the next multiple of 8 counted from the start of the item,
// not from the screen column: behind the 9-character prompt, "ab" still gets 6 spaces.
TEST_F(line_input_test, string_items_keep_what_was_typed_with_quotes_commas_and_control_keys) {
    struct row {
        std::vector<typed_key> typed;
        const char* shown;
        const char* stored;
    };
    // Some literals are split because a hex escape takes in all hex digits that follow: "\x07c"
    // would be one character, 0x7C. A trailing space shows in the stored text but not on the
    // screen, whose dump cuts it.
    const row rows[] = {
        {keys("Explorer\r"), "Explorer", "Explorer"},
        {keys(" Explorer \r"), " Explorer", " Explorer "},
        {keys("\"a,b\"\r"), "\"a,b\"", "a,b"},
        {keys("\"a,b\",\r"), "\"a,b\"", "a,b"}, // one target: no second item
        {keys("\"a\"x\r"), "\"a\"", "a"},
        {keys("a,b\r"), "ab", "ab"},
        {keys("a\"b\"c\r"), "a\"b\"c", "a\"b\"c"},
        {keys("\x1b!\r"), "\\x1B!", "\x1b!"},
        {keys("ab\x07"
              "c\r"),
         "abc", "abc"},
        {keys("a\n\v\f\x1c\x1d\x1e\x1f"
              "b\r"),
         "ab", "ab"},
        {keys("ab\x08"
              "c\r"),
         "ac", "ac"},
        {keys("ab\tc\r"), "ab      c", "ab      c"},
        {keys("12345678\tx\r"), "12345678        x", "12345678        x"},
        {{{'a', 30},
          extended(0x48),
          extended(0x3B),
          extended(0x53),
          extended(0x47),
          extended(0x4F),
          {'b', 48},
          {'\r', 28}},
         "ab",
         "ab"},
    };
    for (const row& r : rows) {
        fresh_runtime();
        prompt("oeffnen: ");
        EXPECT_EQ(into_string(r.typed), r.stored) << r.shown;
        EXPECT_EQ(screen_dump(page), expected_screen({{1, std::string("oeffnen: ") + r.shown}}))
            << r.shown;
    }
}

// A comma moves on to the next target if there is one; otherwise it is refused like any other bad
// key. In "1,2,3" the second comma is dropped and the 3 joins the second item, making 23. In
// "1,,2" a comma on the still empty second item is dropped too. A quoted number is accepted, and
// the comma behind its closing quote ends it.
TEST_F(line_input_test, two_targets_take_one_item_each) {
    struct row {
        const char* typed;
        const char* shown;
        int16_t first, second;
    };
    const row rows[] = {
        {"1,2\r", "1,2", 1, 2}, {"1,2,3\r", "1,23", 1, 23},        {"1,,2\r", "1,2", 1, 2},
        {"1\r", "1", 1, 0},     {"\"7\",-8\r", "\"7\",-8", 7, -8},
    };
    for (const row& r : rows) {
        fresh_runtime();
        // Starting at 99 proves that a target without an item is set to 0, as the second one is
        // for "1".
        int16_t first = 99, second = 99;
        targets = {{16, &first}, {16, &second}};
        input(keys(r.typed));
        EXPECT_EQ(first, r.first) << r.typed;
        EXPECT_EQ(second, r.second) << r.typed;
        EXPECT_EQ(screen_dump(page), expected_screen({{1, r.shown}})) << r.typed;
    }
}

TEST_F(line_input_test, no_target_or_more_than_sixteen_raise_5_and_sixteen_are_taken) {
    int16_t numbers[17];
    std::vector<input_target> all;
    for (int16_t& n : numbers) all.push_back({16, &n});
    for (size_t count : {size_t{0}, size_t{17}}) {
        std::fill(std::begin(numbers), std::end(numbers), int16_t{99});
        int32_t slots = image_state().image_count;
        // The waiting key is what lets the test see that a refused call takes nothing. It is
        // cleared at the end of the pass so that it doesn't reach the next call.
        bios_key_buffer_put('1', 0);
        line_input(std::span(all).first(count), true);
        // The exchange also clears the error. Left pending, it would make the later calls return
        // without doing their work.
        EXPECT_EQ(error_pending.exchange(0), 5) << count;
        EXPECT_EQ(numbers[0], 99) << count << " targets: none is emptied";
        EXPECT_FALSE(key_buffer_empty()) << count << " targets: no key is taken";
        EXPECT_EQ(image_state().image_count, slots) << count;
        EXPECT_EQ(cursor_dump(page), "cursor 1,1 wrap 0 view 1-24") << count;
        bios_key_buffer_clear();
    }

    std::string line;
    for (int i = 1; i <= 16; ++i) line += (i > 1 ? "," : "") + std::to_string(i);
    targets.assign(all.begin(), all.begin() + 16);
    input(keys(line + "\r"));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(numbers[i], i + 1) << "target " << i + 1;
    EXPECT_EQ(numbers[16], 99);
    EXPECT_EQ(screen_dump(page), expected_screen({{1, line}}));
}

// Three variations of a target. Line mode takes the whole line as one item, with quotes and commas
// as plain characters. A fixed-width string refuses keys beyond its width, so the d of "abcd"
// appears neither on the screen nor in the text. A no-store target keeps its old value, and is not
// emptied at entry either, while its item is checked as usual.
TEST_F(line_input_test, line_mode_fixed_width_and_unstored_targets) {
    EXPECT_EQ(into_string(keys("\"a\",b\r"), input_kind_string | input_kind_line_mode), "\"a\",b");

    fresh_runtime();
    char buffer[3] = {'o', 'l', 'd'};
    string_desc fixed{};
    fixed.text           = reinterpret_cast<uint8_t*>(buffer);
    fixed.length         = 3;
    fixed.is_fixed_width = 1;
    targets              = {{input_kind_string, &fixed}};
    input(keys("abcd\r"));
    EXPECT_EQ(text_of(&fixed), "abc");
    EXPECT_EQ(screen_dump(page), expected_screen({{1, "abc"}}));
    fresh_runtime();
    // targets still points to fixed, which holds "abc" from the call before. The x is typed and
    // removed, so the blanks come from the emptied item.
    input(keys("x\b\r"));
    EXPECT_EQ(text_of(&fixed), "   ") << "an empty line leaves a fixed-width target blank";

    fresh_runtime();
    int16_t untouched = 1234;
    targets           = {{16 | input_kind_no_store, &untouched}};
    input(keys("5x6\r"));
    EXPECT_EQ(untouched, 1234);
    EXPECT_EQ(screen_dump(page), expected_screen({{1, "56"}})) << "the item is still checked";
}

// After 80 characters the cursor stays on column 80 with the wrap pending, and the next character
// goes to row 2. Taking that character back must restore the pending wrap, not leave the cursor at
// row 2, column 1. The first call doesn't end the line, because the line end would move the cursor
// and hide this state.
TEST_F(line_input_test, backspace_over_a_wrapped_character_leaves_the_cursor_waiting_on_column_80) {
    std::string eighty(80, 'a');
    string_desc* target = string_new(0, false);
    targets             = {{input_kind_string, target}};
    input(keys(eighty + "b\b\r"), false);
    EXPECT_EQ(cursor_dump(page), "cursor 1,80 wrap 1 view 1-24");
    EXPECT_EQ(screen_dump(page), expected_screen({{1, eighty}}));

    fresh_runtime();
    EXPECT_EQ(into_string(keys(eighty + "b\bc\r")), eighty + "c");
    EXPECT_EQ(screen_dump(page), expected_screen({{1, eighty}, {2, "c"}}));
    EXPECT_EQ(cursor_dump(page), "cursor 3,1 wrap 0 view 1-24");

    fresh_runtime();
    std::string full_prompt(80, 'p');
    prompt(full_prompt.c_str()); // leaves the cursor waiting on column 80
    EXPECT_EQ(into_string(keys("ab\b\bc\r")), "c");
    EXPECT_EQ(screen_dump(page), expected_screen({{1, full_prompt}, {2, "c"}}))
        << "every redraw starts from the cursor as it stood at entry";
}

TEST_F(line_input_test, backspace_rebuilds_a_screen_that_scrolled_while_typing) {
    // Returns the screen with the cursor in one string, so a redraw that puts the cursor elsewhere
    // also fails. The line is not ended, which would move the cursor and could scroll once more.
    auto run = [&](const std::string& typed) {
        fresh_runtime();
        for (int r = 1; r <= 24; ++r) poke_row(page, r, "row " + std::to_string(r));
        page->cursor_row = 24;
        prompt("Website: ");
        string_desc* target = string_new(0, false);
        targets             = {{input_kind_string, target}};
        input(keys(typed + "\r"), false);
        return std::make_pair(screen_dump(page) + cursor_dump(page), text_of(target));
    };
    std::string line(160, 'x');
    for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('a' + i % 26);

    auto [typed_screen, typed_text] = run(line);
    EXPECT_EQ(typed_text, line);
    // The 9 characters of the prompt and the 160 typed make 169 cells from row 24 on. That takes
    // three rows, so the view scrolls twice and row 3 comes to the top.
    EXPECT_EQ(typed_screen.substr(0, 6), "row 3\n") << "two rows scrolled out";

    auto [corrected_screen, corrected_text] = run(line + "Q\b");
    EXPECT_EQ(corrected_text, line);
    EXPECT_EQ(corrected_screen, typed_screen);

    // With 80 characters left, prompt and text need 89 cells and one scroll instead of two. The
    // redraw has to bring back a row that had already scrolled out.
    auto [shortened_screen, shortened_text] = run(line + std::string(80, '\b'));
    EXPECT_EQ(shortened_text, line.substr(0, 80));
    EXPECT_EQ(shortened_screen, run(line.substr(0, 80)).first)
        << "the redraw starts again from the screen as it was at entry";
}

TEST_F(line_input_test, each_call_sets_up_and_restores_the_screen_state) {
    // A read image different from the write page makes the temporary switch and its restoration
    // visible.
    int32_t other_read = copy_image(get_write_image(), 0, 0);
    set_read_image(other_read);
    page->cursor_visible = 0;
    auto_frames.store(0);
    std::atomic<bool> display_answers{true};
    std::thread display([&] {
        // Stands in for the display thread: one more pass turns -1 into 0.
        while (display_answers.load()) {
            // Has to be set anew on each pass. A failed exchange writes the current value of
            // auto_frames into expected, and the next pass would then turn a 1 into 0 while
            // line_input still needs it.
            int32_t expected = -1;
            auto_frames.compare_exchange_strong(expected, 0);
            platform_sleep_ms(1);
        }
    });

    int32_t during_read = 0, during_frames = 0, during_cursor = 0;
    string_desc* target = string_new(0, false);
    targets             = {{input_kind_string, target}};
    // watch runs after the o and before the k, so it samples the settings in the middle of a call.
    // The typist writes the three values and input joins it, so reading them below is ordered.
    input(keys("ok\r"), true, 1, [&] {
        during_read   = get_read_image();
        during_frames = auto_frames.load();
        during_cursor = page->cursor_visible;
    });
    // Counted after the first call, which may enlarge the image table for its copies. The second
    // call must find freed slots, or the count would grow again.
    int32_t slots_after_first = image_state().image_count;
    input(keys("\r"));
    display_answers.store(false);
    display.join();

    EXPECT_EQ(during_read, get_write_image()) << "keys are read from the page being typed on";
    EXPECT_EQ(during_frames, 1);
    EXPECT_EQ(during_cursor, 1);
    EXPECT_EQ(get_read_image(), other_read);
    EXPECT_EQ(auto_frames.load(), 0);
    EXPECT_EQ(page->cursor_visible, 0);
    EXPECT_EQ(image_state().image_count, slots_after_first)
        << "the two screen copies are freed at the end";
}

TEST_F(line_input_test, targets_are_emptied_at_entry_and_left_alone_while_an_error_is_pending) {
    string_desc* text = string_new(0, false);
    string_assign(text, string_new_cstr("alt"));
    int16_t number = 1234;
    targets        = {{input_kind_string, text}, {16, &number}};

    error_pending.store(5);
    bios_key_buffer_put('x', 0);
    // Called directly and without a typist: with the error pending it has to return at once, with
    // the x still queued.
    line_input(targets, true);
    error_pending.store(0);
    EXPECT_EQ(text_of(text), "alt");
    EXPECT_EQ(number, 1234);
    EXPECT_EQ(cursor_dump(page), "cursor 1,1 wrap 0 view 1-24");

    // The two targets must come out empty although they held "alt" and 1234: the removed x leaves
    // an empty first item, and no second one is typed.
    input(keys("\b\r")); // the queued x is taken first and then removed
    EXPECT_EQ(text_of(text), "");
    EXPECT_EQ(number, 0);
}

TEST_F(line_input_test, takes_queued_keys_at_once_each_judged_as_typed) {
    // The poll's wait before a look would take a minute a key here, far past the watchdog: a
    // queued key must be taken without it.
    set_line_input_pacing({.poll_ms = 60000, .idle_limit_ms = 60000});
    // The whole line is queued before the call, so into_int16 gets no keys to type and its second
    // thread serves as the watchdog alone. Judging the queue as one item would fail on the x;
    // judged key by key, 12 stays and the 3 makes 123.
    for (char c : std::string("12x3\r")) bios_key_buffer_put(static_cast<uint8_t>(c), 0);
    EXPECT_EQ(into_int16({}), 123) << "the refused x is taken back as if typed";
}

// No Enter is typed, so the call can end early only through the shutdown. The two characters must
// be in the target by then, which shows that the item is stored as it is typed and not at the end
// of the line.
TEST_F(line_input_test, returns_when_the_shutdown_begins_while_it_waits) {
    string_desc* target = string_new(0, false);
    targets             = {{input_kind_string, target}};
    std::thread typist([] {
        for (char c : std::string("ab")) bios_key_buffer_put(static_cast<uint8_t>(c), 0);
        // An empty buffer says that the b was taken, not that it has been echoed and stored, hence
        // the pause that follows.
        wait_until(key_buffer_empty);
        platform_sleep_ms(50); // lets the program thread finish echoing the last key
        // Raised before the wake, so that the woken thread finds it set and doesn't wait again.
        stop_threads.store(1);
        platform_wake_all(program_wake_word); // as the shutdown does
    });
    line_input(targets, true);
    typist.join();
    EXPECT_EQ(text_of(target), "ab") << "what was typed is already stored";
    EXPECT_EQ(cursor_dump(page), "cursor 1,3 wrap 0 view 1-24") << "the line is not ended";
}
