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

using screen_rows = std::vector<std::pair<int, std::string>>;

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
        ASSERT_TRUE(run.time_exit([&] { run.key("space"); })) << name << ": no exit";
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
    EXPECT_EQ(desk.x.window_title(run.window), "Vorlix complete supra_DE");
}

TEST_F(e2e_app, each_app_answers_its_exact_name) {
    const std::string first  = browser_first_site;
    const std::string second = browser_second_site;
    const screen_rows browser{
        {1, "Willkommen im Browser"}, {2, "Websites: " + first + " " + second}, {3, "Website: "}};
    play("Explorer",
         {{"Explorer\n", "", {{1, "Willkommen beim explorer"}, {2, "Dokumente: 0"}, end_prompt}}});
    play("Browser, first site",
         {{"Browser\n", "", browser},
          {first + "\n", "", {{1, "Ich bin von Orlap Studios Zidozevediz 12.5"}, end_prompt}}});
    play("Browser, second site",
         {{"Browser\n", "", browser},
          {second + "\n", "", {{1, "Dies ist Vorlix supra_DE"}, end_prompt}}});
    play("Browser, unknown site",
         {{"Browser\n", "", browser}, {"example.org\n", "", {end_prompt}}});
    // A comma would start a second item, and there is one target only: it is refused.
    play("Schreiber",
         {{"Schreiber\n", "", {{1, "schreiben: "}}},
          {"Hallo Welt, 1 2 3\n", "", {{1, "schreiben: Hallo Welt 1 2 3"}, end_prompt}}});
    play("explorer in lower case", {{"explorer\n", "", {end_prompt}}});
    play("Explorer with a leading space", {{" Explorer\n", "", {end_prompt}}});
}

TEST_F(e2e_app, calculator) {
    const step calculator{"Taschenrechner\n", "", {{1, "Rechenart(mal,geteilt,minus,plus): "}}};
    auto operation = [](const std::string& word) {
        return step{word + "\n", "", {{1, "erste Zahl: "}}};
    };
    play("plus", {calculator,
                  operation("plus"),
                  {"32767\n", "", {{1, "erste Zahl: 32767"}, {2, "zweite Zahl: "}}},
                  {"1\n",
                   "",
                   {{1, "erste Zahl: 32767"}, {2, "zweite Zahl: 1"}, {3, " 32768"}, end_prompt}}});
    play("mal", {calculator,
                 operation("mal"),
                 {"200\n", "", {{1, "erste Zahl: 200"}, {2, "zweite Zahl: "}}},
                 {"200\n",
                  "",
                  {{1, "erste Zahl: 200"}, {2, "zweite Zahl: 200"}, {3, " 40000"}, end_prompt}}});
    play("minus",
         {calculator,
          operation("minus"),
          {"3\n", "", {{1, "erste Zahl: 3"}, {2, "zweite Zahl: "}}},
          {"5\n", "", {{1, "erste Zahl: 3"}, {2, "zweite Zahl: 5"}, {3, "-2"}, end_prompt}}});
    play("geteilt", {calculator,
                     operation("geteilt"),
                     {"1\n", "", {{1, "erste Zahl: 1"}, {2, "zweite Zahl: "}}},
                     {"3\n", "", {{1, " .3333333333333333"}, end_prompt}}});
    play("geteilt by zero", {calculator,
                             operation("geteilt"),
                             {"1\n", "", {{1, "erste Zahl: 1"}, {2, "zweite Zahl: "}}},
                             {"0\n", "", {{1, " inf"}, end_prompt}}});
    play("Plus is no operation", {calculator, {"Plus\n", "", {end_prompt}}});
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
