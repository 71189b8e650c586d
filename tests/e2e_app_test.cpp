// Vorlix as a person uses it: the real build/vorlix under Xvfb with openbox, typed into with
// real key events and read back from the screen. Every case starts a fresh process.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/application.h"
#include "support/vorlix_e2e.h"

using namespace vorlix;

namespace {

const std::pair<int, std::string> end_prompt{25, "Press any key to continue"};

// One thing the person does, and the whole screen afterwards.
struct step {
    std::string typed; // text typed ('\n' is Return), or
    std::string combo; // a key combination such as "BackSpace"
    screen_rows screen;
    int settle_ms = 0; // for a screen that must stay as it is: how long to let the program act
};

std::string describe(const step& s) {
    return s.typed.empty() ? s.combo : s.typed;
}

struct e2e_app : ::testing::Test {
    vorlix_desk desk;
    void SetUp() override { ASSERT_TRUE(desk.start()) << desk.failure; }

    // Starts a fresh process, plays the steps, and ends the program with a key at its end prompt.
    void play(const std::string& name, const std::vector<step>& steps) {
        vorlix_run run(desk);
        ASSERT_TRUE(run.start()) << name << ": " << run.failure;
        for (const step& s : steps) {
            if (!s.typed.empty()) run.type(s.typed);
            if (!s.combo.empty()) run.key(s.combo);
            if (s.settle_ms > 0) usleep(static_cast<useconds_t>(s.settle_ms) * 1000);
            ASSERT_TRUE(run.wait_for_screen(s.screen))
                << name << ", after " << describe(s) << ":\n"
                << run.last.dump() << "program output: " << desk.x.output(run.pid);
        }
        ASSERT_TRUE(run.key_and_time_exit("space")) << name << ": no exit";
        EXPECT_EQ(run.exit_code, 0) << name;
        std::printf("[exit] %s: %d ms after the key at the end prompt\n", name.c_str(),
                    run.exit_ms);
    }
};

} // namespace

TEST_F(e2e_app, start_screen_in_full_screen_with_its_title) {
    vorlix_run run(desk);
    // Full screen over the whole desk, and the start screen read at the stretched placement.
    ASSERT_TRUE(run.start()) << run.failure;
    EXPECT_TRUE(run.wait_for_title("Vorlix complete supra_DE")) << desk.x.window_title(run.window);
}

// The paths of the shared table marked for the window, typed key by key through the X server.
// The in-process suite plays every path; here the screen is what a person sees.
TEST_F(e2e_app, each_app_answers_through_the_window) {
    for (const app_case& c : app_cases()) {
        if (c.in_window) play(c.name, {{c.typed, "", c.screen}});
    }
}

TEST_F(e2e_app, keystrokes_that_would_spoil_a_number_are_refused) {
    const step calculator{"Taschenrechner\n", "", {{1, "Rechenart(mal,geteilt,minus,plus): "}}};
    play("refused keystrokes",
         {calculator,
          {"plus\n", "", {{1, "erste Zahl: "}}},
          {"40000", "", {{1, "erste Zahl: 4000"}}}, // the last 0 would make 40000
          {"a +.", "", {{1, "erste Zahl: 4000"}}},
          {"", "BackSpace", {{1, "erste Zahl: 400"}}},
          {"", "BackSpace", {{1, "erste Zahl: 40"}}},
          {"", "BackSpace", {{1, "erste Zahl: 4"}}},
          {"", "BackSpace", {{1, "erste Zahl: "}}},
          {"", "BackSpace", {{1, "erste Zahl: "}}},
          {"-5-", "", {{1, "erste Zahl: -5"}}},
          {"\n", "", {{1, "erste Zahl: -5"}, {2, "zweite Zahl: "}}},
          {"&HFFFF", "", {{1, "erste Zahl: -5"}, {2, "zweite Zahl: &HFFFF"}}},
          {"F", "", {{1, "erste Zahl: -5"}, {2, "zweite Zahl: &HFFFF"}}},
          {"\n", "", {{1, "erste Zahl: -5"}, {2, "zweite Zahl: &HFFFF"}, {3, "-6"}, end_prompt}}});
}

TEST_F(e2e_app, pause_holds_until_the_next_key_which_is_used_up) {
    play("Pause", {{"Explorer", "", start_screen_rows("Explorer")},
                   {"", "Pause", start_screen_rows("Explorer"), 300},
                   {"\n", "", start_screen_rows("Explorer"), 500}, // ends the pause, is not typed
                   {"\n", "", {{1, "Willkommen beim explorer"}, {2, "Dokumente: 0"}, end_prompt}}});
}
