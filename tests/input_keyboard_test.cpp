// Key events from the window to typed keys, key codes and the runtime's own key combinations.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "core/display_state.h"
#include "core/emulated_memory.h"
#include "core/shared_flags.h"
#include "input/key_buffers.h"
#include "input/keyboard.h"
#include "support/keyboard_fixture.h"

using namespace vorlix;

namespace {

using slots = std::vector<std::pair<int, int>>;

// These go to special_event, the same entry point that takes 1 for F1 and 101 for Up, so the tests
// press a modifier as a key of its own before the key it modifies.
constexpr int32_t shift_l = 112, ctrl_l = 114, alt_l = 116, alt_r = 117; // window key numbers
// Bits of the modifier mask that goes along with a character event. They can be combined, as in
// ctrl | alt for AltGr, and are separate from the modifier keys pressed through special_event.
constexpr int32_t shift = glut_modifier_shift, ctrl = glut_modifier_ctrl, alt = glut_modifier_alt;
constexpr display_state window = display_state::window, stretched = display_state::stretched,
                        kept_aspect = display_state::kept_aspect;
constexpr std::nullopt_t none       = std::nullopt;

// Chooses which of the three entry points a row goes through, and with it how its key number is
// read.
enum class source { character, special, code };

// One key press with the modifiers around it. The fields modifiers and control_key reach the code
// only for source::character; special_event and key_down take no such arguments, so those rows
// leave them at 0 and false.
struct key_case {
    const char* name;
    // Pressed in this order and released in the same order, after the key itself has been
    // released.
    std::vector<int32_t> held; // window key numbers of the modifiers pressed first
    source from;
    // For a character this is narrowed to a byte, so Latin-1 values such as 0xA7 arrive as 167 and
    // not as a negative char.
    int32_t key; // character byte, window key number or key code
    int32_t modifiers;
    // Tells Enter, Backspace and Tab from the Ctrl+letter that sends the same byte. With Ctrl
    // held, byte 8 gives {0, 0x93} as Ctrl+Backspace when this is true and {8, 0x23} as Ctrl+H
    // when it is false.
    bool control_key;
    // Expected pairs of character and scan code, in order. A character of 0 marks a key with only
    // a scan code, such as F1 as {0, 0x3B}; an empty list means that the press queues nothing.
    slots typed;
};

// Sends the press or the release of a row with the same key, modifiers and control_key both times,
// so that the release can be matched to the code that the press left held.
void send(const key_case& c, bool pressed) {
    switch (c.from) {
    case source::character:
        character_event(static_cast<uint8_t>(c.key), pressed, c.modifiers, c.control_key);
        break;
    case source::special:
        special_event(c.key, pressed);
        break;
    case source::code:
        pressed ? key_down(c.key) : key_up(c.key);
        break;
    }
}

// The keyboard state lives in globals such as emulated_memory and program_paused, so each test
// begins with a fresh start. Tests that loop over independent rows call keyboard_fresh_start again
// for each row.
class keyboard : public ::testing::Test {
  protected:
    void SetUp() override { keyboard_fresh_start(); }
};

} // namespace

// Covers the translation into pairs of character and scan code. The same key moves with its
// modifiers: '1' with Alt has no character and gets 0x78, and ']' with Ctrl becomes 29, which is
// 93 & 31. For the keypad, Shift swaps the two meanings: 100264 turns into the cursor key {0,
// 0x48}, and 200008 turns into {'8', 0x48}.
TEST_F(keyboard, each_key_event_queues_its_pc_character_and_scan_code) {
    const key_case cases[] = {
        {"a", {}, source::character, 'a', 0, false, {{97, 0x1E}}},
        {"Shift+A", {shift_l}, source::character, 'A', shift, false, {{65, 0x1E}}},
        {"Ctrl+A", {ctrl_l}, source::character, 1, ctrl, false, {{1, 0x1E}}},
        {"Alt+A", {alt_l}, source::character, 'a', alt, false, {{0, 0x1E}}},
        {"space", {}, source::character, ' ', 0, false, {{32, 0x39}}},
        {"Enter", {}, source::character, 13, 0, true, {{13, 0x1C}}},
        {"Backspace", {}, source::character, 8, 0, true, {{8, 0x0E}}},
        {"Esc", {}, source::character, 27, 0, false, {{27, 0x01}}},
        {"Tab", {}, source::character, 9, 0, true, {{9, 0x0F}}},
        {"Shift+Tab", {shift_l}, source::character, 9, shift, true, {{0, 0x0F}}},
        {"Ctrl+Enter", {ctrl_l}, source::character, 13, ctrl, true, {{10, 0x1C}}},
        {"Ctrl+J is a letter", {ctrl_l}, source::character, 10, ctrl, false, {{10, 0x24}}},
        {"Ctrl+Backspace", {ctrl_l}, source::character, 8, ctrl, true, {{0, 0x93}}},
        {"Ctrl+H is a letter", {ctrl_l}, source::character, 8, ctrl, false, {{8, 0x23}}},
        {"Ctrl+Tab", {ctrl_l}, source::character, 9, ctrl, true, {{0, 0x94}}},
        {"Delete", {}, source::character, 127, 0, false, {{0, 0x53}}},
        {"Alt+1", {alt_l}, source::character, '1', alt, false, {{0, 0x78}}},
        {"Alt+=", {alt_l}, source::character, '=', alt, false, {{0, 0x83}}},
        {"Ctrl+2", {ctrl_l}, source::character, '2', ctrl, false, {{0, 0x03}}},
        {"Ctrl+] gives 29", {ctrl_l}, source::character, ']', ctrl, false, {{29, 0x1B}}},
        {"Ctrl+comma queues nothing", {ctrl_l}, source::character, ',', ctrl, false, {}},
        {"Alt+Esc queues nothing", {alt_l}, source::character, 27, alt, false, {}},
        {"AltGr at sign", {ctrl_l, alt_r}, source::character, '@', ctrl | alt, false, {{0, 0x79}}},
        // § and ¶ are 0x15 and 0x14 in code page 437, but no Ctrl+U or Ctrl+T.
        {"Ctrl+section", {ctrl_l}, source::character, 0xA7, ctrl, false, {{0x15, 0}}},
        {"Ctrl+Shift+section",
         {ctrl_l, shift_l},
         source::character,
         0xA7,
         ctrl | shift,
         false,
         {{0x15, 0}}},
        {"Ctrl+pilcrow", {ctrl_l}, source::character, 0xB6, ctrl, false, {{0x14, 0}}},
        {"Ctrl+U is still a letter", {ctrl_l}, source::character, 0x15, ctrl, false, {{21, 0x16}}},
        {"F1", {}, source::special, 1, 0, false, {{0, 0x3B}}},
        {"Shift+F1", {shift_l}, source::special, 1, 0, false, {{0, 0x54}}},
        {"Ctrl+F10", {ctrl_l}, source::special, 10, 0, false, {{0, 0x67}}},
        {"F11", {}, source::special, 11, 0, false, {{0, 0x85}}},
        {"Alt+F12", {alt_l}, source::special, 12, 0, false, {{0, 0x8C}}},
        {"Up", {}, source::special, 101, 0, false, {{0, 0x48}}},
        {"Ctrl+Left", {ctrl_l}, source::special, 100, 0, false, {{0, 0x73}}},
        {"Alt+End", {alt_l}, source::special, 107, 0, false, {{0, 0x9F}}},
        {"unknown window key", {}, source::special, 109, 0, false, {}},
        {"keypad centre without Num Lock", {}, source::special, 110, 0, false, {}},
        {"keypad Delete without Num Lock", {}, source::special, 111, 0, false, {{0, 0x53}}},
        {"Ctrl+keypad Delete", {ctrl_l}, source::special, 111, 0, false, {{0, 0x93}}},
        {"keypad 5 with Num Lock", {}, source::code, 100261, 0, false, {{'5', 0x4C}}},
        {"keypad 8 with Num Lock and Shift",
         {shift_l},
         source::code,
         100264,
         0,
         false,
         {{0, 0x48}}},
        {"keypad 8 as cursor key", {}, source::code, 200008, 0, false, {{0, 0x48}}},
        {"keypad 8 as cursor key with Shift",
         {shift_l},
         source::code,
         200008,
         0,
         false,
         {{'8', 0x48}}},
        {"keypad star", {}, source::code, 100268, 0, false, {{'*', 0x37}}},
        {"Alt+keypad Enter", {alt_l}, source::code, 100271, 0, false, {{0, 0xA6}}},
        {"keypad centre without a row", {}, source::code, 0x4C00, 0, false, {{0, 0x4C}}},
        {"code 0", {}, source::code, 0, 0, false, {{0, 0}}},
        {"a code above 127", {}, source::code, 200, 0, false, {{200, 0}}},
    };
    for (const key_case& c : cases) {
        // Drops typed keys, held keys and shift flags of the row before, so that a row that fails
        // can't spoil those after it.
        keyboard_fresh_start();
        // The modifiers go down first because special keys and plain key codes take their Shift,
        // Ctrl and Alt from the keys held at that moment.
        for (int32_t k : c.held) special_event(k, true);
        send(c, true);
        // The whole queue is compared, so this also shows that the modifier presses before the key
        // typed nothing themselves.
        EXPECT_EQ(take_typed_keys(), c.typed) << c.name;
        // The key is released while its modifiers are still down. Its release then translates
        // under the same conditions as its press, and no code stays held.
        send(c, false);
        for (int32_t k : c.held) special_event(k, false);
        EXPECT_TRUE(held_key_codes().empty()) << c.name << ": the releases match the presses";
    }
}

// A code that stands for no key must still pass through press and release without typing, without
// a scan code and without staying held, even at the ends of the int32_t range.
TEST_F(keyboard, codes_outside_the_scheme_are_recorded_but_queue_nothing) {
    const int32_t codes[] = {-1, INT32_MIN, INT32_MAX, 65536, 100000, 200014, key_code_sys_req};
    for (int32_t code : codes) {
        key_down(code);
        key_up(code);
    }
    EXPECT_TRUE(take_typed_keys().empty());
    EXPECT_TRUE(queued_scan_codes().empty());
    EXPECT_TRUE(held_key_codes().empty());
    std::vector<int64_t> events = unread_key_events();
    // Seven codes with a press and a release each make 14 events. This is an ASSERT because the
    // next lines index into the vector and would read past its end if events were missing.
    ASSERT_EQ(events.size(), 14u);
    // An event carries the code in its low 32 bits, without sign extension. The cast to int32_t
    // brings the sign back, so the press of -1 reads as -1 and its release, the negated code, as
    // 1.
    EXPECT_EQ(static_cast<int32_t>(events[0]), -1);
    EXPECT_EQ(static_cast<int32_t>(events[1]), 1);
    EXPECT_EQ(static_cast<int32_t>(events[3]), INT32_MIN); // its negation wraps to itself
}

// The section sign becomes 0x15 in code page 437, the same number that Ctrl+U types. This follows
// one press through all three records to show that it keeps scan code 0 and isn't taken for the U
// key.
TEST_F(keyboard, ctrl_with_section_is_a_section_not_ctrl_u) {
    special_event(ctrl_l, true);
    special_event(shift_l, true);
    character_event(0xA7, true, ctrl | shift, false);
    character_event(0xA7, false, ctrl | shift, false);
    special_event(shift_l, false);
    special_event(ctrl_l, false);
    EXPECT_EQ(take_typed_keys(), (slots{{0x15, 0}}));
    // Only Ctrl (29) and Shift (42) appear, each with its break code 128 higher. The section sign
    // adds nothing here, as its typed slot has scan code 0.
    EXPECT_EQ(queued_scan_codes(), (std::vector<int>{29, 42, 42 + 128, 29 + 128}));
    // Releases are negated and then cast to uint32_t, which leaves the upper half of the 64-bit
    // event clear: -0x15 is stored as 4294967275, not as a negative int64_t.
    EXPECT_EQ(unread_key_events(),
              (std::vector<int64_t>{key_code_left_ctrl, key_code_left_shift, 0x15,
                                    static_cast<uint32_t>(-0x15),
                                    static_cast<uint32_t>(-key_code_left_shift),
                                    static_cast<uint32_t>(-key_code_left_ctrl)}));
}

TEST_F(keyboard, latin1_characters_arrive_in_code_page_437_and_those_it_lacks_type_nothing) {
    // A character that code page 437 lacks is a key press like any other: held, recorded and
    // ending Pause; only no character is typed.
    for (int latin1 : {0xB3, 0xB4, 0xA8, 0xA4, 0xA6, 0xB8, 0xB9, 0xBE, 0xD7, 0xAE, 0xA9, 0xC0}) {
        // Each of these characters gets a code of its own, offset by its Latin-1 byte, so that a
        // release finds exactly the press it belongs to.
        const int32_t code = key_code_untyped_character + latin1;
        character_event(static_cast<uint8_t>(latin1), true, 0, false);
        EXPECT_EQ(held_key_codes(), (std::vector<int32_t>{code})) << latin1;
        character_event(static_cast<uint8_t>(latin1), false, 0, false);
        EXPECT_TRUE(held_key_codes().empty()) << latin1;
        const std::vector<int64_t> events = unread_key_events();
        // Reading the events does not remove them, so they pile up over the loop and only the last
        // two belong to this character. The ASSERT keeps the negative indexes below inside the
        // vector.
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.end()[-2], code) << latin1;
        EXPECT_EQ(events.end()[-1], static_cast<uint32_t>(-code)) << latin1;
    }
    // Pause stays down while the character arrives, so it is the new press that resumes the
    // program and not the release of Pause.
    key_down(key_code_pause);
    character_event(0xB3, true, 0, false);
    EXPECT_EQ(program_paused.load() & 1, 0) << "³ ends Pause";
    character_event(0xB3, false, 0, false);
    key_up(key_code_pause);
    // Holds for everything above at once: neither the untyped characters nor Pause have left a
    // typed key or a scan code.
    EXPECT_TRUE(take_typed_keys().empty());
    EXPECT_TRUE(queued_scan_codes().empty());

    // Pairs of the Latin-1 byte that the window sends and the code page 437 byte that the program
    // gets, such as 0xE4 giving 132 for a umlaut.
    const std::pair<int, int> cases[] = {
        {0xE4, 132},  {0xF6, 148},  {0xFC, 129},  {0xDF, 225},  {0xC4, 142},  {0xD6, 153},
        {0xDC, 154},  {0xE9, 130},  {0xE8, 138},  {0xF1, 164},  {0xB5, 230},  // letters
        {0xA7, 0x15}, {0xB6, 0x14}, {0xB0, 0xF8}, {0xB2, 0xFD}, {0xA3, 0x9C}, // symbols
        {0xAC, 0xAA}, {0xBD, 0xAB}, {0xF7, 0xF6}, {0xA0, 0xFF},               // and blanks
        {0x80, 0x80}, {0x9F, 0x9F}, // no Latin-1 characters: passed on unchanged
    };
    for (auto [latin1, expected] : cases) {
        character_event(static_cast<uint8_t>(latin1), true, 0, false);
        // Scan code 0 goes with each of these characters. Taking the keys also empties the queue,
        // which is why one slot is expected in every round without a fresh start.
        EXPECT_EQ(take_typed_keys(), (slots{{expected, 0}})) << latin1;
        // The event holds the translated byte, unlike the characters above that have no
        // translation and are recorded under the offset code.
        EXPECT_EQ(unread_key_events().back(), expected) << latin1;
        character_event(static_cast<uint8_t>(latin1), false, 0, false);
    }
    EXPECT_TRUE(held_key_codes().empty());
}

// Checks a running count of the presses that end the wait. Whether a press types something doesn't
// matter, as Ctrl+comma counts; Pause and Alt+Enter don't, because the runtime uses them itself.
TEST_F(keyboard, every_key_but_a_modifier_or_lock_alone_ends_the_end_wait) {
    struct wait_case {
        key_case key; // its typed slots are not looked at here
        bool ends;
    };
    const wait_case cases[] = {
        {{"a", {}, source::character, 'a', 0, false, {}}, true},
        {{"Enter", {}, source::character, 13, 0, true, {}}, true},
        {{"Esc", {}, source::character, 27, 0, false, {}}, true},
        {{"a umlaut", {}, source::character, 0xE4, 0, false, {}}, true},
        {{"superscript three types nothing", {}, source::character, 0xB3, 0, false, {}}, true},
        {{"Ctrl+comma types nothing", {ctrl_l}, source::character, ',', ctrl, false, {}}, true},
        {{"Alt+A", {alt_l}, source::character, 'a', alt, false, {}}, true},
        {{"Shift+A", {shift_l}, source::character, 'A', shift, false, {}}, true},
        {{"Delete", {}, source::character, 127, 0, false, {}}, true},
        {{"F5", {}, source::special, 5, 0, false, {}}, true},
        {{"F12", {}, source::special, 12, 0, false, {}}, true},
        {{"Up", {}, source::special, 101, 0, false, {}}, true},
        {{"Insert", {}, source::special, 108, 0, false, {}}, true},
        {{"keypad 5 with Num Lock", {}, source::code, key_code_keypad_5, 0, false, {}}, true},
        {{"keypad Home", {}, source::code, key_code_keypad_home, 0, false, {}}, true},
        {{"left Shift", {}, source::special, shift_l, 0, false, {}}, false},
        {{"left Ctrl", {}, source::special, ctrl_l, 0, false, {}}, false},
        {{"left Alt", {}, source::special, alt_l, 0, false, {}}, false},
        {{"right Alt (AltGr)", {}, source::special, alt_r, 0, false, {}}, false},
        {{"Caps Lock", {}, source::code, key_code_caps_lock, 0, false, {}}, false},
        {{"Num Lock", {}, source::code, key_code_num_lock, 0, false, {}}, false},
        {{"Scroll Lock", {}, source::code, key_code_scroll_lock, 0, false, {}}, false},
        {{"Alt+Enter switches the display", {alt_l}, source::character, 13, alt, true, {}}, false},
        {{"Pause", {}, source::code, key_code_pause, 0, false, {}}, false},
    };
    for (const wait_case& c : cases) {
        keyboard_fresh_start();
        for (int32_t held : c.key.held) special_event(held, true);
        // Read after the modifiers went down, so that only the key under test shows in the
        // difference. Comparing differences also avoids relying on the count being 0 after a fresh
        // start.
        const uint32_t before = wait_ending_presses_so_far();
        send(c.key, true);
        EXPECT_EQ(wait_ending_presses_so_far() - before, c.ends ? 1u : 0u) << c.key.name;
        send(c.key, false);
        for (int32_t held : c.key.held) special_event(held, false);
        EXPECT_EQ(wait_ending_presses_so_far() - before, c.ends ? 1u : 0u)
            << c.key.name << ": a release ends nothing";
    }
    // The key that ends Pause is used up: the key after it ends the wait.
    keyboard_fresh_start();
    // Pause itself does not count, nor does the 'x' that resumes, so the count is still at this
    // value after both. The 'y' then raises it by exactly one.
    const uint32_t before = wait_ending_presses_so_far();
    key_down(key_code_pause);
    character_event('x', true, 0, false);
    EXPECT_EQ(wait_ending_presses_so_far(), before);
    character_event('y', true, 0, false);
    EXPECT_EQ(wait_ending_presses_so_far() - before, 1u);
}

// Auto-repeat reaches the code as further presses without a release between them. The typed queue
// takes each of them, while the scan code queue follows the physical key and gets one make and one
// break code.
TEST_F(keyboard, a_held_key_queues_every_repeat_but_one_make_code) {
    for (int i = 0; i < 3; ++i) character_event('a', true, 0, false);
    character_event('a', false, 0, false);
    EXPECT_EQ(take_typed_keys(), (slots{{97, 0x1E}, {97, 0x1E}, {97, 0x1E}}));
    // The break code is the make code with bit 7 set: 0x1E + 0x80 = 0x9E.
    EXPECT_EQ(queued_scan_codes(), (std::vector<int>{0x1E, 0x9E}));
    special_event(shift_l, true);
    special_event(shift_l, true);
    special_event(shift_l, false);
    // Looking at the scan codes leaves them queued, so the two from 'a' are still in front. The
    // repeated Shift press has added no second 42.
    EXPECT_EQ(queued_scan_codes(), (std::vector<int>{0x1E, 0x9E, 42, 42 + 128}));
}

// Window key 111 must arrive as the ordinary Delete key in every record: the held state, the typed
// slot, the scan codes and the event ring.
TEST_F(keyboard, the_keypad_delete_key_gives_delete_with_its_make_and_break_codes) {
    special_event(111, true);
    EXPECT_EQ(key_is_down(key_code_delete), 1);
    special_event(111, false);
    EXPECT_EQ(take_typed_keys(), (slots{{0, 0x53}}));
    EXPECT_EQ(queued_scan_codes(), (std::vector<int>{0x53, 0x53 + 128}));
    // The code of a key without a character carries its scan code in the second byte: 0x53 * 256 =
    // 0x5300.
    EXPECT_EQ(unread_key_events(), (std::vector<int64_t>{0x5300, static_cast<uint32_t>(-0x5300)}));
    EXPECT_TRUE(held_key_codes().empty());
}

// The 'a' is held around all the other keys, which shows that events are kept in the order they
// happen and that a release is tied to its own key and not to the latest press.
TEST_F(keyboard, the_key_event_ring_records_presses_and_negated_releases) {
    character_event('a', true, 0, false);
    special_event(101, true);
    special_event(101, false);
    key_down(100261); // keypad 5 with Num Lock: recorded as "5" with the keypad bit
    key_up(100261);
    key_down(200008); // keypad 8 as a cursor key: recorded as Up with the keypad bit
    key_up(200008);
    character_event('a', false, 0, false);
    // Bit 32 lies just above the 32 bits of the code, so it marks the keypad without touching the
    // sign. This is why releases are cast to uint32_t first: a sign-extended -53 would already
    // have bit 32 set.
    const int64_t keypad                = int64_t{1} << 32;
    const std::vector<int64_t> expected = {
        97,
        0x4800,
        static_cast<uint32_t>(-0x4800),
        '5' | keypad,
        static_cast<uint32_t>(-'5') | keypad,
        0x4800 | keypad,
        static_cast<uint32_t>(-0x4800) | keypad,
        static_cast<uint32_t>(-97),
    };
    EXPECT_EQ(unread_key_events(), expected);
    // The second call still sees the events, so unread_key_events only looks at the ring. The cast
    // recovers the negative code from the low 32 bits.
    EXPECT_EQ(static_cast<int32_t>(unread_key_events().back()), -97);
}

// Follows Pause through its whole course: it begins on a press, outlasts releases, and ends on the
// next press, which marks its key as held but is neither recorded nor typed.
TEST_F(keyboard, pause_holds_the_program_until_the_next_press_which_is_used_up) {
    key_down(key_code_pause);
    key_up(key_code_pause);
    // Releasing the Pause key has not ended the pause. Only bit 0 is examined, so the test says
    // nothing about other bits of the word.
    EXPECT_EQ(program_paused.load() & 1, 1);
    EXPECT_EQ(event_pending.load(), 1);
    // Taken after Pause's own events, so that the comparison below shows just what the resuming
    // press adds, which is nothing.
    size_t events_before = unread_key_events().size();

    special_event(shift_l, true); // resumes; not recorded, Shift still counts as held
    EXPECT_EQ(program_paused.load() & 1, 0);
    EXPECT_EQ(unread_key_events().size(), events_before);
    EXPECT_EQ(key_is_down(key_code_left_shift), 1);
    special_event(shift_l, false);
    // The release is recorded although its press was not, so the ring can hold a release without a
    // press before it.
    EXPECT_EQ(unread_key_events().back(), static_cast<uint32_t>(-key_code_left_shift));

    character_event('x', true, 0, false);
    // Only the resuming press is used up; the next one types again in the ordinary way.
    EXPECT_EQ(take_typed_keys(), (slots{{'x', 0x2D}}));
    character_event('x', false, 0, false);

    // Ctrl+Num Lock pauses too, and a paused character press is not typed.
    special_event(ctrl_l, true);
    key_down(key_code_num_lock);
    // Ctrl goes up during the pause, and the check below shows that this doesn't resume the
    // program.
    special_event(ctrl_l, false);
    EXPECT_EQ(program_paused.load() & 1, 1);
    character_event('y', true, 0, false);
    EXPECT_EQ(program_paused.load() & 1, 0);
    EXPECT_TRUE(take_typed_keys().empty());
}

// Break, Ctrl+Scroll Lock and Alt+F4 ask the program to end. Without a trap they set
// exit_requested; with exit_trapped set, that stays 0 and a bit is left for the program instead, 2
// for Break and 1 for Alt+F4.
TEST_F(keyboard, break_and_alt_f4_request_the_exit_and_queue_nothing) {
    struct exit_case {
        const char* name;
        std::vector<int32_t> held;
        // 0x3E00 is F4, with its scan code 0x3E in the second byte. It goes through key_down like
        // Break and Scroll Lock, so a single call serves all rows.
        int32_t code;
        int32_t trapped;
        int exit_requested;
        int request_bits;
    };
    const exit_case cases[] = {
        {"Break", {}, key_code_break, 0, 1, 0},
        {"Ctrl+Scroll Lock", {ctrl_l}, key_code_scroll_lock, 0, 1, 0},
        {"Break while trapped", {}, key_code_break, 1, 0, 2},
        {"Alt+F4", {alt_l}, 0x3E00, 0, 1, 0},
        {"right Alt+F4 while trapped", {alt_r}, 0x3E00, 1, 0, 1},
        {"F4 alone", {}, 0x3E00, 0, 0, 0},
        {"Scroll Lock alone", {}, key_code_scroll_lock, 0, 0, 0},
    };
    for (const exit_case& c : cases) {
        keyboard_fresh_start();
        // Stored for every row, also when it is 0, so that a trap set by one row can't affect the
        // next.
        exit_trapped.store(c.trapped);
        for (int32_t k : c.held) special_event(k, true);
        key_down(c.code);
        EXPECT_EQ(exit_requested.load(), c.exit_requested) << c.name;
        EXPECT_EQ(exit_request_bits.load(), c.request_bits) << c.name;
        slots typed = take_typed_keys();
        // A combination that asks for the exit must not reach the program as a key as well. F4
        // alone is still typed; for Scroll Lock alone the typed keys are not compared.
        if (c.exit_requested || c.request_bits) {
            EXPECT_TRUE(typed.empty()) << c.name;
        } else if (c.code == 0x3E00) {
            EXPECT_EQ(typed, (slots{{0, 0x3E}})) << c.name;
        }
    }
}

// Each press moves one step through window, stretched, stretched smoothed, aspect kept, aspect
// kept smoothed and back. Alt stays down for the whole test, and nothing on the way is typed.
TEST_F(keyboard, alt_enter_cycles_the_display_states_and_queues_nothing) {
    // What must be pending after a press: the request for the renderer, or none when only the
    // smoothing changes or nothing is left to change, and the smoothing wanted with it.
    struct state {
        std::optional<display_state> request;
        bool smooth;
    };
    // The renderer carries out each request before the next press.
    const state applied[] = {
        {stretched, false}, {none, true}, {kept_aspect, false}, {none, true}, {window, false}};
    special_event(alt_l, true);
    for (const state& s : applied) {
        character_event(13, true, alt, true);
        character_event(13, false, alt, true);
        EXPECT_EQ(pending_display_request(), s.request);
        EXPECT_EQ(smooth_wanted(), s.smooth);
        // Plays the renderer's part: it takes the request away and makes it the current state.
        // Without this, stretched would still be pending at the second press, where none is
        // expected.
        if (const auto request = take_display_request()) set_current_display_state(*request);
    }
    EXPECT_EQ(current_display_state(), window);

    // Five quick presses before any draw: the pending request follows the cycle back to the
    // window, where nothing is left to do.
    const state quick[] = {{stretched, false},
                           {stretched, true},
                           {kept_aspect, false},
                           {kept_aspect, true},
                           {none, false}};
    // No request is taken here, so the second press still finds stretched pending and changes only
    // the smoothing. These presses come without releases between them, and each one still moves
    // the cycle on.
    for (const state& s : quick) {
        character_event(13, true, alt, true);
        EXPECT_EQ(pending_display_request(), s.request);
        EXPECT_EQ(smooth_wanted(), s.smooth);
    }
    special_event(alt_l, false);
    EXPECT_TRUE(take_typed_keys().empty());
}

// The next step counts from the pending request if there is one, otherwise from the state shown. A
// result equal to the state shown leaves no request: with aspect smoothed pending over the window,
// the next step is the window, so the request becomes none.
TEST_F(keyboard, alt_enter_starts_from_a_pending_request) {
    struct row {
        const char* name;
        // The first three values are the situation before the step, the last two what must be
        // pending after it.
        display_state shown;
        std::optional<display_state> request;
        bool smooth;
        std::optional<display_state> next_request;
        bool next_smooth;
    };
    const row rows[] = {
        {"window, nothing pending", window, none, false, stretched, false},
        {"stretched, nothing pending: only smoothing changes", stretched, none, false, none, true},
        {"a stale request for the window while stretched", stretched, window, false, none, false},
        {"the application's stretched request waits", window, stretched, false, stretched, true},
        {"aspect smoothed pending, back at the window", window, kept_aspect, true, none, false},
        {"aspect pending while stretched", stretched, kept_aspect, false, kept_aspect, true},
        {"aspect smoothed shown", kept_aspect, none, true, window, false},
    };
    for (const row& r : rows) {
        set_current_display_state(r.shown);
        set_display_request(r.request);
        set_smooth_wanted(r.smooth);
        // Called directly, without Alt+Enter, so that each row can begin from any mixture of shown
        // state, request and smoothing.
        choose_next_full_screen();
        EXPECT_EQ(pending_display_request(), r.next_request) << r.name;
        EXPECT_EQ(smooth_wanted(), r.next_smooth) << r.name;
    }
}

// Insert mode flips once for a new press without modifiers. Repeats and Shift+Insert leave it
// alone, though both are still typed.
TEST_F(keyboard, insert_toggles_insert_mode_on_new_unmodified_presses) {
    // Bit 7 of the byte at 0x417 is the mode itself, while bit 7 of the byte at 0x418 tells
    // whether the key is down at the moment. The first outlives the release, the second doesn't.
    auto insert_mode = [] { return (emulated_memory[0x417] >> 7) & 1; };
    special_event(108, true);
    // The mode can also be asked for like a held key, under a code of its own, and must agree with
    // the memory flag.
    EXPECT_EQ(key_is_down(key_code_insert_mode_on), 1);
    EXPECT_EQ(insert_mode(), 1);
    EXPECT_EQ(emulated_memory[0x418] & 0x80, 0x80); // the Insert key is held
    special_event(108, true);                       // repeat: no toggle
    EXPECT_EQ(insert_mode(), 1);
    special_event(108, false);
    EXPECT_EQ(emulated_memory[0x418] & 0x80, 0);
    special_event(shift_l, true);
    special_event(108, true); // Shift+Insert: no toggle
    special_event(108, false);
    special_event(shift_l, false);
    EXPECT_EQ(insert_mode(), 1);
    special_event(108, true);
    special_event(108, false);
    EXPECT_EQ(insert_mode(), 0);
    // Four presses were sent: the first, its repeat, the one with Shift and the last. All four are
    // typed alike, whether or not they flipped the mode.
    EXPECT_EQ(take_typed_keys(), (slots{{0, 0x52}, {0, 0x52}, {0, 0x52}, {0, 0x52}}));
}

// No key event is sent here. The sync compares the system's lock states with the known ones and
// turns each difference into a press when a lock goes on and a release when it goes off.
TEST_F(keyboard, caps_and_num_lock_follow_the_system_and_are_recorded) {
    struct lock_case {
        int32_t code;
        // A pointer to the member that stands for this lock, so that one loop body can switch
        // either lock in the scripted system state.
        bool platform_key_states::*toggle;
        uint8_t flag;
        int scan;
    };
    const lock_case cases[] = {
        {key_code_caps_lock, &platform_key_states::caps_lock_on, 0x40, 58},
        {key_code_num_lock, &platform_key_states::num_lock_on, 0x20, 69},
    };
    for (const lock_case& c : cases) {
        keyboard_fresh_start();
        // Set after the fresh start, so that the sync is what discovers the change and records it.
        scripted_key_states.*c.toggle = true;
        sync_lock_states();
        EXPECT_EQ(key_is_down(c.code), 1);
        EXPECT_EQ(unread_key_events(), (std::vector<int64_t>{c.code}));
        EXPECT_EQ(emulated_memory[0x417] & c.flag, c.flag);
        sync_lock_states(); // no change: nothing new
        EXPECT_EQ(unread_key_events().size(), 1u);
        scripted_key_states.*c.toggle = false;
        sync_lock_states();
        EXPECT_EQ(key_is_down(c.code), 0);
        EXPECT_EQ(unread_key_events().back(), static_cast<uint32_t>(-c.code));
        EXPECT_EQ(emulated_memory[0x417] & c.flag, 0);
        // The make code comes from switching on and the break code from switching off. The two
        // syncs without a change in between would otherwise show up as extra codes.
        EXPECT_EQ(queued_scan_codes(), (std::vector<int>{c.scan, c.scan + 128}));
        EXPECT_TRUE(take_typed_keys().empty());
    }
}

// Scroll Lock has a held key and a toggled state, kept under separate codes. A press flips the
// state at once, and the next sync compares it with the platform's.
TEST_F(keyboard, scroll_lock_presses_toggle_the_state_that_the_sync_reads) {
    auto scroll_flag = [] { return (emulated_memory[0x417] >> 4) & 1; };
    key_down(key_code_scroll_lock);
    key_down(key_code_scroll_lock); // repeat while held
    // This bit follows the physical key; the flag in bit 4 of the byte at 0x417 follows the
    // toggled state.
    EXPECT_EQ(emulated_memory[0x418] & 0x10, 0x10);
    key_up(key_code_scroll_lock);
    // Two press events came in, but the second was a repeat. Had it counted, the state would be
    // off again.
    EXPECT_EQ(key_is_down(key_code_scroll_lock_on), 1);
    EXPECT_TRUE(platform_scroll_lock_on());
    EXPECT_EQ(scroll_flag(), 1);
    sync_lock_states(); // agrees: stays on
    EXPECT_EQ(key_is_down(key_code_scroll_lock_on), 1);

    // A press while paused only resumes, but the system's toggle still flips; the sync
    // brings the state along.
    key_down(key_code_pause);
    // Pause uses up this press, so the recorded state stays on while the platform's has gone off.
    // The two differ until sync_lock_states runs.
    key_down(key_code_scroll_lock);
    key_up(key_code_scroll_lock);
    EXPECT_EQ(key_is_down(key_code_scroll_lock_on), 1);
    sync_lock_states();
    EXPECT_EQ(key_is_down(key_code_scroll_lock_on), 0);
    EXPECT_EQ(scroll_flag(), 0);
    EXPECT_FALSE(platform_scroll_lock_on());
}

// Keys that are already down at the start must count as held and set their flags, but the program
// must not find them as events it missed.
TEST_F(keyboard, keyboard_start_presses_held_keys_but_keeps_no_events) {
    platform_key_states held{};
    held.left_shift_held = true;
    keyboard_fresh_start(held);
    EXPECT_EQ(held_key_codes(), (std::vector<int32_t>{key_code_left_shift}));
    EXPECT_TRUE(unread_key_events().empty());
    // Left Shift is bit 1 of this byte, hence 0x02 with everything else off.
    EXPECT_EQ(emulated_memory[0x417], 0x02);
    EXPECT_EQ(emulated_memory[0x496], 0x10);
    // The two pointers of the keyboard buffer, for reading and writing. Equal values mean that the
    // buffer is empty.
    EXPECT_EQ(emulated_memory[0x41A], 30);
    EXPECT_EQ(emulated_memory[0x41C], 30);
    character_event('A', true, shift, false);
    EXPECT_EQ(take_typed_keys(), (slots{{'A', 0x1E}}));

    // Every lock and modifier at once: the held keys go in first, then the locks.
    platform_key_states all{true, true, false, true, true, true, true, true, true};
    keyboard_fresh_start(all, true);
    EXPECT_EQ(
        held_key_codes(),
        (std::vector<int32_t>{key_code_scroll_lock_on, key_code_left_shift, key_code_right_shift,
                              key_code_left_ctrl, key_code_right_ctrl, key_code_left_alt,
                              key_code_right_alt, key_code_caps_lock, key_code_num_lock}));
    // Ctrl together with a press of Scroll Lock would request the exit. The Scroll Lock state must
    // therefore be taken over without acting as that combination, even with both Ctrl keys held.
    EXPECT_EQ(exit_requested.load(), 0);
    EXPECT_TRUE(unread_key_events().empty());
    // Bits 0 to 6 are all set: right Shift, left Shift, Ctrl, Alt, Scroll Lock, Num Lock and Caps
    // Lock. Bit 7 is clear because insert mode is off.
    EXPECT_EQ(emulated_memory[0x417], 0x7F);
    // Bits 0 and 1 stand for the left Ctrl and left Alt; the right-hand pair adds the same two
    // bits to the 0x10 at 0x496, which makes 0x13.
    EXPECT_EQ(emulated_memory[0x418], 0x03);
    EXPECT_EQ(emulated_memory[0x496], 0x13);
}

namespace {
// System key states with the listed ones on.
using key_state = bool platform_key_states::*;
platform_key_states states_with(std::initializer_list<key_state> on) {
    // The braces set all members to false, so only the listed ones are on.
    platform_key_states states{};
    for (key_state s : on) states.*s = true;
    return states;
}
} // namespace

TEST_F(keyboard, keyboard_start_presses_the_locks_after_the_held_keys) {
    // Num Lock comes in while the held keys are down, so with Ctrl held it is Pause.
    using k = platform_key_states;
    // The states at the start and whether they must leave the program paused. Only Num Lock
    // together with a Ctrl key does that.
    struct start_case {
        const char* name;
        platform_key_states states;
        bool paused;
    };
    const start_case cases[] = {
        {"Num Lock on, left Ctrl held", states_with({&k::num_lock_on, &k::left_ctrl_held}), true},
        {"Num Lock on, right Ctrl held", states_with({&k::num_lock_on, &k::right_ctrl_held}), true},
        {"Num Lock on, Shift and Alt held",
         states_with({&k::num_lock_on, &k::left_shift_held, &k::left_alt_held}), false},
        {"Caps Lock on, Ctrl held", states_with({&k::caps_lock_on, &k::left_ctrl_held}), false},
        {"Num Lock on, nothing held", states_with({&k::num_lock_on}), false},
        {"Ctrl held, Num Lock off", states_with({&k::left_ctrl_held}), false},
    };
    for (const start_case& c : cases) {
        keyboard_fresh_start(c.states);
        EXPECT_EQ(program_paused.load() & 1, c.paused ? 1 : 0) << c.name;
        EXPECT_EQ(event_pending.load(), c.paused ? 1 : 0) << c.name;
        // Num Lock counts as on even where its press meant Pause, so the state stays in step with
        // the system.
        EXPECT_EQ(key_is_down(key_code_num_lock), c.states.num_lock_on ? 1 : 0) << c.name;
        EXPECT_EQ((emulated_memory[0x417] >> 5) & 1, c.states.num_lock_on ? 1 : 0) << c.name;
        EXPECT_TRUE(unread_key_events().empty()) << c.name;
        EXPECT_TRUE(take_typed_keys().empty()) << c.name;
    }
    // The start's Pause holds the program until the next key, which is used up.
    keyboard_fresh_start(cases[0].states);
    // Ctrl is still held from the start, so its bit is passed along. The press ends the pause and
    // is not typed.
    character_event('x', true, ctrl, false);
    EXPECT_EQ(program_paused.load() & 1, 0);
    EXPECT_TRUE(take_typed_keys().empty());
}

// A release that never reaches the window would leave a modifier held for good.
// release_stale_modifiers compares the held modifiers with the mask the window reports and
// releases those missing from it.
TEST_F(keyboard, stale_modifiers_are_released_when_the_window_says_they_are_up) {
    special_event(alt_l, true);
    special_event(ctrl_l, true);
    special_event(shift_l, true);
    release_stale_modifiers(alt | shift); // the window manager kept the Ctrl release
    EXPECT_EQ(held_key_codes(), (std::vector<int32_t>{key_code_left_alt, key_code_left_shift}));
    EXPECT_EQ(emulated_memory[0x417] & 0x04, 0);
    // The release made up here is recorded like a real one, so a program that reads the events
    // also sees Ctrl go up.
    EXPECT_EQ(unread_key_events().back(), static_cast<uint32_t>(-key_code_left_ctrl));
    release_stale_modifiers(0);
    EXPECT_TRUE(held_key_codes().empty());
    // Were Alt still held, this press would be Alt+F4 and set exit_requested.
    special_event(4, true); // F4 after a lost Alt release is a plain F4, not the exit
    EXPECT_EQ(exit_requested.load(), 0);
    EXPECT_EQ(take_typed_keys(), (slots{{0, 0x3E}}));
}
