// Typing with a German keyboard layout: the real build/vorlix under Xvfb with the "de" layout,
// each symbol typed on its own key (with Shift or AltGr as the layout has it) and read back
// from the screen, where it must show as its code page 437 character.
#include <gtest/gtest.h>

#include <string>

#include "support/vorlix_e2e.h"

using namespace vorlix;

TEST(e2e_keyboard, a_german_layout_types_every_symbol_that_code_page_437_has) {
    vorlix_desk desk;
    ASSERT_TRUE(desk.start()) << desk.failure;
    const pid_t layout = desk.x.start_program({"setxkbmap", "de"});
    int layout_exit    = -1;
    ASSERT_TRUE(desk.x.wait_exit(layout, patience_ms, &layout_exit)) << "setxkbmap hangs";
    ASSERT_EQ(layout_exit, 0) << desk.x.output(layout);
    vorlix_run run(desk);
    ASSERT_TRUE(run.start()) << run.failure;
    ASSERT_TRUE(desk.x.wait_for_focus(run.window, patience_ms));

    struct key {
        const char* keysym;
        const char* shown; // code page 437 bytes; "" for a key that types nothing
    };
    const key keys[] = {
        {"EuroSign", ""}, // no Latin-1 character: the window gives no character at all
        {"x", "x"},
        {"section", "\x15"},
        {"degree", "\xF8"},
        {"twosuperior", "\xFD"},
        {"mu", "\xE6"},
        {"threesuperior", ""}, // Latin-1, but code page 437 has no ³
        {"adiaeresis", "\x84"},
        {"odiaeresis", "\x94"},
        {"udiaeresis", "\x81"},
        {"Adiaeresis", "\x8E"},
        {"ssharp", "\xE1"},
        {"at", "@"},
        {"braceleft", "{"},
        {"bracketright", "]"},
        {"backslash", "\\"},
        {"asciitilde", "~"},
        {"bar", "|"},
        {"y", "y"}, // z and y swap places on this layout
    };
    std::string typed;
    for (const key& k : keys) {
        ASSERT_TRUE(desk.x.type_keysym(k.keysym)) << "the layout has no key for " << k.keysym;
        typed += k.shown;
        ASSERT_TRUE(run.wait_for_screen(start_screen_rows(typed))) << "after " << k.keysym << ":\n"
                                                                   << run.last.dump();
    }
}
