// Pasted text as typed keys: characters turned into the typed-key buffer's character and scan
// bytes, and the feed of one paste at a time that never
// puts more than the buffer holds yet loses nothing, and that a key the user presses ends.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/shared_flags.h"
#include "input/key_buffers.h"
#include "input/keyboard.h"
#include "input/paste.h"
#include "support/keyboard_fixture.h"

using namespace vorlix;

namespace {

using keys = std::vector<typed_key>;

// Writes each key as decimal numbers, so a mismatch on a control character stays readable: Enter,
// {13, 0x1C}, comes out as "(13,28)".
std::string describe(const keys& typed) {
    std::string out;
    for (const typed_key& k : typed) {
        out += "(" + std::to_string(k.character) + "," + std::to_string(k.scan) + ")";
    }
    return out;
}

} // namespace

TEST(paste_text, characters_become_the_keys_that_type_them) {
    struct row {
        const char* name;
        std::u32string text;
        // Scan byte 0 goes with a character that no key types, such as 0x84 for U+00E4.
        keys typed;
    } rows[] = {
        {"letters and digits with their keys' scan codes",
         U"Ab1",
         {{'A', 0x1E}, {'b', 0x30}, {'1', 0x02}}},
        {"space and punctuation", U" ,.", {{' ', 0x39}, {',', 0x33}, {'.', 0x34}}},
        {"a newline is Enter", U"a\nb", {{'a', 0x1E}, {13, 0x1C}, {'b', 0x30}}},
        {"a carriage return and a newline are one Enter",
         U"a\r\n\r",
         {{'a', 0x1E}, {13, 0x1C}, {13, 0x1C}}},
        {"a tab is Tab", U"\t", {{9, 0x0F}}},
        {"umlauts: the code page's codes, no key types them",
         U"\u00E4\u00C4\u00DF",
         {{0x84, 0}, {0x8E, 0}, {0xE1, 0}}},
        {"box drawing", U"\u2500\u2502\u250C", {{0xC4, 0}, {0xB3, 0}, {0xDA, 0}}},
        {"pictures of control codes", U"\u263A\u2665\u2302", {{1, 0}, {3, 0}, {127, 0}}},
        {"the no-break space is 255", U"\u00A0", {{0xFF, 0}}},
        {"pictures of Backspace, Tab, Ctrl+Enter, Enter and Escape are skipped",
         U"\u25D8\u25CB\u25D9\u266A\u2190x",
         {{'x', 0x2D}}},
        {"characters the code page lacks are skipped",
         U"\u20AC\u00B3\U0001F600x\u0007",
         {{'x', 0x2D}}},
    };
    // In "a\r\n\r" the pair counts once and the lone return after it once more, which gives three
    // keys, not four. The rows with skipped characters also hold an x, to show that the conversion
    // carries on past them.
    for (const row& r : rows) {
        EXPECT_EQ(describe(paste_keys(r.text)), describe(r.typed)) << r.name;
    }
}

struct paste_feeding : ::testing::Test {
    void SetUp() override { keyboard_fresh_start(); }
    void TearDown() override {
        // TearDown runs even when an ASSERT leaves the test body early, so neither a set stop
        // flag, which makes a step drop its paste, nor a test's callback reaches the next test.
        stop_threads.store(0);
        bios_key_buffer_set_room_notice(nullptr);
    }

    // Keys 'A', 'B' ... with scan byte 1 (the first paste) or 2.
    static keys letters(int count, uint8_t scan = 1) {
        keys typed;
        // The letters wrap after 'Z': key 26 is 'A' again, and letters(40) ends with 'N'.
        for (int i = 0; i < count; i++) typed.push_back({static_cast<uint8_t>('A' + i % 26), scan});
        return typed;
    }
    // Brings keys into the form take_typed_keys returns, character first and scan byte second, so
    // that whole lists compare in order.
    static std::vector<std::pair<int, int>> pairs(const keys& typed) {
        std::vector<std::pair<int, int>> out;
        for (const typed_key& k : typed) out.emplace_back(k.character, k.scan);
        return out;
    }
};

std::atomic<int> room_notices{0};
void count_room_notice() {
    room_notices++;
}

TEST_F(paste_feeding, fills_the_buffer_as_it_empties_leaving_one_slot_and_loses_nothing) {
    const keys pasted = letters(40);
    paste_feed feed;
    paste_feed_start(feed, pasted, key_presses_so_far());
    std::vector<std::pair<int, int>> arrived;
    ASSERT_TRUE(paste_feed_step(feed)) << "40 keys do not fit";
    EXPECT_EQ(bios_key_buffer_room(), 1) << "one slot stays free for the user's key";
    auto taken = take_typed_keys();
    EXPECT_EQ(taken.size(), 14u);
    arrived.insert(arrived.end(), taken.begin(), taken.end());
    // After the first 14 keys, 26 wait; the later steps put in 14 and then 12. The step that
    // places the last keys already returns false, so they are still in the buffer when the loop
    // ends and need the take below it.
    while (paste_feed_step(feed)) {
        taken = take_typed_keys();
        ASSERT_FALSE(taken.empty());
        arrived.insert(arrived.end(), taken.begin(), taken.end());
    }
    taken = take_typed_keys();
    arrived.insert(arrived.end(), taken.begin(), taken.end());
    EXPECT_EQ(arrived, pairs(pasted));
}

TEST_F(paste_feeding, the_take_that_makes_room_it_waits_for_calls_the_feeder_once) {
    room_notices = 0;
    bios_key_buffer_set_room_notice(count_room_notice);
    paste_feed feed;
    paste_feed_start(feed, letters(20), key_presses_so_far());
    uint8_t text[2];
    bios_key_buffer_take(text);
    EXPECT_EQ(room_notices, 0) << "nobody waits for room yet";
    ASSERT_TRUE(paste_feed_step(feed)) << "14 keys in, 6 wait";
    bios_key_buffer_take(text);
    bios_key_buffer_take(text);
    EXPECT_EQ(room_notices, 1) << "one notice per wait";
    // Empties out the 12 keys left of the 14, so the next step has room for the last 6.
    take_typed_keys();
    ASSERT_FALSE(paste_feed_step(feed)) << "the other 6 fit";
    take_typed_keys();
    EXPECT_EQ(room_notices, 1) << "a feed that ended waits for nothing";
}

TEST_F(paste_feeding, a_new_paste_replaces_the_keys_still_waiting) {
    paste_feed feed;
    paste_feed_start(feed, letters(40), key_presses_so_far());
    ASSERT_TRUE(paste_feed_step(feed));
    // Scan byte 2 tells these keys from the first paste's, which start with the same letters.
    const keys second = letters(5, 2);
    paste_feed_start(feed, second, key_presses_so_far());
    auto expected   = pairs(letters(14));
    const auto then = pairs(second);
    expected.insert(expected.end(), then.begin(), then.end());
    auto arrived = take_typed_keys();
    // False shows that the first paste's 26 waiting keys are gone: with them, more would wait than
    // one step can place.
    EXPECT_FALSE(paste_feed_step(feed));
    const auto rest = take_typed_keys();
    arrived.insert(arrived.end(), rest.begin(), rest.end());
    EXPECT_EQ(arrived, expected) << "the first paste's keys already in the buffer stay";
}

TEST_F(paste_feeding, a_key_the_user_presses_ends_the_paste_and_is_typed_after_its_keys) {
    struct row {
        const char* name;
        std::function<void()> meanwhile;
        bool paste_goes_on;
        std::vector<std::pair<int, int>> typed_after; // behind the 14 pasted keys
    } rows[] = {
        {"nothing", [] {}, true, {}},
        {"a release", [] { key_up('q'); }, true, {}},
        {"a letter", [] { key_down('q'); }, false, {{'q', 0x10}}},
        {"Shift alone", [] { key_down(key_code_left_shift); }, false, {}},
        {"Pause", [] { key_down(key_code_pause); }, false, {}},
    };
    for (const row& r : rows) {
        // SetUp runs once for the whole table, so each row needs its own reset; a key left down in
        // one row could otherwise carry over into the next.
        keyboard_fresh_start();
        paste_feed feed;
        // The count handed over here is the feed's starting point: a later press ends the paste
        // even if it types nothing, as with Shift and Pause, while a release does not.
        paste_feed_start(feed, letters(40), key_presses_so_far());
        ASSERT_TRUE(paste_feed_step(feed));
        r.meanwhile();
        EXPECT_EQ(paste_feed_step(feed), r.paste_goes_on) << r.name;
        auto expected = pairs(letters(14));
        expected.insert(expected.end(), r.typed_after.begin(), r.typed_after.end());
        EXPECT_EQ(take_typed_keys(), expected) << r.name;
        // With the buffer emptied, a live paste places 14 more keys and still has 12 waiting, so
        // 40 keys are enough for a second true.
        EXPECT_EQ(paste_feed_step(feed), r.paste_goes_on) << r.name << ": the rest is gone";
    }
}

TEST_F(paste_feeding, a_paste_still_running_at_the_shutdown_is_dropped) {
    paste_feed feed;
    paste_feed_start(feed, keys(30, typed_key{'x', 0x2D}), key_presses_so_far());
    ASSERT_TRUE(paste_feed_step(feed));
    // The buffer is emptied first, so an empty take after the step proves that none of the 16
    // waiting keys went in.
    take_typed_keys();
    stop_threads.store(1);
    EXPECT_FALSE(paste_feed_step(feed));
    EXPECT_TRUE(take_typed_keys().empty());
    // Lowering the flag shows that the paste was thrown away, not just held up.
    stop_threads.store(0);
    EXPECT_FALSE(paste_feed_step(feed)) << "the rest is gone";
    EXPECT_TRUE(take_typed_keys().empty());
}
