// The key buffers: held keys and their keypad twins, the BIOS typed-key buffer and its reader,
// the key-event ring, the scan-code queue and the BIOS flag bytes.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/emulated_memory.h"
#include "core/shared_flags.h"
#include "input/key_buffers.h"
#include "input/keyboard.h"
#include "support/keyboard_fixture.h"

using namespace vorlix;

namespace {

using slots = std::vector<std::pair<int, int>>;

class key_buffers : public ::testing::Test {
  protected:
    void SetUp() override { keyboard_fresh_start(); }
};

void hold(int32_t code) {
    key_buffers_apply({.held = held_change::add, .code = code});
}

std::string text_of(const string_desc* s) {
    return std::string(reinterpret_cast<const char*>(s->text), static_cast<size_t>(s->length));
}

} // namespace

TEST_F(key_buffers, keys_down_keeps_each_code_once_in_press_order) {
    for (int32_t code : {5, 7, 5, 9, 11}) hold(code);
    EXPECT_EQ(held_key_codes(), (std::vector<int32_t>{5, 7, 9, 11}));
    key_buffers_apply({.held = held_change::remove, .code = 7});
    key_buffers_apply({.held = held_change::remove, .code = 42}); // absent: nothing happens
    EXPECT_EQ(held_key_codes(), (std::vector<int32_t>{5, 9, 11}));
    for (int32_t code = 1000; code < 1100; ++code) hold(code); // grows past its reserve
    EXPECT_EQ(held_key_codes().size(), 103u);
    EXPECT_EQ(key_is_down(1099), 1);
    // A state flip adds a code that is absent and removes one that is held.
    key_buffers_apply({.flipped_state = key_code_insert_mode_on});
    EXPECT_EQ(key_is_down(key_code_insert_mode_on), 1);
    key_buffers_apply({.flipped_state = key_code_insert_mode_on});
    EXPECT_EQ(key_is_down(key_code_insert_mode_on), 0);
}

TEST_F(key_buffers, key_is_down_asks_for_the_keypad_twin) {
    struct twin_case {
        int32_t held;
        int32_t asked;
        int32_t down;
    };
    const twin_case cases[] = {
        {100261, '5', 1},    {100256, '0', 1},    {100265, '9', 1},    {100266, '.', 1},
        {100267, '/', 1},    {100268, '*', 1},    {100269, '-', 1},    {100270, '+', 1},
        {100271, 13, 1},     {200008, 0x4800, 1}, {200000, 0x5200, 1}, {200010, 0x5300, 1},
        {200005, 0x4C00, 1}, {200001, 0x4F00, 1}, {200008, 0x4801, 1}, // only the scan byte counts
        {100261, '6', 0},    {200008, 0x5000, 0}, {100264, 0x4800, 0}, // not the twin
        {'5', 100261, 0},                                              // twins go one way only
        {200008, 0x48, 0},
    };
    for (const twin_case& c : cases) {
        key_buffers_init();
        hold(c.held);
        EXPECT_EQ(key_is_down(c.asked), c.down) << c.held << " asked as " << c.asked;
    }
}

TEST_F(key_buffers, the_typed_key_buffer_holds_fifteen_keys_in_order) {
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(bios_key_buffer_put(uint8_t('a' + i), uint8_t(i)));
    EXPECT_FALSE(bios_key_buffer_put('z', 99)); // the sixteenth is dropped
    slots expected;
    for (int i = 0; i < 15; ++i) expected.emplace_back('a' + i, i);
    EXPECT_EQ(take_typed_keys(), expected);
    EXPECT_TRUE(bios_key_buffer_put('z', 99)); // room again
    EXPECT_EQ(take_typed_keys(), (slots{{'z', 99}}));
}

TEST_F(key_buffers, head_and_tail_wrap_from_sixty_to_thirty) {
    for (int i = 0; i < 15; ++i) {
        bios_key_buffer_put('x', 1);
        take_typed_keys();
    }
    ASSERT_EQ(emulated_memory[0x41C], 60);
    ASSERT_EQ(emulated_memory[0x41A], 60);
    EXPECT_TRUE(bios_key_buffer_put('w', 0x11));
    EXPECT_EQ(emulated_memory[0x43C], 'w');
    EXPECT_EQ(emulated_memory[0x43D], 0x11);
    EXPECT_EQ(emulated_memory[0x41C], 30);
    EXPECT_TRUE(bios_key_buffer_put('q', 0x10));
    EXPECT_EQ(emulated_memory[0x41E], 'q');
    EXPECT_EQ(take_typed_keys(), (slots{{'w', 0x11}, {'q', 0x10}}));
    EXPECT_EQ(emulated_memory[0x41A], 32);
    EXPECT_EQ(emulated_memory[0x41B], 0);
    EXPECT_EQ(emulated_memory[0x41D], 0);
}

TEST_F(key_buffers, read_key_string_gives_one_or_two_characters_and_nothing_while_an_error_waits) {
    bios_key_buffer_put('a', 0x1E);
    bios_key_buffer_put(0, 59); // F1
    bios_key_buffer_put(0, 0);
    error_pending.store(5);
    EXPECT_EQ(text_of(read_key_string()), "");
    EXPECT_EQ(emulated_memory[0x41A], 30); // untouched
    error_pending.store(0);
    EXPECT_EQ(text_of(read_key_string()), "a");
    EXPECT_EQ(text_of(read_key_string()), std::string("\0\x3B", 2));
    EXPECT_EQ(text_of(read_key_string()), std::string("\0", 1));
    string_desc* none = read_key_string();
    EXPECT_EQ(none->length, 0);
    EXPECT_TRUE(none->is_temporary);
}

TEST_F(key_buffers, the_typed_key_buffer_passes_keys_between_threads_in_order) {
    constexpr int keys = 20000;
    std::thread writer([] {
        for (int i = 0; i < keys; ++i) {
            while (!bios_key_buffer_put(uint8_t(i), uint8_t(i >> 8))) std::this_thread::yield();
        }
    });
    int next = 0;
    uint8_t text[2];
    while (next < keys) {
        if (bios_key_buffer_take(text) == 0) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(text[0] | (text[1] << 8), next & 0xFFFF);
        ++next;
    }
    writer.join();
    EXPECT_EQ(bios_key_buffer_take(text), 0);
}

TEST_F(key_buffers, the_event_ring_keeps_the_newest_8191_entries) {
    auto record = [](int64_t entry) { key_buffers_apply({.recorded = true, .ring_entry = entry}); };
    for (int64_t i = 1; i <= 8192; ++i) record(i);
    std::vector<int64_t> events = unread_key_events();
    ASSERT_EQ(events.size(), 8191u);
    EXPECT_EQ(events.front(), 2);
    EXPECT_EQ(events.back(), 8192);
    record(-5);
    events = unread_key_events();
    EXPECT_EQ(events.size(), 8191u);
    EXPECT_EQ(events.front(), 3);
    EXPECT_EQ(events.back(), -5);
}

TEST_F(key_buffers, the_scan_code_queue_skips_repeats_and_drops_its_oldest_byte_when_full) {
    EXPECT_EQ(key_buffer_contents().scan_code_queue.count, 0);
    EXPECT_EQ(key_buffer_contents().scan_code_queue.bytes[0], 129);
    auto queue = [](uint8_t scan, bool release) {
        key_buffers_apply({.scan = scan, .scan_release = release});
    };
    queue(0x1E, false);
    queue(0x1E, false);
    queue(0x1E, true);
    queue(0x1E, true);
    queue(0x90, true); // break code wraps modulo 256
    EXPECT_EQ(queued_scan_codes(), (std::vector<int>{0x1E, 0x9E, 0x10}));
    for (int i = 0; i < 254; ++i) queue(uint8_t(i % 2 ? 0x20 : 0x21), false);
    std::vector<int> q = queued_scan_codes();
    ASSERT_EQ(q.size(), 256u);
    EXPECT_EQ(q.front(), 0x9E); // 0x1E was dropped
    EXPECT_EQ(q.back(), 0x20);
}

TEST_F(key_buffers, the_flag_bytes_mirror_the_held_keys_and_locks) {
    struct flag_case {
        std::vector<int32_t> held;
        uint8_t b417, b418, b496;
    };
    const flag_case cases[] = {
        {{}, 0x00, 0x00, 0x10},
        {{key_code_right_shift}, 0x01, 0x00, 0x10},
        {{key_code_left_shift}, 0x02, 0x00, 0x10},
        {{key_code_left_ctrl}, 0x04, 0x01, 0x10},
        {{key_code_right_ctrl}, 0x04, 0x00, 0x11},
        {{key_code_left_alt}, 0x08, 0x02, 0x10},
        {{key_code_right_alt}, 0x08, 0x00, 0x12},
        {{key_code_scroll_lock_on, key_code_scroll_lock}, 0x10, 0x10, 0x10},
        {{key_code_num_lock}, 0x20, 0x00, 0x10},
        {{key_code_caps_lock}, 0x40, 0x00, 0x10},
        {{key_code_insert_mode_on, 0x5200}, 0x80, 0x80, 0x10},
        {{200000}, 0x00, 0x80, 0x10}, // the keypad Insert twin
        {{key_code_sys_req, key_code_pause}, 0x00, 0x0C, 0x10},
    };
    for (const flag_case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.held));
        key_buffers_init();
        for (int32_t code : c.held) hold(code);
        key_buffers_apply({.flags_changed = true});
        EXPECT_EQ(emulated_memory[0x417], c.b417);
        EXPECT_EQ(emulated_memory[0x418], c.b418);
        EXPECT_EQ(emulated_memory[0x496], c.b496);
    }
}

// The end prompt's wait for the window thread to read the keys the server had sent.
TEST(key_events_read, waits_for_a_whole_pass_after_the_call_and_no_longer_than_its_bound) {
    // No window thread has made a pass: nothing to wait for.
    const int64_t unwatched = platform_monotonic_ns();
    wait_for_key_events_read(5000);
    EXPECT_LT(platform_monotonic_ns() - unwatched, int64_t{1'000'000'000});

    // A window thread making passes: the call returns only after two of them.
    key_events_pass_done();
    std::atomic<int32_t> passes_made{0};
    std::atomic<bool> stop{false};
    std::thread window([&] {
        while (!stop.load()) {
            platform_sleep_ms(5);
            key_events_pass_done();
            passes_made.fetch_add(1);
        }
    });
    const int32_t before = passes_made.load();
    wait_for_key_events_read(10'000);
    EXPECT_GE(passes_made.load() - before, 1) << "returned before the window thread's next pass";
    stop.store(true);
    window.join();

    // A stalled window thread is waited for only as long as the bound.
    const int64_t stalled = platform_monotonic_ns();
    wait_for_key_events_read(50);
    const int64_t waited = platform_monotonic_ns() - stalled;
    EXPECT_GE(waited, int64_t{50'000'000});
    EXPECT_LT(waited, int64_t{5'000'000'000});
}
