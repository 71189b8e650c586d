// Vorlix with a screen reader: the real build/vorlix on a desk of its own with the accessibility
// bus (support/reader_desk), pyatspi reading its tree, and real Orca speaking it.
#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/reader_desk.h"
#include "support/vorlix_e2e.h"

namespace vorlix {
namespace {

// A known accessible program: a GTK window with a text entry.
constexpr char gtk_window[] = R"(
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="Probe window")
window.add(Gtk.Entry())
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
)";

constexpr char window_title[] = "Vorlix complete supra_DE";
constexpr int columns         = 80;
constexpr int rows            = 25;
// The menu prompt "oeffnen: " ends on row 8: the caret waits in column 10 (offsets count the
// newline of each row).
constexpr int prompt_caret = 7 * (columns + 1) + 9;

// The desk itself, proven on that program: Orca speaks its window and echoes typed keys.
TEST(e2e_reader_desk, hears_a_gtk_window_and_the_keys_typed_into_it) {
    reader_desk desk;
    ASSERT_TRUE(desk.start()) << desk.failure;
    const pid_t gtk =
        desk.x.start_program({"/usr/bin/python3", "-c", gtk_window}, desk.environment());
    ASSERT_NE(find_window_titled(desk.x, "Probe window", patience_ms), 0u) << desk.x.output(gtk);
    ASSERT_TRUE(desk.start_orca()) << desk.failure;
    size_t at = 0;
    EXPECT_TRUE(desk.wait_for_speech({"Probe window"}, at)) << desk.speech_dump();
    desk.x.type_text("hi");
    EXPECT_TRUE(desk.wait_for_speech({"h", "i"}, at)) << desk.speech_dump();
}

std::string read_all(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names of a process's threads.
std::vector<std::string> thread_names(pid_t pid) {
    std::vector<std::string> names;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* dir = opendir(tasks.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::string name = read_all(tasks + "/" + entry->d_name + "/comm");
            if (!name.empty() && name.back() == '\n') name.pop_back();
            names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}
bool has_thread(pid_t pid, const std::string& name) {
    for (const std::string& n : thread_names(pid))
        if (n == name) return true;
    return false;
}
// The libraries of the toolkit and its bridge, or the program's module, in the process's memory.
bool loads_the_toolkit(pid_t pid) {
    const std::string maps = read_all("/proc/" + std::to_string(pid) + "/maps");
    return maps.find("libatk") != std::string::npos ||
           maps.find("vorlix-access") != std::string::npos ||
           maps.find("libglib") != std::string::npos;
}

// The probe's "KEY VALUE..." answers as a map from the first word(s) to the rest.
std::string answer(const std::vector<std::string>& lines, const std::string& key) {
    for (const std::string& line : lines)
        if (line.rfind(key + " ", 0) == 0) return line.substr(key.size() + 1);
    return "";
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

class e2e_access : public ::testing::Test {
  protected:
    reader_desk desk;
    void SetUp() override { ASSERT_TRUE(desk.start()) << desk.failure; }
    // Vorlix on the desk, at its menu prompt.
    ::testing::AssertionResult start_vorlix(vorlix_run& run) {
        run.environment = desk.environment();
        if (!run.start()) return ::testing::AssertionFailure() << run.failure;
        return ::testing::AssertionSuccess();
    }
    std::vector<std::string> probe(const std::string& command, vorlix_run& run,
                                   const std::vector<std::string>& more = {"30"}) {
        std::vector<std::string> arguments{command, std::to_string(run.pid)};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return desk.probe(arguments);
    }
    // Types each character and waits until Orca has echoed it, as a person who listens does.
    void type_and_hear(vorlix_run& run, const std::string& text, size_t& at) {
        for (char c : text) {
            run.type(std::string(1, c));
            ASSERT_TRUE(desk.wait_for_speech({std::string(1, c)}, at)) << "no echo of " << c << "\n"
                                                                       << desk.speech_dump();
        }
    }
};

TEST_F(e2e_access, pyatspi_reads_the_terminal_under_the_frame_its_rows_and_the_caret) {
    ASSERT_TRUE(desk.enable_accessibility()) << desk.probe_log;
    vorlix_run run(desk.desk);
    ASSERT_TRUE(start_vorlix(run));

    const std::vector<std::string> tree = probe("tree", run);
    ASSERT_EQ(tree.size(), 3u) << desk.probe_log;
    EXPECT_EQ(tree[0].rfind("node 0 application|vorlix|", 0), 0u) << tree[0];
    EXPECT_EQ(tree[1].rfind(std::string("node 1 frame|") + window_title + "|", 0), 0u) << tree[1];
    EXPECT_NE(tree[1].find("active"), std::string::npos) << tree[1];
    EXPECT_EQ(tree[2].rfind("node 2 terminal||", 0), 0u) << tree[2];
    for (const char* part :
         {"focused", "focusable", "multi-line", "|Accessible", "Text", "Component"}) {
        EXPECT_NE(tree[2].find(part), std::string::npos) << part << " in " << tree[2];
    }

    const std::vector<std::string> text = probe("text", run);
    EXPECT_EQ(answer(text, "count"), std::to_string(rows * (columns + 1) - 1)) << desk.probe_log;
    EXPECT_EQ(answer(text, "caret"), std::to_string(prompt_caret));
    EXPECT_EQ(trimmed(answer(text, "line-at")), std::to_string(7 * (columns + 1)) + " oeffnen:");
    EXPECT_NE(answer(text, "attributes").find("fg-color:"), std::string::npos);
    // Every row is there, whole: what the screen shows.
    std::vector<std::string> shown(rows, "");
    for (const auto& [row, row_text] : start_screen_rows()) shown[row - 1] = row_text;
    for (int row = 1; row <= rows; row++) {
        const std::string got = answer(text, "row " + std::to_string(row));
        EXPECT_EQ(got.size(), static_cast<size_t>(columns)) << "row " << row;
        EXPECT_EQ(trimmed(got), trimmed(shown[row - 1])) << "row " << row;
    }
}

// Where a cell of the page lies on the screen with the picture at the placement in the window.
std::string cell_box(const x_geometry& window, const frame_placement& p, int column, int row) {
    const int x = window.x + p.left + column * p.width / columns;
    const int y = window.y + p.top + row * p.height / rows;
    return std::to_string(x) + " " + std::to_string(y) + " " +
           std::to_string(window.x + p.left + (column + 1) * p.width / columns - x) + " " +
           std::to_string(window.y + p.top + (row + 1) * p.height / rows - y);
}

TEST_F(e2e_access, extents_follow_the_picture_in_every_display_state) {
    ASSERT_TRUE(desk.enable_accessibility()) << desk.probe_log;
    vorlix_run run(desk.desk);
    ASSERT_TRUE(start_vorlix(run));
    struct state {
        const char* name;
        picture_mode mode;
    };
    // From full screen, stretched and sharp: Alt+Enter through the other four states.
    const state cycle[] = {{"full screen stretched", picture_mode::stretched},
                           {"stretched, smooth", picture_mode::stretched},
                           {"aspect kept", picture_mode::aspect},
                           {"aspect kept, smooth", picture_mode::aspect},
                           {"window", picture_mode::windowed}};
    bool first          = true;
    for (const state& s : cycle) {
        if (!first) run.key("alt+Return");
        first = false;
        // The window takes its new place first; then the extents must follow it.
        std::vector<std::string> extents;
        std::string expected_terminal, expected_frame;
        x_geometry window;
        const bool followed = x_session::wait_until(
            [&] {
                window                  = desk.x.geometry(run.window);
                const frame_placement p = placement_for(s.mode, window.width, window.height);
                expected_frame = std::to_string(window.x) + " " + std::to_string(window.y) + " " +
                                 std::to_string(window.width) + " " + std::to_string(window.height);
                expected_terminal = std::to_string(window.x + p.left) + " " +
                                    std::to_string(window.y + p.top) + " " +
                                    std::to_string(p.width) + " " + std::to_string(p.height);
                extents = probe("extents", run, {"0", std::to_string(prompt_caret), "2023"});
                return answer(extents, "terminal screen") == expected_terminal &&
                       answer(extents, "frame screen") == expected_frame;
            },
            patience_ms, 100);
        ASSERT_TRUE(followed) << s.name << ": terminal " << answer(extents, "terminal screen")
                              << " (expected " << expected_terminal << "), frame "
                              << answer(extents, "frame screen") << " (expected " << expected_frame
                              << ")";
        const frame_placement p = placement_for(s.mode, window.width, window.height);
        const x_geometry in_window{0, 0, window.width, window.height, true};
        EXPECT_EQ(answer(extents, "terminal window"),
                  std::to_string(p.left) + " " + std::to_string(p.top) + " " +
                      std::to_string(p.width) + " " + std::to_string(p.height))
            << s.name;
        struct cell_case {
            int offset, column, row;
        };
        for (const cell_case& c :
             {cell_case{0, 0, 0}, cell_case{prompt_caret, 9, 7}, cell_case{2023, 79, 24}}) {
            const std::string offset = std::to_string(c.offset);
            EXPECT_EQ(answer(extents, "char " + offset + " screen"),
                      cell_box(window, p, c.column, c.row))
                << s.name << ", offset " << offset;
            EXPECT_EQ(answer(extents, "char " + offset + " window"),
                      cell_box(in_window, p, c.column, c.row))
                << s.name << ", offset " << offset;
            EXPECT_EQ(answer(extents, "at " + offset + " screen"), offset) << s.name;
            EXPECT_EQ(answer(extents, "at " + offset + " window"), offset) << s.name;
        }
    }
}

// The German layout, where each umlaut has its own key.
::testing::AssertionResult german_layout(x_session& x) {
    const pid_t layout = x.start_program({"setxkbmap", "de"});
    int code           = -1;
    if (!x.wait_exit(layout, patience_ms, &code)) return ::testing::AssertionFailure() << "hangs";
    if (code != 0) return ::testing::AssertionFailure() << x.output(layout);
    return ::testing::AssertionSuccess();
}

TEST_F(e2e_access, typing_brings_a_deletion_an_insertion_and_a_caret_move_per_key) {
    ASSERT_TRUE(german_layout(desk.x));
    ASSERT_TRUE(desk.enable_accessibility()) << desk.probe_log;
    vorlix_run run(desk.desk);
    ASSERT_TRUE(start_vorlix(run));
    ASSERT_TRUE(desk.x.wait_for_focus(run.window, patience_ms));
    const pid_t events = desk.start_probe({"events", std::to_string(run.pid), "120"});
    ASSERT_GT(events, 0) << desk.probe_log;

    const char* keysyms[] = {"adiaeresis", "Odiaeresis", "udiaeresis", "ssharp"};
    const char* shown[]   = {"ä", "Ö", "ü", "ß"};
    for (int i = 0; i < 4; i++) {
        ASSERT_TRUE(desk.x.type_keysym(keysyms[i]));
        // The blank at the caret goes, the character comes, the caret moves on.
        const std::string at                  = std::to_string(prompt_caret + i);
        const std::vector<std::string> wanted = {"delete " + at + " 1 \" \"",
                                                 "insert " + at + " 1 \"" + shown[i] + "\"",
                                                 "caret " + std::to_string(prompt_caret + i + 1)};
        std::vector<std::string> heard;
        const bool all = x_session::wait_until(
            [&] {
                heard        = desk.probe_lines(events);
                size_t found = 0;
                for (const std::string& line : heard)
                    if (found < wanted.size() && line == wanted[found]) ++found;
                return found == wanted.size();
            },
            patience_ms);
        std::string dump;
        for (const std::string& line : heard) dump += "  " + line + "\n";
        ASSERT_TRUE(all) << "after " << keysyms[i] << ", heard:\n" << dump;
    }
}

TEST_F(e2e_access, orca_started_first_speaks_the_window_the_prompt_the_echo_and_the_answer) {
    ASSERT_TRUE(desk.start_orca()) << desk.failure;
    vorlix_run run(desk.desk);
    ASSERT_TRUE(start_vorlix(run));
    size_t at = 0;
    ASSERT_TRUE(desk.wait_for_speech({window_title, "oeffnen:"}, at)) << desk.speech_dump();
    type_and_hear(run, "Explorer", at);
    run.key("Return");
    EXPECT_TRUE(desk.wait_for_speech(
        {"Willkommen beim explorer", "Dokumente: 0", "Press any key to continue"}, at))
        << desk.speech_dump();
    ASSERT_TRUE(run.key_and_time_exit("space")) << run.failure;
    EXPECT_EQ(run.exit_code, 0);
}

TEST_F(e2e_access, orca_started_after_vorlix_finds_it_and_speaks_it) {
    vorlix_run run(desk.desk);
    ASSERT_TRUE(start_vorlix(run));
    // The accessibility thread watches the bus; the module waits to be needed.
    EXPECT_TRUE(has_thread(run.pid, "vorlix-access"));
    EXPECT_FALSE(loads_the_toolkit(run.pid));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(desk.start_orca()) << desk.failure;
    size_t at = 0;
    ASSERT_TRUE(desk.wait_for_speech({window_title, "oeffnen:"}, at)) << desk.speech_dump();
    // The calculator: each prompt is spoken after the Return that brings it, then the sum.
    const std::pair<std::string, std::string> steps[] = {
        {"Taschenrechner", "Rechenart("}, {"plus", "erste Zahl:"}, {"2", "zweite Zahl:"}};
    for (const auto& [typed, prompt] : steps) {
        type_and_hear(run, typed, at);
        run.key("Return");
        ASSERT_TRUE(desk.wait_for_speech({prompt}, at)) << desk.speech_dump();
    }
    type_and_hear(run, "3", at);
    run.key("Return");
    EXPECT_TRUE(desk.wait_for_speech({"5", "Press any key to continue"}, at)) << desk.speech_dump();
    EXPECT_TRUE(loads_the_toolkit(run.pid));
}

// The error box, with Orca started before the program, or after the box has opened.
class e2e_access_box : public e2e_access, public ::testing::WithParamInterface<bool> {};

TEST_P(e2e_access_box, orca_speaks_the_error_box_and_return_still_answers_it) {
    const bool orca_first = GetParam();
    if (orca_first) {
        ASSERT_TRUE(desk.start_orca()) << desk.failure;
    }
    vorlix_run run(desk.desk);
    run.environment = desk.environment();
    // Started in a deleted working directory, the program shows error 7 at its first statement.
    ASSERT_TRUE(run.launch(true)) << run.failure;
    const unsigned long box = find_window_titled(desk.x, "Unhandled Error #7", patience_ms);
    ASSERT_NE(box, 0u) << desk.x.output(run.pid);
    if (!orca_first) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ASSERT_TRUE(desk.start_orca()) << desk.failure;
    }
    size_t at = 0;
    EXPECT_TRUE(desk.wait_for_speech({"Unhandled Error #7 - vorlix", "Line: 2 (in main module)",
                                      "Out of memory", "Continue?", "Yes push button"},
                                     at))
        << desk.speech_dump();
    ASSERT_TRUE(desk.x.wait_for_focus(box, patience_ms));
    // To whichever window has the focus, the box: run.key would give it to the program's.
    desk.x.key("Return");
    ASSERT_TRUE(x_session::wait_until([&] { return !desk.x.window_exists(box); }, patience_ms));
    // Yes: the program goes on, and its window, which had no title before, has the focus
    // again and is spoken with the title it takes now.
    EXPECT_TRUE(desk.wait_for_speech({window_title}, at)) << desk.speech_dump();
    const std::vector<std::string> menu = probe("wait-text", run, {"oeffnen:", "30"});
    ASSERT_FALSE(menu.empty()) << desk.probe_log;
    EXPECT_EQ(menu.back(), "found") << desk.probe_log;
}

INSTANTIATE_TEST_SUITE_P(, e2e_access_box, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "orca_first" : "orca_after_the_box";
                         });

TEST_F(e2e_access, without_a_screen_reader_no_accessibility_bus_is_started) {
    reader_desk bare;
    ASSERT_TRUE(bare.start(false)) << bare.failure;
    vorlix_run run(bare.desk);
    run.environment = bare.environment();
    ASSERT_TRUE(run.start()) << run.failure;
    run.type("Explorer\n");
    ASSERT_TRUE(run.wait_for_row(1, "Willkommen beim explorer")) << run.last.dump();
    const std::vector<std::string> owner = bare.probe({"name-owned", "org.a11y.Bus"});
    ASSERT_FALSE(owner.empty()) << bare.probe_log;
    EXPECT_EQ(owner.back(), "not-owned org.a11y.Bus");
    EXPECT_FALSE(loads_the_toolkit(run.pid));

    // With the accessibility bus but nobody switching it on: no module either.
    vorlix_run on_this_desk(desk.desk);
    ASSERT_TRUE(start_vorlix(on_this_desk));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(loads_the_toolkit(on_this_desk.pid));
    for (const std::string& app : desk.probe({"apps"})) {
        EXPECT_EQ(app.find(std::to_string(on_this_desk.pid)), std::string::npos) << app;
    }

    // No session bus at all: not even the thread that would watch one.
    vorlix_run no_bus(desk.desk);
    no_bus.environment = {"DBUS_SESSION_BUS_ADDRESS="};
    ASSERT_TRUE(no_bus.start()) << no_bus.failure;
    EXPECT_FALSE(has_thread(no_bus.pid, "vorlix-access"));
    EXPECT_FALSE(loads_the_toolkit(no_bus.pid));
}

} // namespace
} // namespace vorlix
