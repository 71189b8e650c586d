// Dead keys and the Compose key, from the key events Xlib looks up to the typed keys of code
// page 437, with the system's compose table of en_US.UTF-8; and every press has its release.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "input/key_codes.h"
#include "input/keyboard.h"
#include "platform/platform.h"
#include "support/compose_fixture.h"
#include "support/keyboard_fixture.h"
#include "x11/compose_file.h"
#include "x11/key_lookup.h"

using namespace vorlix;

namespace {

using slots = std::vector<std::pair<int, int>>;

// Keysyms as X numbers them.
constexpr uint32_t dead_grave = 0xFE50, dead_acute = 0xFE51, dead_circumflex = 0xFE52,
                   dead_tilde = 0xFE53, dead_diaeresis = 0xFE57, multi_key = 0xFF20,
                   shift_l = 0xFFE1, control_l = 0xFFE3, left = 0xFF51;
constexpr int32_t shift = glut_modifier_shift, ctrl = glut_modifier_ctrl;

// One key as Xlib gives it: its keysym and, for a key that types, its Latin-1 character.
struct key {
    // The character is what Xlib gives with the modifiers applied, so Ctrl+C has the keysym 'c'
    // but the character 3.
    uint32_t keysym;
    int character     = 0; // 0: none (a dead key, Compose, a modifier or a cursor key)
    int32_t modifiers = 0;
};

// A keycode per key, as the keyboard would have it: a letter and its capital share one.
uint8_t keycode_of(uint32_t keysym) {
    // Shift can be let go before the letter, so a press may come as 'A' and its release as 'a'.
    // Both must land on one keycode, as that is what ties the release to its press.
    if (keysym >= 'A' && keysym <= 'Z') keysym += 'a' - 'A';
    // The result lies between 8, the lowest keycode X allows, and 247, so it fits the byte: 'a'
    // (97) gives 105. Different keysyms can meet on one code, as Compose and the space do at 40,
    // so a case relies on the keys it holds down together having different ones.
    return static_cast<uint8_t>(8 + keysym % 240);
}

// The count of characters is 0 for a key that types nothing, which keeps it apart from a key whose
// character byte merely happens to be 0.
looked_up_key event(const key& k, bool pressed) {
    return {.pressed    = pressed,
            .keycode    = keycode_of(k.keysym),
            .keysym     = k.keysym,
            .characters = k.character != 0 ? 1 : 0,
            .character  = static_cast<uint8_t>(k.character),
            .modifiers  = k.modifiers};
}

// As the toolkit does with what it is told: a character goes to its character callback, the
// left Shift and Ctrl keys to its special-key callback.
looked_up_key deliver(const looked_up_key& from_xlib) {
    // What follows goes by the event key_lookup returns and not by the one from Xlib. A swallowed
    // key comes back with no character and keysym 0, so it reaches neither callback. A cursor key
    // reaches none here either, which is why the "^ Left" case expects nothing typed.
    const looked_up_key told = key_lookup(from_xlib);
    if (told.characters > 0) {
        character_event(told.character, told.pressed, told.modifiers, told.control_key);
    } else if (told.keysym == shift_l || told.keysym == control_l) {
        special_event(told.keysym == shift_l ? 112 : 114, told.pressed);
    }
    return told;
}

// A key pressed and released, inside presses of the modifiers it comes with.
void tap(const key& k) {
    // A 0 marks a modifier that is not held. The modifiers go through deliver as well, so "´
    // Shift+E" really puts a Shift press between the dead key and the letter, and the sequence has
    // to survive it.
    const uint32_t held[] = {k.modifiers & ctrl ? control_l : 0, k.modifiers & shift ? shift_l : 0};
    for (uint32_t modifier : held) {
        if (modifier != 0) deliver(event({modifier}, true));
    }
    deliver(event(k, true));
    deliver(event(k, false));
    for (uint32_t modifier : held) {
        if (modifier != 0) deliver(event({modifier}, false));
    }
}

// Releases of keys not down, and keys left down, in the key-event ring.
std::string unmatched_events() {
    std::map<int32_t, bool> down;
    std::string unmatched;
    for (int64_t entry : unread_key_events()) {
        const auto code = static_cast<int32_t>(entry);
        // A code not seen before is inserted as not down, so a release with no press in front of
        // it is reported.
        if (code < 0 && !down[-code]) unmatched += "release of " + std::to_string(-code) + " ";
        down[code < 0 ? -code : code] = code > 0;
    }
    for (auto [code, is_down] : down) {
        if (is_down) unmatched += std::to_string(code) + " left down ";
    }
    return unmatched;
}

class compose : public ::testing::Test {
  protected:
    // The table lives in the lookup code and not in the fixture, so one load serves all tests of
    // the suite. key_lookup_reset in SetUp clears what earlier keys left behind but keeps the
    // table, as the sequences composed after it show.
    static void SetUpTestSuite() { ASSERT_TRUE(key_lookup_start("en_US.UTF-8")); }
    void SetUp() override {
        keyboard_fresh_start();
        key_lookup_reset();
    }
};

} // namespace

TEST_F(compose, sequences_type_their_code_page_437_character) {
    struct sequence_case {
        const char* name;
        std::vector<key> keys;
        // Each slot is the character in code page 437 and the scan code. A composed character such
        // as â (0x83) has no key of its own and gets scan code 0, while '^' has 0x07, the key of
        // the 6.
        slots typed;
    };
    // What a broken sequence leaves behind depends on how it began. A dead key followed by a
    // letter it cannot take types itself first, so ^ q gives both. A Compose sequence is lost
    // except for the key that broke it, so Compose o q gives just q. Ctrl combinations and cursor
    // keys drop the accent silently. In "` then ´ e" the second dead key breaks the first sequence
    // and starts its own, hence the ` followed by é (0x82).
    const sequence_case cases[] = {
        {"^ a", {{dead_circumflex}, {'a', 'a'}}, {{0x83, 0}}},
        {"` e", {{dead_grave}, {'e', 'e'}}, {{0x8A, 0}}},
        {"´ e", {{dead_acute}, {'e', 'e'}}, {{0x82, 0}}},
        {"´ Shift+E", {{dead_acute}, {'E', 'E', shift}}, {{0x90, 0}}},
        {"¨ u", {{dead_diaeresis}, {'u', 'u'}}, {{0x81, 0}}},
        {"~ n", {{dead_tilde}, {'n', 'n'}}, {{0xA4, 0}}},
        {"^ space is the ^ itself", {{dead_circumflex}, {' ', ' '}}, {{'^', 0x07}}},
        {"^ ^ is the ^ itself", {{dead_circumflex}, {dead_circumflex}}, {{'^', 0x07}}},
        {"´ space is the apostrophe", {{dead_acute}, {' ', ' '}}, {{'\'', 0x28}}},
        {"´ ´ is ´, which code page 437 lacks", {{dead_acute}, {dead_acute}}, {}},
        {"Compose o a", {{multi_key}, {'o', 'o'}, {'a', 'a'}}, {{0x86, 0}}},
        {"Compose s s", {{multi_key}, {'s', 's'}, {'s', 's'}}, {{0xE1, 0}}},
        {"Compose 1 2", {{multi_key}, {'1', '1'}, {'2', '2'}}, {{0xAB, 0}}},
        {"Compose e = is no Latin-1 character", {{multi_key}, {'e', 'e'}, {'=', '='}}, {}},
        // A key the sequence cannot go on with.
        {"^ q", {{dead_circumflex}, {'q', 'q'}}, {{'^', 0x07}, {'q', 0x10}}},
        {"` x", {{dead_grave}, {'x', 'x'}}, {{'`', 0x29}, {'x', 0x2D}}},
        {"^ then ´ e", {{dead_circumflex}, {dead_acute}, {'e', 'e'}}, {}}, // ế: not Latin-1
        {"` then ´ e", {{dead_grave}, {dead_acute}, {'e', 'e'}}, {{'`', 0x29}, {0x82, 0}}},
        {"^ Ctrl+C drops the ^", {{dead_circumflex}, {'c', 3, ctrl}}, {{3, 0x2E}}},
        {"^ Left drops the ^", {{dead_circumflex}, {left}}, {}},
        {"Compose o q types the q", {{multi_key}, {'o', 'o'}, {'q', 'q'}}, {{'q', 0x10}}},
        // And the next sequence starts afresh.
        {"â then a", {{dead_circumflex}, {'a', 'a'}, {'a', 'a'}}, {{0x83, 0}, {'a', 0x1E}}},
    };
    for (const sequence_case& c : cases) {
        // SetUp runs once per test and not once per row, so each row clears the keyboard and the
        // pending sequence itself. Otherwise a sequence left open by one row would swallow the
        // first key of the next.
        keyboard_fresh_start();
        key_lookup_reset();
        for (const key& k : c.keys) tap(k);
        EXPECT_EQ(take_typed_keys(), c.typed) << c.name;
        // The typed keys alone could be right while a key stays stuck, so the held keys and the
        // press and release pairs in the ring are checked too.
        EXPECT_TRUE(held_key_codes().empty()) << c.name;
        EXPECT_EQ(unmatched_events(), "") << c.name;
    }
}

TEST_F(compose, dead_keys_alone_are_no_key_events) {
    const looked_up_key press   = deliver(event({dead_circumflex}, true));
    // If this repeat counted as a second dead key, it would complete "^ ^" and type the ^ itself.
    const looked_up_key again   = deliver(event({dead_circumflex}, true)); // auto-repeat
    const looked_up_key release = deliver(event({dead_circumflex}, false));
    for (const looked_up_key& told : {press, again, release}) {
        EXPECT_EQ(told.characters, 0);
        EXPECT_EQ(told.keysym, 0u); // nor a special key
    }
    EXPECT_TRUE(unread_key_events().empty());
    EXPECT_TRUE(queued_scan_codes().empty());
    tap({'a', 'a'});
    EXPECT_EQ(take_typed_keys(), (slots{{0x83, 0}})) << "the repeat went into no sequence";
}

TEST_F(compose, every_release_is_the_release_of_what_its_press_typed) {
    struct hold_case {
        const char* name;
        std::vector<std::pair<key, bool>> events; // a key, pressed or released
        slots typed;
    };
    // a and shifted_a share a keycode, as do a and ctrl_a. Releasing with a after pressing one of
    // the others is what X reports when the modifier goes up first.
    const key dead{dead_circumflex}, a{'a', 'a'}, shifted_a{'A', 'A', shift}, ctrl_a{'a', 1, ctrl};
    const key shift_key{shift_l}, ctrl_key{control_l};
    // A release has to be told as the character its press typed: pressing as 'A' and releasing as
    // 'a' must release 'A', or that key would stay down. A repeat of a composed key types the
    // composed character again, though the first press has used up the sequence. A release without
    // a press is dropped, so nothing is typed and the ring stays empty.
    const hold_case cases[] = {
        {"Shift let go first",
         {{shift_key, true}, {shifted_a, true}, {shift_key, false}, {a, false}},
         {{'A', 0x1E}}},
        {"Ctrl let go first",
         {{ctrl_key, true}, {ctrl_a, true}, {ctrl_key, false}, {a, false}},
         {{1, 0x1E}}},
        {"a composed key", {{dead, true}, {dead, false}, {a, true}, {a, false}}, {{0x83, 0}}},
        {"a composed key repeating",
         {{dead, true}, {dead, false}, {a, true}, {a, true}, {a, true}, {a, false}},
         {{0x83, 0}, {0x83, 0}, {0x83, 0}}},
        {"a release the window never got",
         {{a, true}, {{'b', 'b'}, true}, {{'b', 'b'}, false}, {a, true}, {a, false}},
         {{'a', 0x1E}, {'b', 0x30}, {'a', 0x1E}}},
        {"a release of a press the window never got", {{a, false}}, {}},
    };
    for (const hold_case& c : cases) {
        keyboard_fresh_start();
        key_lookup_reset();
        // The events go in one by one and not through tap, which would let the modifiers go only
        // after the key.
        for (const auto& [k, pressed] : c.events) deliver(event(k, pressed));
        EXPECT_EQ(take_typed_keys(), c.typed) << c.name;
        EXPECT_TRUE(held_key_codes().empty()) << c.name;
        EXPECT_EQ(unmatched_events(), "") << c.name;
    }
}

TEST(compose_table, a_locale_without_a_compose_file_of_its_own_takes_en_us) {
    for (const char* locale : {"de_DE.UTF-8", "C", "POSIX", "C.UTF-8", "xx_YY.UTF-8", ""}) {
        // Each start replaces the table of the one before, so the tests of this suite load their
        // own and do not rely on what an earlier one left.
        ASSERT_TRUE(key_lookup_start(locale)) << locale;
        keyboard_fresh_start();
        tap({dead_acute});
        tap({'e', 'e'});
        EXPECT_EQ(take_typed_keys(), (slots{{0x82, 0}})) << locale;
    }
}

TEST(compose_table, the_user_s_file_comes_first_and_a_fifo_or_a_huge_one_is_passed_over) {
    compose_folder d;
    // A sequence of the user's own, beside the system's ´ e.
    const std::string own = "<Multi_key> <o> <q> : \"\303\244\"\n"; // ä
    d.write("own", "include \"%L\"\n" + own);
    d.write("own_with_fifo", "include \"" + d.at("pipe") + "\"\ninclude \"%L\"\n" + own);
    // The user's sequence stands at the very start of the file. Reading just the first part up to
    // the limit would therefore pick it up and type ä, so the plain q expected for this file shows
    // that it is passed over as a whole.
    d.write("huge", own + "#" + std::string(compose_text_limit, '-') + "\n");
    d.fifo("pipe");
    // This FIFO lies in the HOME of every case, so whenever XCOMPOSEFILE is passed over or unset,
    // the search meets it before it comes to the system's file.
    d.fifo("home/.XCompose");
    // The user's sequence types ä, 0x84 in code page 437. The system's table has no Compose o q,
    // so there the sequence breaks and only the q comes out.
    const slots user_s = {{0x84, 0}}, system_s = {{'q', 0x10}};
    struct file_case {
        const char* name;
        std::string compose_file; // XCOMPOSEFILE, unset when ""
        slots o_q;                // what Compose o q types
    };
    const file_case cases[] = {
        {"the user's file, which includes the locale's", d.at("own"), user_s},
        {"a FIFO", d.at("pipe"), system_s},
        {"a FIFO as ~/.XCompose", "", system_s},
        {"the user's file including a FIFO", d.at("own_with_fifo"), user_s},
        {"a file over the limit", d.at("huge"), system_s},
    };
    for (const file_case& c : cases) {
        scoped_environment environment;
        environment.unset("XDG_CONFIG_HOME");
        environment.set("HOME", d.at("home"));
        // An empty string in the table means unset here, because a variable set to "" would itself
        // be a place in the search.
        if (c.compose_file.empty()) {
            environment.unset("XCOMPOSEFILE");
        } else {
            environment.set("XCOMPOSEFILE", c.compose_file);
        }
        bool loaded = false;
        ASSERT_TRUE(returns_in_time([&] { loaded = key_lookup_start("en_US.UTF-8"); },
                                    {d.at("pipe"), d.at("home/.XCompose")}))
            << c.name;
        ASSERT_TRUE(loaded) << c.name;
        keyboard_fresh_start();
        for (const key& k : {key{multi_key}, key{'o', 'o'}, key{'q', 'q'}}) tap(k);
        EXPECT_EQ(take_typed_keys(), c.o_q) << c.name;
        // The system's own sequences must work in every case, either because its file was taken or
        // because the user's file includes it through "%L".
        tap({dead_acute});
        tap({'e', 'e'});
        EXPECT_EQ(take_typed_keys(), (slots{{0x82, 0}})) << c.name;
    }
}

TEST(compose_table, no_table_is_made_when_the_library_would_open_a_fifo_itself) {
    compose_folder d;
    // Xlib reads locale.alias by itself while it makes a table, and would block on this FIFO. The
    // user's compose file is perfectly readable, yet the start has to fail, as it cannot make the
    // table without the library going there.
    const std::string alias = d.fifo("locale/locale.alias");
    scoped_environment environment;
    environment.set("XLOCALEDIR", d.at("locale"));
    environment.set("XCOMPOSEFILE", d.write("own", "<Multi_key> <o> <q> : \"x\"\n"));
    bool loaded = true;
    ASSERT_TRUE(returns_in_time([&] { loaded = key_lookup_start("en_US.UTF-8"); }, {alias}));
    EXPECT_FALSE(loaded);
}

TEST(compose_table, keys_pass_as_they_are_until_the_table_is_in) {
    {
        scoped_environment nowhere;
        for (const char* name : {"XCOMPOSEFILE", "XDG_CONFIG_HOME", "HOME"}) nowhere.unset(name);
        nowhere.set("XLOCALEDIR", "/nonexistent");
        // A failed start also leaves no earlier table in force: the e typed below comes out plain,
        // even when other tests have loaded a table before.
        ASSERT_FALSE(key_lookup_start("en_US.UTF-8"));
    }
    keyboard_fresh_start();
    deliver(event({'x', 'x'}, true)); // let go once the table is in
    tap({dead_acute});
    tap({'e', 'e'});
    EXPECT_EQ(take_typed_keys(), (slots{{'x', 0x2D}, {'e', 0x12}}));

    // The window thread's first key after the load takes the table.
    key_lookup_start_loading("en_US.UTF-8");
    slots typed;
    // Each try types a whole ´ e and empties the typed keys, so tries do not mix. Before the table
    // is in, the result is a plain e; if it comes between the two taps, the next try gets é. With
    // 10 ms between tries this waits about 10 s at most.
    for (int tries = 0; tries < 1000 && typed != slots{{0x82, 0}}; ++tries) {
        tap({dead_acute});
        tap({'e', 'e'});
        typed = take_typed_keys();
        if (typed != slots{{0x82, 0}}) platform_sleep_ms(10);
    }
    EXPECT_EQ(typed, (slots{{0x82, 0}}));
    // The x went down before there was a table and comes up with one in force. The record of what
    // its press typed must outlive the change, or the x would stay held.
    deliver(event({'x', 'x'}, false));
    EXPECT_TRUE(held_key_codes().empty());
    EXPECT_EQ(unmatched_events(), "");
}
