// Typing with a German keyboard layout: the real build/vorlix under Xvfb with the "de" layout,
// each symbol typed on its own key (with Shift or AltGr as the layout has it) and read back
// from the screen, where it must show as its code page 437 character; dead keys and the
// Compose key compose, whatever locales the machine has, and whatever the user's Compose file is.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/compose_fixture.h"
#include "support/vorlix_e2e.h"
#include "support/worker_runs.h"

using namespace vorlix;

namespace {

// The German layout, with the Compose key on the Menu key.
::testing::AssertionResult german_layout(vorlix_desk& desk) {
    const pid_t layout = desk.x.start_program({"setxkbmap", "de", "-option", "compose:menu"});
    int layout_exit    = -1;
    if (!desk.x.wait_exit(layout, patience_ms, &layout_exit)) {
        return ::testing::AssertionFailure() << "setxkbmap hangs";
    }
    if (layout_exit != 0) return ::testing::AssertionFailure() << desk.x.output(layout);
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(e2e_keyboard, a_german_layout_types_every_symbol_that_code_page_437_has) {
    vorlix_desk desk;
    ASSERT_TRUE(desk.start()) << desk.failure;
    ASSERT_TRUE(german_layout(desk));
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

TEST(e2e_keyboard, dead_keys_and_the_compose_key_compose_on_a_german_layout) {
    vorlix_desk desk;
    ASSERT_TRUE(desk.start()) << desk.failure;
    ASSERT_TRUE(german_layout(desk));
    // The locale of a German typist, which this machine need not have, and none at all.
    for (const char* locale : {"LC_ALL=de_DE.UTF-8", "LC_ALL=C"}) {
        vorlix_run run(desk);
        run.environment = {locale};
        ASSERT_TRUE(run.start()) << run.failure;
        ASSERT_TRUE(desk.x.wait_for_focus(run.window, patience_ms));

        struct sequence {
            std::vector<const char*> keysyms;
            const char* shown; // code page 437 bytes
        };
        const sequence sequences[] = {
            {{"dead_circumflex", "a"}, "\x83"}, // â
            {{"dead_grave", "e"}, "\x8A"},      // è
            {{"dead_acute", "e"}, "\x82"},      // é
            {{"dead_acute", "E"}, "\x90"},      // É
            {{"Multi_key", "o", "a"}, "\x86"},  // å
            {{"dead_circumflex", "q"}, "^q"},   // q takes no ^: the ^, then the q
        };
        std::string typed;
        for (const sequence& s : sequences) {
            for (const char* keysym : s.keysyms) {
                ASSERT_TRUE(desk.x.type_keysym(keysym)) << "the layout has no key for " << keysym;
            }
            typed += s.shown;
            ASSERT_TRUE(run.wait_for_screen(start_screen_rows(typed)))
                << locale << ", after " << s.keysyms.front() << ":\n"
                << run.last.dump();
        }

        // ³ types nothing, but it is a key press: it ends Pause, so the x after it is typed.
        desk.x.key("Pause");
        ASSERT_TRUE(desk.x.type_keysym("threesuperior"));
        ASSERT_TRUE(desk.x.type_keysym("x"));
        typed += "x";
        ASSERT_TRUE(run.wait_for_screen(start_screen_rows(typed))) << locale << ":\n"
                                                                   << run.last.dump();
    }
}

TEST(e2e_keyboard, a_key_that_types_nothing_ends_the_end_prompt_and_a_lone_shift_does_not) {
    // A wrong end would otherwise still be in the sanitizer's pause when the test looks.
    leave_out_sanitizer_exit_pause();
    vorlix_desk desk;
    ASSERT_TRUE(desk.start()) << desk.failure;
    ASSERT_TRUE(german_layout(desk));
    vorlix_run run(desk);
    ASSERT_TRUE(run.start()) << run.failure;
    run.type("Explorer\n");
    const std::vector<std::pair<int, std::string>> explorer_end{
        {1, "Willkommen beim explorer"}, {2, "Dokumente: 0"}, {25, "Press any key to continue"}};
    ASSERT_TRUE(run.wait_for_screen(explorer_end)) << run.last.dump();

    for (const char* modifier : {"Shift_L", "Shift_R"}) {
        desk.x.key(modifier);
        EXPECT_FALSE(desk.x.wait_exit(run.pid, 500)) << modifier << " alone ended the program";
    }
    ASSERT_TRUE(run.wait_for_screen(explorer_end)) << run.last.dump();
    // AltGr+3 on this layout: a key press of its own that code page 437 has no character for.
    // One press, once the message shows: the program takes no key away from the wait.
    ASSERT_TRUE(
        run.time_exit([&] { ASSERT_TRUE(desk.x.type_keysym("threesuperior")); }, exit_bound_ms))
        << "³ left the program waiting";
    EXPECT_EQ(run.exit_code, 0);
    std::printf("[end prompt] ³ ended the program after %d ms\n", run.exit_ms);
}

TEST(e2e_keyboard, a_compose_file_that_is_a_fifo_or_huge_hangs_nothing_and_keys_still_compose) {
    vorlix_desk desk;
    ASSERT_TRUE(desk.start()) << desk.failure;
    ASSERT_TRUE(german_layout(desk));
    compose_folder d;
    const std::string pipe = d.fifo("pipe");
    d.fifo("home/.XCompose");
    d.write("own",
            "include \"" + pipe + "\"\ninclude \"%L\"\n<Multi_key> <o> <q> : \"\303\244\"\n");
    // 200 MB that take no room: a file too large to be read.
    const std::string huge = d.write("huge", "<Multi_key> <o> <q> : \"\303\244\"\n");
    ASSERT_EQ(truncate(huge.c_str(), 200 << 20), 0);
    struct file_case {
        const char* name;
        std::string compose_file; // XCOMPOSEFILE, unset when ""
        const char* o_q;          // what Compose o q types
    };
    const file_case cases[] = {
        {"XCOMPOSEFILE a FIFO", pipe, "q"},
        {"~/.XCompose a FIFO", "", "q"},
        {"the user's file including a FIFO", d.at("own"), "\x84"}, // its own ä
        {"a 200 MB file", huge, "q"},
    };
    long resident_before_huge = 0; // kB, of the first case
    for (const file_case& c : cases) {
        vorlix_run run(desk);
        run.environment = {"HOME=" + d.at("home"), "XDG_CONFIG_HOME=", "LC_ALL=de_DE.UTF-8"};
        if (!c.compose_file.empty()) run.environment.push_back("XCOMPOSEFILE=" + c.compose_file);
        ASSERT_TRUE(run.start()) << c.name << ": " << run.failure;
        ASSERT_TRUE(desk.x.wait_for_focus(run.window, patience_ms)) << c.name;
        for (const char* keysym : {"dead_acute", "e", "Multi_key", "o", "q"}) {
            ASSERT_TRUE(desk.x.type_keysym(keysym)) << "the layout has no key for " << keysym;
        }
        ASSERT_TRUE(run.wait_for_screen(start_screen_rows(std::string("\x82") + c.o_q)))
            << c.name << ":\n"
            << run.last.dump();
        // Read or mapped, the huge file's 200 MB would be resident once its table is made.
        const long resident = run.resident_kb();
        ASSERT_GT(resident, 0) << c.name;
        if (resident_before_huge == 0) resident_before_huge = resident;
        if (c.compose_file == huge) {
            EXPECT_LT(resident, resident_before_huge + 64 * 1024) << "the 200 MB file was read";
        }
        ASSERT_TRUE(run.time_exit([&] { desk.x.close_window(run.window); }, exit_bound_ms))
            << c.name;
        EXPECT_EQ(run.exit_code, 0) << c.name;
    }
}
