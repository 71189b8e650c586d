/*
 * Drives the string machinery through its operations and then reads descriptors, slot lists and
 * counters directly, so a test can tell a string that was copied from one cut in place or taken
 * over. The tests share one global machinery, which the fixture resets before each test and checks
 * for soundness afterwards. Most tests note the temporary count as a mark, run an operation and
 * release the temporaries above that mark. The last part runs memory exhaustion in child
 * processes, then compares a long random sequence of statements with plain std::string values.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/emulated_memory.h"
#include "platform/message_box.h"
#include "strings/string_heap.h"

namespace vorlix {
namespace {

// The string machinery as the operations under test leave it.
const string_machinery& machinery = string_state();

// Takes exactly length bytes, so zero bytes inside a string survive and no terminator is needed
// behind the text.
std::string value_of(const string_desc* s) {
    return std::string(reinterpret_cast<const char*>(s->text), static_cast<size_t>(s->length));
}

// The descriptor points at the caller's characters instead of copying them, so text must outlive
// it. It is listed as a temporary and is consumed when assigned or concatenated.
string_desc* literal(const char* text) {
    return string_new_cstr(text);
}

// A permanent variable holding text, made the way the application makes its variables.
string_desc* variable(const char* text) {
    // Starts from an empty permanent string and lets the assignment grow it. The literal is
    // consumed on the way, and string_assign hands back its destination, which becomes the result.
    return string_assign(string_new(0, false), literal(text));
}

// The invariants that every operation must keep.
::testing::AssertionResult heap_sound() {
    // A null result means that no fault was found; otherwise the text names the broken rule and
    // becomes the failure message.
    const char* fault = string_heap_fault();
    if (fault != nullptr) return ::testing::AssertionFailure() << fault;
    return ::testing::AssertionSuccess();
}

// The machinery is global, so without the reset the heap contents, slot numbers and release count
// of one test would leak into the next. The soundness check in TearDown also covers tests that
// never call heap_sound themselves.
class strings : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reset has to come first, because the empty and the space string are made in the
        // low-memory area that it sets up.
        strings_reset();
        strings_make_low_memory_strings();
    }
    void TearDown() override { EXPECT_TRUE(heap_sound()); }
};

TEST_F(strings, low_memory_strings_and_their_back_references) {
    // The top eight bytes are dirtied first, so that finding zeros afterwards proves they were
    // written and had not merely been zero all along.
    std::memset(emulated_memory + low_memory_string_base + 65528, 0xAA, 8);
    strings_reset();
    strings_make_low_memory_strings();
    uint8_t* base = emulated_memory + low_memory_string_base;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(base[65528 + i], 0) << i;

    EXPECT_EQ(machinery.empty_string->length, 0);
    // Both strings start at offset 256: the empty one takes up no bytes, so the single byte of the
    // space follows at the same place and the area ends at 257.
    EXPECT_EQ(machinery.empty_string->text, base + 256);
    EXPECT_EQ(value_of(machinery.space_string), " ");
    EXPECT_EQ(machinery.space_string->text, base + 256);
    EXPECT_TRUE(machinery.empty_string->in_low_memory && machinery.space_string->in_low_memory);
    EXPECT_FALSE(machinery.empty_string->is_temporary || machinery.space_string->is_temporary);
    EXPECT_EQ(machinery.low_memory_end, 257u);
    // Each has a record of its own, {length, offset of the text}, between the texts and the
    // reserved top, found both by pointer and by offset.
    for (const string_desc* s : {machinery.empty_string, machinery.space_string}) {
        const uint8_t* record = reinterpret_cast<const uint8_t*>(s->low_memory_ref);
        EXPECT_EQ(record, base + s->low_memory_ref_offset);
        EXPECT_GE(s->low_memory_ref_offset, machinery.low_memory_end);
        // A record is two 16-bit words, four bytes in all, and has to end no later than the
        // reserved top at 65528.
        EXPECT_LE(s->low_memory_ref_offset + 4, 65528);
        EXPECT_EQ(s->low_memory_ref[0], s->length);
        EXPECT_EQ(s->low_memory_ref[1], 256);
    }
    // Either record may lie above the other, hence the absolute distance. Anything under four
    // bytes would let one record's offset overwrite the other's length.
    int apart = machinery.empty_string->low_memory_ref_offset -
                machinery.space_string->low_memory_ref_offset;
    EXPECT_GE(std::abs(apart), 4) << "the two records overlap";
}

// The operations reuse a temporary operand where they can. These two strings are shared by
// everyone, so a cut or a takeover would change the value of every later use.
TEST_F(strings, permanent_low_memory_strings_are_never_cut_or_taken_over) {
    uint32_t mark      = machinery.temp_list_count;
    // Both calls yield an empty result: zero bytes from the right, and a start of 2 that lies past
    // the single byte. Cutting in place would have emptied the shared space string.
    string_desc* right = string_right(machinery.space_string, 0);
    string_desc* mid   = string_mid(machinery.space_string, 2, 1, false);
    EXPECT_NE(right, machinery.space_string);
    EXPECT_NE(mid, machinery.space_string);
    EXPECT_EQ(string_concat(machinery.space_string, machinery.empty_string),
              machinery.space_string);
    string_desc* both = string_concat(machinery.space_string, machinery.space_string);
    EXPECT_EQ(value_of(both), "  ");

    // The assignment has to copy the byte. Had v taken over the text, later changes to v would
    // write into the shared string.
    string_desc* v = string_assign(string_new(0, false), machinery.space_string);
    EXPECT_NE(v->text, machinery.space_string->text);
    EXPECT_EQ(value_of(v), " ");
    release_temporaries(mark, 0);
    EXPECT_EQ(value_of(machinery.space_string), " ");
    EXPECT_EQ(machinery.space_string->text, emulated_memory + low_memory_string_base + 256);
}

TEST_F(strings, growing_a_low_memory_string_keeps_its_back_reference_current) {
    uint8_t* base  = emulated_memory + low_memory_string_base;
    // Two neighbouring strings of two bytes each, so a cannot grow without running into b.
    string_desc* a = string_new_low_memory(2);
    string_desc* b = string_new_low_memory(2);
    std::memcpy(a->text, "ab", 2);
    std::memcpy(b->text, "cd", 2);

    string_assign(a, literal("wxyz")); // b follows: a moves to the area's end
    EXPECT_EQ(value_of(a), "wxyz");
    EXPECT_EQ(value_of(b), "cd");
    EXPECT_GT(a->text, b->text);
    EXPECT_EQ(a->low_memory_ref[0], 4);
    // The record holds the text's offset from the area's base, so a move has to rewrite the offset
    // as well as the length.
    EXPECT_EQ(a->low_memory_ref[1], a->text - base);

    uint8_t* a_text = a->text;
    string_assign(a, literal("wxyz12")); // now last in the area: grows in place
    EXPECT_EQ(a->text, a_text);
    EXPECT_EQ(value_of(a), "wxyz12");
    EXPECT_EQ(a->low_memory_ref[0], 6);
    // The end of the area follows the grown text: its offset plus six bytes.
    EXPECT_EQ(machinery.low_memory_end, static_cast<uint32_t>(a->text - base) + 6);
    EXPECT_EQ(value_of(b), "cd");
}

// With the two strings behind offset 257 the area is used up to 60,257, and 20,000 more bytes
// would pass 65,528. Once a's bytes are reclaimed, b occupies 257 to 30,257 and c ends at 50,257.
TEST_F(strings, a_full_low_memory_area_is_compacted_before_it_fails) {
    uint8_t* base  = emulated_memory + low_memory_string_base;
    string_desc* a = string_new_low_memory(30000);
    string_desc* b = string_new_low_memory(30000);
    // Filled with a known byte, so that the later comparison shows whether the move carried all
    // 30,000 bytes along.
    std::memset(b->text, 'b', 30000);
    string_free(a);
    string_desc* c = string_new_low_memory(20000); // fits only once a's bytes are reclaimed
    EXPECT_EQ(b->text, base + 257) << "packed behind machinery.space_string";
    EXPECT_EQ(b->low_memory_ref[1], 257);
    EXPECT_EQ(value_of(b), std::string(30000, 'b'));
    EXPECT_EQ(c->text, b->text + 30000);
    EXPECT_EQ(value_of(machinery.space_string), " ");
}

TEST_F(strings, literals_are_borrowed_temporaries) {
    static const char text[] = "Explorer";
    uint32_t mark            = machinery.temp_list_count;
    string_desc* s           = string_new_text(text, 3);
    EXPECT_EQ(s->text, reinterpret_cast<const uint8_t*>(text));
    EXPECT_EQ(s->length, 3);
    EXPECT_TRUE(s->is_borrowed && s->is_temporary);
    // A new temporary is appended to the list, so its slot is the count from before the call.
    EXPECT_EQ(s->temp_slot, mark);
    EXPECT_EQ(machinery.temp_list_count, mark + 1);
    EXPECT_EQ(string_new_cstr(nullptr)->length, 0);
    EXPECT_EQ(string_new_cstr("oeffnen: ")->length, 9);
    // Borrowed text takes no heap bytes, so releasing its descriptor must leave the used count
    // alone and must not touch the caller's characters.
    uint32_t used = machinery.string_heap_used;
    release_temporaries(mark, 0);
    EXPECT_EQ(used, machinery.string_heap_used);
    EXPECT_EQ(std::string(text), "Explorer");
}

TEST_F(strings, a_null_text_is_a_usable_empty_string) {
    string_desc* target = variable("abc");
    string_desc* none   = string_new_cstr(nullptr);
    // An assertion that stops the test here, because the comparison and the assignments below
    // would go on to use the pointer.
    ASSERT_NE(none->text, nullptr) << "the byte routines would be handed a null pointer";
    // Comparisons answer -1 for true and 0 for false.
    EXPECT_EQ(string_equal(none, machinery.empty_string), -1);
    string_assign(target, string_new_cstr(nullptr));
    EXPECT_EQ(target->length, 0);
    EXPECT_EQ(string_concat(string_new_cstr(nullptr), literal("x"))->length, 1);
}

TEST_F(strings, growing_the_last_string_extends_it_in_place) {
    string_desc* a    = variable("abc");
    uint8_t* old_text = a->text;
    // Nothing lies behind a, so the eight bytes can be written where the three were. The used
    // count then ends right at the text, with no slack added.
    string_assign(a, literal("abcdefgh"));
    EXPECT_EQ(a->text, old_text);
    EXPECT_EQ(value_of(a), "abcdefgh");
    EXPECT_EQ(machinery.string_heap_used,
              static_cast<uint32_t>(a->text - machinery.string_heap) + 8);
}

TEST_F(strings, growing_a_string_followed_by_another_moves_it_to_the_end) {
    string_desc* a    = variable("abc");
    string_desc* b    = variable("xy");
    uint8_t* old_text = a->text;
    uint32_t old_slot = a->heap_slot;
    // Eight bytes at the old place would run over b, so a has to move.
    string_assign(a, literal("abcdefgh"));
    EXPECT_GT(a->text, b->text);
    EXPECT_EQ(value_of(a), "abcdefgh");
    EXPECT_EQ(value_of(b), "xy");
    // The old slot is marked as freed and stays in the list, while a gets a new slot at the end.
    // It is then last in the list as well as in the heap.
    EXPECT_EQ(machinery.string_heap_list.slots[old_slot], freed_slot());
    EXPECT_EQ(a->heap_slot, machinery.string_heap_list.count - 1);
    EXPECT_EQ(machinery.string_heap_used,
              static_cast<uint32_t>(a->text - machinery.string_heap) + 8);

    // A shorter value is written over the old bytes, wherever they are.
    uint8_t* moved_text = a->text;
    string_assign(a, literal("Z"));
    EXPECT_EQ(a->text, moved_text);
    EXPECT_NE(a->text, old_text);
    EXPECT_EQ(value_of(a), "Z");
}

TEST_F(strings, growing_within_the_slack_keeps_the_place) {
    string_desc* a = string_new(3, false);
    string_desc* b = string_new(0, false); // placed after a's 32 bytes of slack
    std::memcpy(a->text, "abc", 3);
    uint8_t* old_text = a->text;
    // Three bytes plus 32 of slack put b at a's text + 35. A value of 35 bytes therefore ends
    // exactly where b begins, and one of 36 would reach into it.
    ASSERT_EQ(b->text, a->text + 35);
    std::string fits(35, 'f');
    string_assign(a, string_new_text(fits.data(), 35));
    EXPECT_EQ(a->text, old_text);
    EXPECT_EQ(value_of(a), fits);
    fits += 'g'; // one more byte would overwrite b
    // A fresh descriptor is needed because appending may have moved the characters of fits, and
    // the earlier one only borrowed them.
    string_assign(a, string_new_text(fits.data(), 36));
    EXPECT_NE(a->text, old_text);
    EXPECT_EQ(value_of(a), fits);
    EXPECT_EQ(b->length, 0);
}

// Copying would give the same value, so the test compares the text pointer and the list slot: v
// must end up with the temporary's own bytes, and the slot must now name v.
TEST_F(strings, assigning_a_temporary_takes_over_its_bytes) {
    string_desc* v      = string_new(0, false);
    uint32_t mark       = machinery.temp_list_count;
    string_desc* joined = string_concat(literal("ab"), literal("cd"));
    uint8_t* bytes      = joined->text;
    uint32_t slot       = joined->heap_slot;
    // Read after the concatenation, which releases its two literal operands itself, so that only
    // the assignment's own release is counted.
    uint32_t released   = machinery.string_release_count;

    EXPECT_EQ(string_assign(v, joined), v);
    EXPECT_EQ(v->text, bytes);
    EXPECT_EQ(value_of(v), "abcd");
    EXPECT_EQ(v->heap_slot, slot);
    EXPECT_EQ(machinery.string_heap_list.slots[slot], v);
    EXPECT_FALSE(v->is_temporary);
    EXPECT_EQ(machinery.string_release_count, released + 1);
    // The temporary's record is the next one handed out.
    EXPECT_EQ(string_new_text("x", 1), joined);
    // Frees the new temporary that now uses the old record. v must not be affected, as it shares
    // nothing with that record any more.
    release_temporaries(mark, 0);
    EXPECT_EQ(machinery.temp_list_count, mark);
    EXPECT_EQ(value_of(v), "abcd");
}

// Source and destination are the same temporary here. Treating it as an ordinary takeover would
// release the very record that is being assigned to, so the release count and the list slot must
// both stay as they were.
TEST_F(strings, assigning_a_string_to_itself_changes_nothing) {
    uint32_t mark     = machinery.temp_list_count;
    string_desc* t    = string_concat(literal("ab"), literal("cd"));
    uint32_t released = machinery.string_release_count;
    EXPECT_EQ(string_assign(t, t), t);
    EXPECT_EQ(machinery.string_release_count, released);
    EXPECT_EQ(value_of(t), "abcd");
    EXPECT_EQ(machinery.temp_string_list[t->temp_slot], t);
    string_desc* v = variable("same");
    EXPECT_EQ(value_of(string_assign(v, v)), "same");
    release_temporaries(mark, 0);
}

// A fixed-width destination keeps its length and its place; the value is fitted to it. With a
// width of 5, "ab" is filled up with three spaces and "abcdefg" loses its last two bytes.
TEST_F(strings, fixed_width_destination_pads_and_truncates) {
    struct row {
        const char* value;
        const char* expected;
    };
    const row rows[] = {{"ab", "ab   "}, {"abcdefg", "abcde"}, {"", "     "}, {"12345", "12345"}};
    for (const row& r : rows) {
        // The exclamation mark sits right behind the five bytes of the field, so a write past the
        // width shows up in the comparison.
        char buffer[7] = "XXXXX!";
        // Built by hand over a local buffer, so this descriptor belongs to no list and must never
        // be passed to string_free.
        string_desc field{};
        field.text           = reinterpret_cast<uint8_t*>(buffer);
        field.length         = 5;
        field.is_fixed_width = 1;
        uint32_t mark        = machinery.temp_list_count;
        string_assign(&field, literal(r.value));
        EXPECT_EQ(std::string(buffer), std::string(r.expected) + "!") << r.value;
        EXPECT_EQ(field.length, 5);
        EXPECT_EQ(machinery.temp_list_count, mark) << "the temporary source is consumed";
    }
}

// Returning the operand itself spares a copy, but it means that a result of string_concat may be a
// variable or a shared string and not a new temporary.
TEST_F(strings, concat_with_an_empty_operand_returns_the_other_itself) {
    uint32_t mark  = machinery.temp_list_count;
    string_desc* t = literal("abc");
    EXPECT_EQ(string_concat(t, literal("")), t);
    EXPECT_EQ(string_concat(machinery.empty_string, t), t);
    EXPECT_EQ(string_concat(machinery.empty_string, machinery.empty_string),
              machinery.empty_string);
    EXPECT_EQ(value_of(t), "abc");
    EXPECT_TRUE(heap_sound());
    release_temporaries(mark, 0);
}

TEST_F(strings, concat_of_two_temporaries_frees_both) {
    string_desc* v    = variable("var");
    uint32_t mark     = machinery.temp_list_count;
    // The result "abvar" owns heap bytes while b only borrows its text, so both kinds of temporary
    // are consumed in one call.
    string_desc* a    = string_concat(literal("ab"), v); // heap temporary
    string_desc* b    = literal("cd");
    uint32_t released = machinery.string_release_count;
    string_desc* r    = string_concat(a, b);
    EXPECT_EQ(value_of(r), "abvarcd");
    EXPECT_EQ(machinery.string_release_count, released + 2);
    // The list ends right behind the result: the slots of the consumed operands leave nothing
    // above it.
    EXPECT_EQ(machinery.temp_list_count, r->temp_slot + 1);
    EXPECT_EQ(value_of(v), "var") << "a variable operand is left alone";
    EXPECT_EQ(value_of(string_concat(v, v)), "varvar");
    release_temporaries(mark, 0);
}

// Both operands are the same record. Releasing each operand in turn would put it on the release
// stack twice, and two later strings would then share one record.
TEST_F(strings, concat_of_a_temporary_with_itself_frees_it_once) {
    uint32_t mark     = machinery.temp_list_count;
    string_desc* t    = literal("ab");
    uint32_t released = machinery.string_release_count;
    EXPECT_EQ(value_of(string_concat(t, t)), "abab");
    EXPECT_EQ(machinery.string_release_count, released + 1);
    release_temporaries(mark, 0);
}

TEST_F(strings, equal_and_not_equal_compare_bytes_and_consume_nothing) {
    struct row {
        std::string a, b;
        // The expected answer in the machinery's own form, -1 for equal and 0 for different.
        int32_t equal;
    };
    // The pairs cover case, a common prefix of different length, and zero bytes. "a\0b" and "a\0c"
    // differ only behind the zero, so a comparison that stopped there would call them equal. Their
    // lengths are given explicitly for the same reason.
    const row rows[] = {
        {"Explorer", "explorer", 0},
        {"", "", -1},
        {"Explorer", "Explorer", -1},
        {"abc", "abd", 0},
        {"ab", "abc", 0},
        {std::string("a\0b", 3), std::string("a\0c", 3), 0},
        {std::string("a\0b", 3), std::string("a\0b", 3), -1},
    };
    for (const row& r : rows) {
        uint32_t mark     = machinery.temp_list_count;
        string_desc* a    = string_new_text(r.a.data(), static_cast<int32_t>(r.a.size()));
        string_desc* b    = string_new_text(r.b.data(), static_cast<int32_t>(r.b.size()));
        uint32_t released = machinery.string_release_count;
        EXPECT_EQ(string_equal(a, b), r.equal) << r.a << " / " << r.b;
        EXPECT_EQ(string_not_equal(a, b), r.equal == 0 ? -1 : 0) << r.a << " / " << r.b;
        // Unlike concatenation, a comparison leaves its temporaries listed, so the caller still
        // has to release them.
        EXPECT_EQ(machinery.temp_list_count, mark + 2);
        EXPECT_EQ(machinery.string_release_count, released);
        release_temporaries(mark, 0);
    }
}

TEST_F(strings, release_temporaries_frees_from_the_mark_upward) {
    string_desc* below = literal("below");
    uint32_t mark      = machinery.temp_list_count;
    string_desc* v     = variable("v");
    literal("one");
    string_concat(literal("a"), v);
    // The second argument comes back unchanged, so a result can be passed through while the
    // temporaries behind it are released.
    EXPECT_EQ(release_temporaries(mark, -1), -1);
    EXPECT_EQ(machinery.temp_list_count, mark);
    EXPECT_EQ(machinery.temp_string_list[below->temp_slot], below);
    EXPECT_EQ(value_of(below), "below");

    // Freed slots right below the mark are dropped too.
    uint32_t low   = machinery.temp_list_count;
    string_desc* x = literal("x");
    uint32_t mark2 = machinery.temp_list_count;
    literal("y");
    // Leaves a freed slot directly below mark2. Releasing y from mark2 then also drops that slot,
    // and the count falls to low instead of stopping at mark2.
    string_free(x);
    EXPECT_EQ(release_temporaries(mark2, 7), 7);
    EXPECT_EQ(machinery.temp_list_count, low);
    // Slot 0 never holds a temporary, so an empty list has a count of 1 and a mark of 0 acts like
    // a mark of 1.
    EXPECT_EQ(release_temporaries(0, 3), 3) << "mark 0 must not reach slot 0";
    EXPECT_EQ(machinery.temp_list_count, 1u);
}

TEST_F(strings, freeing_sets_used_after_the_last_live_string) {
    string_desc* a = variable("first");
    string_desc* b = variable("second");
    string_desc* c = variable("third");
    string_free(c);
    // The used count is worked out again from the last live string: its offset, its 6 bytes and 32
    // of slack.
    EXPECT_EQ(machinery.string_heap_used,
              static_cast<uint32_t>(b->text - machinery.string_heap) + 6 + 32);
    string_free(a); // not the last: used follows the last live string
    EXPECT_EQ(machinery.string_heap_used,
              static_cast<uint32_t>(b->text - machinery.string_heap) + 6 + 32);
    string_free(b);
    // With no string left, both the heap and the list start again from nothing.
    EXPECT_EQ(machinery.string_heap_used, 0u);
    EXPECT_EQ(machinery.string_heap_list.count, 0u);
}

TEST_F(strings, right_and_mid_take_the_specified_bytes) {
    struct row {
        // Selects string_mid; for string_right, start is the number of bytes wanted and the two
        // count fields go unused.
        bool mid;
        int32_t start, count;
        // When false, count is ignored and mid takes everything from start to the end.
        bool count_given;
        const char* expected;
        bool same; // the operand itself comes back
    };
    // clang-format off
    const row rows[] = {
        {true,   0, 3,       true,  "ab",     false},
        {true,   7, 0,       false, "",       false},
        {true,   1, 6,       true,  "abcdef", true},
        {true,   1, 0,       false, "abcdef", true},
        {true,  -5, 0,       false, "abcdef", true},
        {true,   3, 2,       true,  "cd",     false},
        {true,  -2, 5,       true,  "ab",     false},
        {true,   5, 100,     true,  "ef",     false},
        {true,   2, INT_MAX, true,  "bcdef",  false},
        {true,   3, 0,       true,  "",       false},
        {true,   3, -1,      true,  "",       false},
        {true,   6, 1,       true,  "f",      false},
        {true,   7, 1,       true,  "",       false},
        {true,   4, 0,       false, "def",    false},
        {false, 10, 0,       false, "abcdef", true},
        {false,  6, 0,       false, "abcdef", true},
        {false,  2, 0,       false, "ef",     false},
        {false,  0, 0,       false, "",       false},
        {false, -1, 0,       false, "",       false},
    };
    // clang-format on
    for (const row& r : rows) {
        std::string label =
            (r.mid ? "mid " : "right ") + std::to_string(r.start) + "," + std::to_string(r.count);
        // Each row is applied to three kinds of operand below, since each kind follows its own
        // ownership rule.
        auto apply = [&](string_desc* s) {
            return r.mid ? string_mid(s, r.start, r.count, r.count_given)
                         : string_right(s, r.start);
        };
        uint32_t mark = machinery.temp_list_count;
        // A variable is copied, never cut.
        string_desc* v = variable("abcdef");
        string_desc* x = apply(v);
        EXPECT_EQ(value_of(x), r.expected) << label;
        EXPECT_EQ(x == v, r.same) << label;
        EXPECT_EQ(value_of(v), "abcdef") << label;
        // An owned temporary is cut in place and comes back itself.
        string_desc* t  = string_concat(literal("abc"), literal("def"));
        uint8_t* t_text = t->text;
        string_desc* y  = apply(t);
        EXPECT_EQ(y, t) << label;
        EXPECT_EQ(value_of(y), r.expected) << label;
        // Bytes dropped from the front are skipped by moving the text pointer forward, so it may
        // rise but never fall.
        EXPECT_GE(y->text, t_text) << label;
        // A borrowed temporary is copied and consumed.
        string_desc* l  = literal("abcdef");
        // Saved beforehand, because the call may release the record and its fields can then no
        // longer be relied on.
        uint32_t l_slot = l->temp_slot;
        string_desc* z  = apply(l);
        EXPECT_EQ(value_of(z), r.expected) << label;
        // When the whole string is asked for, the operand itself comes back and keeps its slot.
        if (!r.same) {
            EXPECT_EQ(machinery.temp_string_list[l_slot], freed_slot()) << label;
        }
        EXPECT_TRUE(heap_sound()) << label;
        release_temporaries(mark, 0);
        // v is permanent and out of reach of release_temporaries, so it would pile up in the heap
        // with every row.
        string_free(v);
    }
}

TEST_F(strings, compaction_closes_gaps_wider_than_the_slack) {
    // Asks for the full length at once, so that 32 bytes of slack follow the text. A string grown
    // by assignment, as variable() does it, ends without that slack.
    auto make = [](const char* text) {
        string_desc* s = string_new(static_cast<int32_t>(std::strlen(text)), false);
        std::memcpy(s->text, text, std::strlen(text));
        return s;
    };
    // From the heap start the strings lie at 0, 36, 72 and 107. With gap freed, 67 bytes separate
    // b's end at 40 from c, so c moves down to 40, while the 32 bytes between a and b are left
    // alone.
    string_desc* a   = make("aaaa");
    string_desc* b   = make("bbbb"); // 32 bytes of slack after a
    string_desc* gap = make("gap");
    string_desc* c   = make("cccc");
    uint8_t* b_text  = b->text;
    string_free(gap);
    string_heap_compact(0);
    EXPECT_EQ(a->text, machinery.string_heap);
    EXPECT_EQ(b->text, b_text) << "a gap of 32 bytes stays";
    EXPECT_EQ(c->text, b->text + 4) << "a wider gap is closed";
    EXPECT_EQ(machinery.string_heap_used,
              static_cast<uint32_t>(c->text - machinery.string_heap) + 4);
    EXPECT_EQ(value_of(a) + value_of(b) + value_of(c), "aaaabbbbcccc");
    EXPECT_EQ(machinery.string_heap_size, 1048576u);
}

TEST_F(strings, heap_grows_only_when_compaction_leaves_too_little_room) {
    // a (200,000 bytes) is freed; b (100,000) is compacted to the heap start. A new string of n
    // bytes then asks for extra = n + 32, and the heap grows exactly when
    // extra + 2 * 100,000 + 32 reaches the size.
    const uint32_t size = 1048576;
    struct row {
        int32_t n;
        uint32_t expected_size;
    };
    // The two sizes sit on either side of the limit. For 848,512 bytes the sum is 848,512 + 32 +
    // 200,000 + 32 = 1,048,576, which reaches the size and grows the heap to 848,544 + 2 *
    // 1,048,576 = 2,945,696 bytes. One byte less and compaction alone is enough.
    const row rows[] = {
        {static_cast<int32_t>(size - 200064 - 1), size},
        {static_cast<int32_t>(size - 200064), size - 200064 + 32 + 2 * size},
    };
    for (const row& r : rows) {
        // Each row needs the first heap size again, since a heap grown by an earlier row would
        // hide the limit.
        strings_reset();
        string_desc* a = string_new(200000, false);
        string_desc* b = string_new(100000, false);
        // Neighbouring bytes differ, so a move that is off by a few bytes does not go unnoticed.
        for (int32_t i = 0; i < b->length; ++i) b->text[i] = static_cast<uint8_t>(i * 7);
        string_free(a);
        string_desc* big = string_new(r.n, false);
        EXPECT_EQ(machinery.string_heap_size, r.expected_size) << r.n;
        EXPECT_EQ(b->text, machinery.string_heap) << r.n;
        EXPECT_EQ(big->text, machinery.string_heap + 100000) << r.n;
        bool intact = true;
        for (int32_t i = 0; i < b->length; ++i)
            intact = intact && b->text[i] == static_cast<uint8_t>(i * 7);
        EXPECT_TRUE(intact) << r.n;
        EXPECT_TRUE(heap_sound()) << r.n;
    }
}

TEST_F(strings, released_records_come_back_zero_filled) {
    string_desc* t    = string_concat(literal("ab"), literal("cd"));
    t->is_fixed_width = 0;
    string_free(t);
    // Expected to get the record just released, which held a temporary. Any flag or slot left over
    // from that life would make a permanent string look like a temporary.
    string_desc* again = string_new(4, false);
    EXPECT_EQ(again, t);
    EXPECT_FALSE(again->is_temporary);
    EXPECT_EQ(again->temp_slot, 0u);
    EXPECT_EQ(again->low_memory_ref, nullptr);
}

TEST_F(strings, lists_and_pool_grow_past_their_first_capacity) {
    // 70,000 live permanent strings: more than the string list first holds and more records
    // than one block; then 70,000 temporaries, more than the temp list first holds.
    constexpr uint32_t many = 70000;
    std::vector<string_desc*> all;
    for (uint32_t i = 0; i < many; ++i) {
        all.push_back(string_new(4, false));
        // Each string carries its own index as its value, so mixed-up or overwritten bytes can be
        // traced to one string.
        std::memcpy(all.back()->text, &i, 4);
    }
    uint32_t mark = machinery.temp_list_count;
    std::vector<string_desc*> temporaries;
    for (uint32_t i = 0; i < many; ++i) temporaries.push_back(literal("t"));

    // All strings are still live, so their record addresses must all differ; a record handed out
    // twice would make the set smaller than 140,000.
    std::set<const string_desc*> records(all.begin(), all.end());
    records.insert(temporaries.begin(), temporaries.end());
    EXPECT_EQ(records.size(), 2 * size_t{many}) << "a record was handed out twice";
    bool intact = true;
    for (uint32_t i = 0; i < many; ++i) {
        uint32_t held;
        // Copied out because the text may start at any address, not just one aligned for a 32-bit
        // read.
        std::memcpy(&held, all[i]->text, 4);
        intact = intact && all[i]->length == 4 && held == i &&
                 machinery.string_heap_list.slots[all[i]->heap_slot] == all[i];
    }
    EXPECT_TRUE(intact) << "a string lost its bytes or its list slot";
    bool listed = machinery.temp_list_count == mark + many;
    for (uint32_t i = 0; i < many; ++i)
        listed = listed && temporaries[i]->temp_slot == mark + i &&
                 machinery.temp_string_list[mark + i] == temporaries[i];
    EXPECT_TRUE(listed) << "a temporary is not listed in its slot";
    EXPECT_TRUE(heap_sound());

    release_temporaries(mark, 0);
    EXPECT_EQ(machinery.temp_list_count, mark);
    for (string_desc* s : all) string_free(s); // more releases than the stack first held
    EXPECT_EQ(machinery.string_heap_list.count, 0u);
    // Every record has come back: 70,000 temporaries and 70,000 permanent strings.
    EXPECT_EQ(machinery.string_release_count, 2 * many);
}

// ---- Exhausted memory ends the process with the numbered critical box ----

struct exhaustion {
    // Inserted into the regular expression that the child's stderr has to match.
    const char* title;
    std::function<void()> run;
};

// Replaces the box with a line on stderr, where the death test can read it, and answers at once so
// that nobody has to press a button.
void report_boxes_on_stderr() {
    platform_set_message_box_hook([](const box_request& r) {
        std::fprintf(stderr, "[%s] %s\n", r.title.c_str(), r.text.c_str());
        return box_answer::ok;
    });
}

TEST_F(strings, exhausted_memory_is_critical) {
    const exhaustion cases[] = {
        {"Critical Error #8",
         [] {
             std::vector<string_desc*> all;
             for (int i = 0; i < 65537; ++i) all.push_back(string_new(0, false));
             // Set only after the strings exist, so that making them succeeds and it is the
             // releasing that runs out of room.
             strings_set_allocation_limit(1);
             for (string_desc* s : all) string_free(s);
         }},
        {"Critical Error #10",
         [] {
             // Each of the 65,537 empty strings takes 32 bytes of slack, over 2 million bytes
             // together and more than the first heap holds. Making and releasing one large
             // temporary grows the heap beforehand; otherwise the heap would run out first and
             // report another number.
             release_temporaries(1, string_new(3000000, true)->length); // room for the strings
             strings_set_allocation_limit(1);
             for (int i = 0; i < 65537; ++i) string_new(0, false);
         }},
        {"Critical Error #11",
         [] {
             strings_set_allocation_limit(1);
             // Borrowed texts take no heap bytes, so the heap cannot be what runs out here.
             for (int i = 0; i < 65537; ++i) literal("t");
         }},
        {"Critical Error #12",
         [] {
             strings_set_allocation_limit(1);
             // More than the first heap size of 1,048,576 bytes, so the heap has to grow and is
             // refused.
             string_new(2000000, true);
         }},
        {"Critical Error #13",
         [] {
             // No allocation limit is needed, because the low-memory area has a fixed size. Twenty
             // times 6,500 is 130,000 bytes, and as nothing was freed, compaction gains no room.
             for (int i = 0; i < 20; ++i) string_new_low_memory(6500);
         }},
        {"Critical Error #14",
         [] {
             // The text fits exactly, its back-reference record does not.
             string_new_low_memory(
                 static_cast<int32_t>(machinery.low_memory_top - machinery.low_memory_end));
         }},
    };
    for (const exhaustion& c : cases) {
        // Each case runs in a child process, so its limit, hook and filled lists end with it. The
        // critical box must lead to exit code 0; a case that carries on prints "survived" and
        // exits with 1, which fails the check.
        EXPECT_EXIT(
            {
                report_boxes_on_stderr();
                c.run();
                std::fprintf(stderr, "survived\n");
                std::exit(1);
            },
            ::testing::ExitedWithCode(0), std::string("\\[") + c.title + "\\] Out of memory")
            << c.title;
    }
}

// ---- Model: long random statement sequences against plain std::string values ----

struct value {
    // Either a variable's descriptor or a temporary. A temporary may be consumed by the next
    // operation it is passed to, so a value should be used once and then dropped.
    string_desc* s;
    std::string model;
};

// Keeps a set of live variables, each paired with the std::string it should equal. Every operation
// is applied to both sides, and sound() then compares them.
class string_model {
  public:
    // A fixed seed makes a failing step repeatable with the same standard library; the
    // distributions may map the same random numbers differently in another one.
    explicit string_model(uint32_t seed) : random_(seed) {}

    void statement() {
        uint32_t mark = machinery.temp_list_count;
        int kind      = pick(0, 99);
        // Keeps at least four variables alive and stops creating them at sixteen, so that pick_var
        // always has something to choose from.
        if (vars_.size() < 4 || (kind < 6 && vars_.size() < 16)) {
            vars_.push_back({string_new(0, false), ""});
        } else if (kind < 10) {
            size_t i = pick_var();
            // Noted before the release, because observe_after must skip this variable without
            // reading its freed descriptor.
            touched.push_back(vars_[i].s);
            string_free(vars_[i].s);
            vars_.erase(vars_.begin() + static_cast<ptrdiff_t>(i));
        } else if (kind < 30) {
            assign(pick_var(), expression(3));
        } else if (kind < 70) {
            size_t i = pick_var();
            // Appending a variable to itself doubles it, so a long one is cut back to at most 300
            // bytes, which keeps repeated doubling from growing without bound.
            if (vars_[i].model.size() > 24000) {
                assign(i, right_of({vars_[i].s, vars_[i].model}, pick(0, 300)));
            } else if (kind < 50) {
                assign(i, concat({vars_[i].s, vars_[i].model}, {vars_[i].s, vars_[i].model}));
            } else {
                assign(i, concat({vars_[i].s, vars_[i].model}, expression(2)));
            }
        } else if (kind < 85) {
            value a = expression(2), b = expression(2);
            EXPECT_EQ(string_equal(a.s, b.s), a.model == b.model ? -1 : 0);
            EXPECT_EQ(string_not_equal(a.s, b.s), a.model != b.model ? -1 : 0);
        } else if (kind < 87) {
            // A large temporary, cut in place and taken over: its bytes become a big gap.
            int32_t n      = pick(900000, 1040000);
            string_desc* t = string_new(n, true);
            char fill      = static_cast<char>(pick('a', 'z'));
            std::memset(t->text, fill, static_cast<size_t>(n));
            int32_t keep = pick(0, 64);
            assign(pick_var(), right_of({t, std::string(static_cast<size_t>(n), fill)}, keep));
        } else if (kind < 92) {
            // A loop of assignments: each takes over a new temporary and leaves a freed slot.
            size_t i = pick_var();
            for (int k = pick(50, 150); k > 0; --k) assign(i, expression(1));
        } else {
            // The result is dropped on purpose, so that temporaries nobody consumed are also
            // covered.
            expression(3); // made and left to release_temporaries
        }
        release_temporaries(mark, 0);
    }

    ::testing::AssertionResult sound() {
        ::testing::AssertionResult heap = heap_sound();
        if (!heap) return heap;
        // Slot 0 is never used, so a count of 1 means that no temporary is left.
        if (machinery.temp_list_count != 1)
            return ::testing::AssertionFailure()
                   << "temporaries survived: " << machinery.temp_list_count;
        for (size_t i = 0; i < vars_.size(); ++i) {
            const string_desc* s = vars_[i].s;
            if (s->is_temporary) return ::testing::AssertionFailure() << "var " << i << " temp";
            // The slot number is checked against the count first, so that a bad one is reported
            // instead of being used as an index.
            if (s->heap_slot >= machinery.string_heap_list.count ||
                machinery.string_heap_list.slots[s->heap_slot] != s)
                return ::testing::AssertionFailure() << "var " << i << " lost its list slot";
            if (value_of(s) != vars_[i].model)
                return ::testing::AssertionFailure() << "var " << i << " holds a wrong value";
        }
        if (value_of(machinery.space_string) != " " || machinery.empty_string->length != 0)
            return ::testing::AssertionFailure() << "a low-memory string changed";
        return ::testing::AssertionSuccess();
    }

    // Records whether something moved a variable or renumbered its slot without assigning it.
    void observe_before() {
        // Growing the heap can move every text as well, so a move counts as compaction only if the
        // size stayed the same.
        size_before_ = machinery.string_heap_size;
        before_.clear();
        for (const value& v : vars_) before_.push_back({v.s, v.s->text, v.s->heap_slot});
    }
    void observe_after() {
        for (const seen& b : before_) {
            // Must come before any read through b.s, as a touched variable may have been freed in
            // this statement. One that was assigned may also have moved for that reason alone.
            if (touched_(b.s)) continue;
            if (b.s->text != b.text && machinery.string_heap_size == size_before_) saw_move = true;
            // Compacting the list drops freed slots and shifts the later ones down, so a smaller
            // number is the sign to look for.
            if (b.s->heap_slot < b.slot) saw_renumbering = true;
        }
    }

    bool saw_move        = false; // heap compaction moved an untouched variable
    bool saw_renumbering = false; // list compaction renumbered an untouched variable

  private:
    struct seen {
        string_desc* s;
        uint8_t* text;
        uint32_t slot;
    };

    // Both ends are included, and low must not exceed high.
    int32_t pick(int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random_);
    }
    size_t pick_var() {
        return static_cast<size_t>(pick(0, static_cast<int32_t>(vars_.size()) - 1));
    }

    bool touched_(const string_desc* s) const {
        for (const string_desc* t : touched)
            if (t == s) return true;
        return false;
    }

    // The expression may be the variable itself, so self-assignment occurs here too. Whatever
    // happens to the source, string_assign has to return the destination.
    void assign(size_t i, value v) {
        touched.push_back(vars_[i].s);
        EXPECT_EQ(string_assign(vars_[i].s, v.s), vars_[i].s);
        vars_[i].model = v.model;
    }

    // Both values may name the same descriptor. If they are temporaries they are consumed, so only
    // the returned value may be used afterwards.
    value concat(value a, value b) { return {string_concat(a.s, b.s), a.model + b.model}; }

    value right_of(value a, int32_t n) {
        int32_t length = static_cast<int32_t>(a.model.size());
        // Only the model clamps; string_right gets the raw n and has to reach the same answer. For
        // a length of 5, an n of -2 keeps nothing and an n of 8 keeps all five bytes.
        int32_t k      = n < 0 ? 0 : n > length ? length : n;
        return {string_right(a.s, n), a.model.substr(static_cast<size_t>(length - k))};
    }

    value mid_of(value a, int32_t start, int32_t count, bool given) {
        int64_t length = static_cast<int64_t>(a.model.size());
        std::string expected;
        if (given) {
            // Worked out in 64 bits, so no start and count can overflow. A start of -2 with a
            // count of 5 becomes n = 5 - 3 = 2 from position 1.
            int64_t first = start, n = count;
            if (first < 1) {
                n += first - 1;
                first = 1;
            }
            if (n >= 1 && first <= length)
                expected = a.model.substr(static_cast<size_t>(first - 1), static_cast<size_t>(n));
        } else {
            int64_t first = start < 1 ? 1 : start;
            // The check keeps a start past the end away from substr, which would throw for it.
            if (first <= length) expected = a.model.substr(static_cast<size_t>(first - 1));
        }
        return {string_mid(a.s, start, count, given), expected};
    }

    value expression(int depth) {
        static const char* const literals[] = {
            "",
            " ",
            "Explorer",
            "oeffnen: ",
            "Willkommen bei Vorlix!",
            "Press any key to continue",
            "Ein etwas laengerer Text, der ueber mehrere Dutzend Bytes reicht und so die "
            "Reserve hinter jedem String sprengt."};
        // At depth 0 only the kinds that need no operand can be drawn, which ends the recursion.
        int kind = pick(0, depth > 0 ? 9 : 4);
        switch (kind) {
        case 0: {
            const char* l = literals[pick(0, 6)];
            return {string_new_cstr(l), l};
        }
        case 1:
            if (!vars_.empty()) {
                // Hands out the variable itself and not a copy, so the operations above it have to
                // leave a permanent operand unchanged.
                const value& v = vars_[pick_var()];
                return {v.s, v.model};
            }
            return {machinery.empty_string, ""};
        case 2:
            return pick(0, 1) ? value{machinery.space_string, " "}
                              : value{machinery.empty_string, ""};
        case 3:
        case 4: {
            // The lengths lie on both sides of the 32 bytes of slack, and the bytes take all 256
            // values including zero.
            int32_t n      = pick(0, 120);
            string_desc* t = string_new(n, true);
            std::string m;
            for (int32_t i = 0; i < n; ++i) m += static_cast<char>(pick(0, 255));
            std::memcpy(t->text, m.data(), m.size());
            return {t, m};
        }
        case 5:
        case 6: {
            // The first operand stays alive while the second is made, so its bytes may be moved by
            // a compaction in between and must still be right afterwards.
            value a = expression(depth - 1);
            return concat(a, expression(depth - 1));
        }
        case 7: {
            value a        = expression(depth - 1);
            int32_t length = static_cast<int32_t>(a.model.size());
            // Reaches three past either end, so negative and oversized counts turn up regularly.
            return right_of(a, pick(-3, length + 3));
        }
        default: {
            value a        = expression(depth - 1);
            int32_t length = static_cast<int32_t>(a.model.size());
            return mid_of(a, pick(-3, length + 3), pick(-3, length + 3), pick(0, 1) == 1);
        }
        }
    }

    std::mt19937 random_;
    std::vector<value> vars_;
    std::vector<seen> before_;
    uint32_t size_before_ = 0;

  public:
    // Public because the test empties it before every statement; entries left from earlier ones
    // would hide moves of those variables.
    std::vector<const string_desc*> touched; // variables assigned in the current statement
};

TEST_F(strings, random_statements_match_plain_strings) {
    string_model model(20240611);
    for (int step = 0; step < 20000; ++step) {
        // The order matters: clear the list, record the positions, run the statement, then
        // compare. The soundness check stops the test at the first bad step, since everything
        // after it would run on damaged state.
        model.touched.clear();
        model.observe_before();
        model.statement();
        model.observe_after();
        ASSERT_TRUE(model.sound()) << "after statement " << step;
    }
    // These last checks are about the sequence itself: without them it could match at every step
    // while never having reached compaction or heap growth.
    EXPECT_TRUE(model.saw_move) << "the sequence never compacted the heap";
    EXPECT_TRUE(model.saw_renumbering) << "the sequence never compacted the string list";
    EXPECT_GT(machinery.string_heap_size, 1048576u) << "the sequence never grew the heap";
}

} // namespace
} // namespace vorlix
