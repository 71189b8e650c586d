// Pasted text as typed keys: UTF-8 and Latin-1 read as characters, characters turned into the
// typed-key buffer's character and scan bytes, and the feed that never puts more than the buffer
// holds yet loses nothing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/shared_flags.h"
#include "input/key_buffers.h"
#include "input/paste.h"
#include "support/keyboard_fixture.h"

using namespace vorlix;

namespace {

using keys = std::vector<typed_key>;

// Prints both bytes as decimal numbers, since std::to_string takes them as integers and not as
// characters; a Tab key, {9, 0x0F}, reads "(9,15)".
std::string describe(const keys& typed) {
    std::string out;
    for (const typed_key& k : typed) {
        out += "(" + std::to_string(k.character) + "," + std::to_string(k.scan) + ")";
    }
    return out;
}

} // namespace

TEST(paste_text, utf8_and_latin1_read_as_characters) {
    struct row {
        const char* name;
        // Raw bytes. Some literals are split after a hex escape because the escape takes in every
        // hex digit that follows: "\x80b" would be one escape, not the byte 0x80 and a b.
        std::string utf8;
        std::u32string text;
    } rows[] = {
        {"ASCII", "Apps: 1", U"Apps: 1"},
        {"two, three and four bytes", "\u00E4\u2500\U0001F600", U"\u00E4\u2500\U0001F600"},
        {"a stray continuation byte and a byte that starts nothing",
         "a\x80"
         "b\xFF"
         "c",
         U"abc"},
        {"an overlong form",
         "\xC0\xAF"
         "x",
         U"x"},
        {"a surrogate",
         "\xED\xA0\x80"
         "x",
         U"x"},
        {"past U+10FFFF",
         "\xF4\x90\x80\x80"
         "x",
         U"x"},
        {"a sequence cut short by another character",
         "\xE2\x94"
         "x",
         U"x"},
        {"a sequence cut short by the end", "x\xE2\x94", U"x"},
    };
    // Malformed bytes vanish with no replacement character, and reading resumes at the next
    // character: after the cut-short E2 94 the x is kept, not swallowed as a third byte.
    for (const row& r : rows) EXPECT_EQ(text_from_utf8(r.utf8), r.text) << r.name;
    const std::string valid = "Apps: \u00E4\u2500\u263A\U0001F600";
    // The way back is exact for valid input only, as dropped bytes cannot return.
    EXPECT_EQ(utf8_from_text(text_from_utf8(valid)), valid);
    // In Latin-1 a byte's value is its code point, so 0xE4 becomes U+00E4; read as UTF-8, the same
    // E4 A7 FF would be a broken sequence.
    EXPECT_EQ(text_from_latin1("a\xE4\xA7\xFF"), U"a\u00E4\u00A7\u00FF");
}

TEST(paste_text, characters_become_the_keys_that_type_them) {
    struct row {
        const char* name;
        std::u32string text;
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
    for (const row& r : rows) {
        EXPECT_EQ(describe(paste_keys(r.text)), describe(r.typed)) << r.name;
    }
}

struct paste_feeding : ::testing::Test {
    void SetUp() override { keyboard_fresh_start(); }
    // The flag outlives a test, and a step that finds it set drops its paste, so it goes back to 0
    // here.
    void TearDown() override { stop_threads.store(0); }
};

TEST_F(paste_feeding, fills_the_buffer_as_it_empties_and_loses_nothing) {
    keys first, second;
    // Scan bytes 1 and 2 mark which paste a key came from; the letters wrap, so key 26 is 'A'
    // again.
    for (int i = 0; i < 40; i++) first.push_back({static_cast<uint8_t>('A' + i % 26), 1});
    for (int i = 0; i < 5; i++) second.push_back({static_cast<uint8_t>('0' + i), 2});
    paste_feed feed;
    paste_feed_add(feed, first);
    std::vector<std::pair<int, int>> arrived;
    ASSERT_TRUE(paste_feed_step(feed)) << "40 keys do not fit";
    auto taken = take_typed_keys();
    EXPECT_EQ(taken.size(), 15u) << "never more than the buffer holds";
    arrived.insert(arrived.end(), taken.begin(), taken.end());
    // A second paste waits behind the rest of the first.
    paste_feed_add(feed, second);
    // After the first 15 keys, 25 of the first paste and 5 of the second wait, two more full
    // loads. When a step returns false its last keys can still be in the buffer, hence the take
    // after the loop.
    while (paste_feed_step(feed)) {
        taken = take_typed_keys();
        // Without this stop, a step that returned true but placed nothing would keep the loop
        // running forever.
        ASSERT_FALSE(taken.empty());
        arrived.insert(arrived.end(), taken.begin(), taken.end());
    }
    taken = take_typed_keys();
    arrived.insert(arrived.end(), taken.begin(), taken.end());
    std::vector<std::pair<int, int>> expected;
    for (const typed_key& k : first) expected.emplace_back(k.character, k.scan);
    for (const typed_key& k : second) expected.emplace_back(k.character, k.scan);
    EXPECT_EQ(arrived, expected);
}

TEST_F(paste_feeding, a_paste_still_running_at_the_shutdown_is_dropped) {
    paste_feed feed;
    paste_feed_add(feed, keys(30, typed_key{'x', 0x2D}));
    ASSERT_TRUE(paste_feed_step(feed));
    // Leaves room for the 15 waiting keys, so the empty take below means that the step put none of
    // them in.
    take_typed_keys();
    stop_threads.store(1);
    EXPECT_FALSE(paste_feed_step(feed));
    EXPECT_TRUE(take_typed_keys().empty());
    // With the flag down again, a paste that was only paused would go on here.
    stop_threads.store(0);
    EXPECT_FALSE(paste_feed_step(feed)) << "the rest is gone";
    EXPECT_TRUE(take_typed_keys().empty());
}
