// Copy and paste as a person does it: the real build/vorlix under Xvfb with openbox, the mouse
// moved and clicked through XTest, and the X selections set and read by xclip, as another
// program on the desktop would.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/vorlix_e2e.h"
#include "x11/selection_rules.h"

using namespace vorlix;

namespace {

void button(x_session& x, unsigned int which, bool down) {
    XTestFakeButtonEvent(x.display, which, down ? True : False, CurrentTime);
    XSync(x.display, False);
}

// Left button pressed at one point and released at another, moving in between.
void drag(vorlix_run& run, screen_point from, screen_point to) {
    run.x.move_pointer(from.x, from.y);
    button(run.x, 1, true);
    run.x.move_pointer((from.x + to.x) / 2, (from.y + to.y) / 2);
    run.x.move_pointer(to.x, to.y);
    button(run.x, 1, false);
}

// The cells of a row (0-based) drawn inverse: '#' where the top-left pixel of the cell, blank in
// letters, digits and punctuation, shows the light grey of inverse paper, '.' elsewhere.
std::string inverse_cells(vorlix_run& run, const x_image& shot, int row) {
    const x_geometry g = run.x.geometry(run.window);
    std::string mask;
    for (int column = 0; column < 80; column++) {
        const screen_point p = run.at_frame_pixel(column * 8, row * 16);
        mask += (shot.at(p.x - g.x, p.y - g.y) & 0xFFFFFF) == 0xAAAAAA ? '#' : '.';
    }
    return mask;
}
// The mask of a row with the cells first to last (0-based) inverse.
std::string mask_of(int first, int last) {
    std::string mask(80, '.');
    for (int c = first; c <= last; c++) mask[c] = '#';
    return mask;
}
const std::string no_cells(80, '.');
// Whether a row's mask is the wanted one, where '?' takes either: the cells whose glyph may
// light the sampled pixel itself (the shades).
bool shows_mask(const std::string& seen, const std::string& wanted) {
    if (seen.size() != wanted.size()) return false;
    for (size_t c = 0; c < seen.size(); c++)
        if (wanted[c] != '?' && wanted[c] != seen[c]) return false;
    return true;
}
// Waits until the row shows the mask; says what it showed last when it does not.
::testing::AssertionResult wait_for_inverse(vorlix_run& run, int row, const std::string& mask) {
    std::string seen;
    if (x_session::wait_until(
            [&] { return shows_mask(seen = inverse_cells(run, run.capture(), row), mask); },
            patience_ms, 50)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "row " << row << " shows inverse\n"
                                         << seen << "\nwanted\n"
                                         << mask;
}

// What xclip reads from a selection ("primary" or "clipboard") for a target (its default,
// UTF8_STRING, when empty).
std::string read_selection(x_session& x, const std::string& which, const std::string& target = "") {
    std::vector<std::string> argv{"xclip", "-o", "-selection", which};
    if (!target.empty()) argv.insert(argv.end(), {"-t", target});
    const pid_t pid = x.start_program(argv);
    int code        = -1;
    if (pid < 0 || !x.wait_exit(pid, patience_ms, &code)) return "(xclip did not end)";
    return code == 0 ? x.output(pid) : "(xclip failed: " + x.output(pid) + ")";
}

// The selection read until it holds the text (the copy is the selection thread's, which may
// still be taking the selection when the release is drawn).
bool wait_for_selection(x_session& x, const std::string& which, const std::string& text,
                        std::string& seen) {
    return x_session::wait_until([&] { return (seen = read_selection(x, which)) == text; },
                                 patience_ms, 100);
}

// Sets a selection as another program does: xclip owns it from then on, in the background.
bool set_selection(x_session& x, const std::string& which, const std::string& text) {
    char path[]  = "/tmp/vorlix_e2e_selection_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return false;
    close(fd);
    std::ofstream(path, std::ios::binary) << text;
    const Atom atom = XInternAtom(x.display, which == "primary" ? "PRIMARY" : "CLIPBOARD", False);
    const Window before = XGetSelectionOwner(x.display, atom);
    const pid_t pid     = x.start_program({"xclip", "-i", "-selection", which, path});
    const bool ended    = pid > 0 && x.wait_exit(pid, patience_ms);
    const bool owned    = ended && x_session::wait_until(
                                    [&] {
                                        const Window now = XGetSelectionOwner(x.display, atom);
                                        return now != None && now != before;
                                    },
                                    patience_ms);
    unlink(path);
    return owned;
}

bool paste(vorlix_run& run, const std::string& which, const std::string& text) {
    if (!set_selection(run.x, which, text)) return false;
    run.click(run.at_cell(40, 20), 2);
    return true;
}

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The program at the Schreiber's prompt, which takes a line of any length.
struct e2e_selection_at_the_writer : ::testing::Test {
    vorlix_desk desk;
    vorlix_run run{desk};
    void SetUp() override {
        ASSERT_TRUE(desk.start()) << desk.failure;
        ASSERT_TRUE(run.start()) << run.failure;
        run.type("Schreiber\n");
        ASSERT_TRUE(run.wait_for_screen({{1, "schreiben: "}})) << run.last.dump();
    }
};

// Starts the program on a desk of its own and copies "Willkommen", the first word of its screen.
void start_and_copy_the_greeting(vorlix_desk& desk, vorlix_run& run) {
    ASSERT_TRUE(desk.start()) << desk.failure;
    ASSERT_TRUE(run.start()) << run.failure;
    drag(run, run.at_cell(0, 0), run.at_cell(9, 0));
    std::string seen;
    ASSERT_TRUE(wait_for_selection(desk.x, "primary", "Willkommen", seen)) << seen;
}

// Groups of four digits and a space, numbered on from first (modulo 10000), up to at least size
// characters: a key lost or doubled anywhere shifts everything after it.
std::string numbered_groups(int first, size_t size) {
    std::string text;
    for (int i = first; text.size() < size; i++) {
        char group[8];
        std::snprintf(group, sizeof group, "%04d ", i % 10000);
        text += group;
    }
    return text;
}

} // namespace

TEST(e2e_selection, copies_the_cells_under_the_pointer_into_both_selections) {
    vorlix_desk desk;
    ASSERT_TRUE(desk.start()) << desk.failure;
    vorlix_run run(desk);
    ASSERT_TRUE(run.start()) << run.failure; // full screen, stretched
    std::string seen;

    // A drag along the first row, drawn inverse and copied into both selections.
    drag(run, run.at_cell(0, 0), run.at_cell(25, 0));
    EXPECT_TRUE(wait_for_inverse(run, 0, mask_of(0, 25)));
    EXPECT_TRUE(wait_for_selection(desk.x, "primary", "Willkommen zu der warschei", seen)) << seen;
    EXPECT_TRUE(wait_for_selection(desk.x, "clipboard", "Willkommen zu der warschei", seen))
        << seen;
    EXPECT_EQ(read_selection(desk.x, "primary", "STRING"), "Willkommen zu der warschei");
    EXPECT_NE(read_selection(desk.x, "primary", "TARGETS").find("\nSTRING"), std::string::npos);

    // Over several rows: the stream from the press to the release, an empty row kept, trailing
    // blanks dropped.
    drag(run, run.at_cell(11, 0), run.at_cell(3, 3));
    EXPECT_TRUE(wait_for_selection(
        desk.x, "primary", "zu der warscheinlich besondersten Vorlix Version\n\nApps:\nExpl", seen))
        << seen;
    EXPECT_TRUE(wait_for_inverse(run, 2, mask_of(0, 79)));

    run.click(run.at_cell(5, 6), 1, 2); // a word
    EXPECT_TRUE(wait_for_selection(desk.x, "primary", "Taschenrechner", seen)) << seen;
    EXPECT_TRUE(wait_for_inverse(run, 6, mask_of(0, 13)));
    run.click(run.at_cell(40, 2), 1, 3); // a row
    EXPECT_TRUE(wait_for_selection(desk.x, "clipboard", "Apps:", seen)) << seen;
    EXPECT_TRUE(wait_for_inverse(run, 2, mask_of(0, 79)));
    EXPECT_TRUE(wait_for_inverse(run, 6, no_cells)) << "the word is no longer selected";

    // A plain click clears the picture of the selection; the text stays copied.
    run.click(run.at_cell(40, 12));
    EXPECT_TRUE(wait_for_inverse(run, 2, no_cells));
    EXPECT_EQ(read_selection(desk.x, "primary"), "Apps:");

    // Umlauts and box drawing pasted into the prompt, then copied back: the same characters.
    // The prompt's row selected before the paste changes under it and so is cleared. Its
    // blank end is clicked, so no word is offered on the way, and the paste waits until the
    // program owns the row: xclip must take PRIMARY after it.
    run.click(run.at_cell(40, 7), 1, 3);
    EXPECT_TRUE(wait_for_inverse(run, 7, mask_of(0, 79)));
    EXPECT_TRUE(wait_for_selection(desk.x, "primary", "oeffnen:", seen)) << seen;
    const std::string round_trip = "\u00E4\u00F6\u00FC\u00DF \u2500\u2502\u250C\u2510\u2514\u2518 "
                                   "\u00C4\u00D6\u00DC \u2591\u2593 \u263A\u2665\u2302";
    ASSERT_TRUE(paste(run, "primary", round_trip));
    // The pasted shades light the top-left pixel that tells inverse paper; the prompt and the
    // row's end are blank there.
    std::string cleared = no_cells;
    cleared.replace(9, 22, 22, '?');
    EXPECT_TRUE(wait_for_inverse(run, 7, cleared)) << "a change of its cells clears it";
    EXPECT_TRUE(run.wait_for_row(8, "oeffnen: \x84\x94\x81\xE1 \xC4\xB3\xDA\xBF\xC0\xD9 "
                                    "\x8E\x99\x9A \xB0\xB2 \x01\x03\x7F"))
        << run.last.dump();
    drag(run, run.at_cell(9, 7), run.at_cell(40, 7));
    EXPECT_TRUE(wait_for_selection(desk.x, "clipboard", round_trip, seen)) << seen;
    EXPECT_EQ(read_selection(desk.x, "primary"), round_trip);
    EXPECT_EQ(read_selection(desk.x, "primary", "TARGETS").find("\nSTRING"), std::string::npos)
        << "Latin-1 does not hold box drawing";

    // Full screen keeping the aspect ratio: bars above and below, and still the cells under
    // the pointer. A press on the bar above takes the row next to it.
    run.key("alt+Return");
    run.key("alt+Return");
    run.mode = picture_mode::aspect;
    ASSERT_TRUE(
        x_session::wait_until([&] { return ink_bounds(run.capture()).top >= 112; }, patience_ms))
        << "no bars";
    drag(run, run.at_cell(2, 3), run.at_cell(4, 4));
    EXPECT_TRUE(wait_for_selection(desk.x, "primary", "plorer\nBrows", seen)) << seen;
    EXPECT_TRUE(wait_for_inverse(run, 3, mask_of(2, 79)));
    EXPECT_TRUE(wait_for_inverse(run, 4, mask_of(0, 4)));
    const screen_point above = run.at_cell(5, 0);
    drag(run, {above.x, 50}, run.at_cell(9, 0));
    EXPECT_TRUE(wait_for_selection(desk.x, "primary", "ommen", seen)) << seen;
    EXPECT_TRUE(wait_for_inverse(run, 0, mask_of(5, 9)));

    ASSERT_TRUE(run.time_exit([&] { desk.x.close_window(run.window); }, exit_bound_ms));
    EXPECT_EQ(run.exit_code, 0);
}

TEST(e2e_selection, pastes_into_string_and_number_prompts_as_typed) {
    vorlix_desk desk;
    ASSERT_TRUE(desk.start()) << desk.failure;
    vorlix_run run(desk);
    ASSERT_TRUE(run.start()) << run.failure;

    // Nobody owns PRIMARY yet: the middle button pastes CLIPBOARD.
    ASSERT_TRUE(paste(run, "clipboard", "Taschenrechner\n"));
    ASSERT_TRUE(run.wait_for_screen({{1, "Rechenart(mal,geteilt,minus,plus): "}}))
        << run.last.dump();
    // PRIMARY first when it has an owner (the other would choose minus: 9999 - -12).
    ASSERT_TRUE(set_selection(desk.x, "clipboard", "minus\n"));
    ASSERT_TRUE(paste(run, "primary", "plus\n"));
    ASSERT_TRUE(run.wait_for_screen({{1, "erste Zahl: "}})) << run.last.dump();
    // Refused keys stay refused: letters, a digit past 32767, a comma with one target.
    ASSERT_TRUE(paste(run, "primary", "9x99990\n"));
    ASSERT_TRUE(run.wait_for_screen({{1, "erste Zahl: 9999"}, {2, "zweite Zahl: "}}))
        << run.last.dump();
    ASSERT_TRUE(paste(run, "primary", "-1,2\r\n"));
    ASSERT_TRUE(run.wait_for_screen({{1, "erste Zahl: 9999"},
                                     {2, "zweite Zahl: -12"},
                                     {3, " 9987"},
                                     {25, "Press any key to continue"}}))
        << run.last.dump();

    ASSERT_TRUE(run.key_and_time_exit("space"));
    EXPECT_EQ(run.exit_code, 0);
}

TEST(e2e_selection, a_paste_ends_pause_and_shows_and_a_key_after_it_is_typed) {
    vorlix_desk desk;
    ASSERT_TRUE(desk.start()) << desk.failure;
    vorlix_run run(desk);
    ASSERT_TRUE(run.start()) << run.failure;
    run.key("Pause");
    // The click is the user's input, as a key would be: Pause ends there, and every pasted key
    // goes in and shows.
    ASSERT_TRUE(paste(run, "primary", "ab"));
    ASSERT_TRUE(run.wait_for_screen(start_screen_rows("ab"))) << run.last.dump();
    run.type("c");
    ASSERT_TRUE(run.wait_for_screen(start_screen_rows("abc"))) << run.last.dump();
    ASSERT_TRUE(run.time_exit([&] { desk.x.close_window(run.window); }, exit_bound_ms));
    EXPECT_EQ(run.exit_code, 0);
}

TEST_F(e2e_selection_at_the_writer, a_paste_far_longer_than_the_key_buffer_arrives_whole) {
    // 1800 characters, 120 times the buffer, on a screen that does not scroll.
    const std::string text   = numbered_groups(1, 1800);
    const std::string stream = "schreiben: " + text;
    std::vector<std::pair<int, std::string>> rows;
    for (size_t at = 0; at < stream.size(); at += 80) {
        rows.emplace_back(static_cast<int>(at / 80) + 1, stream.substr(at, 80));
    }
    const int64_t start = now_ms();
    ASSERT_TRUE(paste(run, "primary", text));
    ASSERT_TRUE(run.wait_for_screen(rows)) << run.last.dump();
    std::printf("[paste] %zu characters arrived %lld ms after the middle click\n", text.size(),
                static_cast<long long>(now_ms() - start));

    run.type("\n");
    ASSERT_TRUE(run.wait_for_row(25, "Press any key to continue")) << run.last.dump();
    ASSERT_TRUE(run.key_and_time_exit("space"));
    EXPECT_EQ(run.exit_code, 0);
}

// Six-digit numbers from 100000 on, each with a space, up to size characters: no stretch of
// the text stands twice in it.
std::string numbered_words(size_t size) {
    std::string text;
    for (int i = 100000; text.size() < size; i++) text += std::to_string(i) + " ";
    return text.substr(0, size);
}

// The row whose text ends with the end of what was typed, when the rows below it are blank;
// 0 when no row does.
int row_ending_with(const screen_text& s, const std::string& end) {
    for (int r = 24; r >= 1; r--) {
        if (s.row(r).empty()) continue;
        return s.row(r).ends_with(end) ? r : 0;
    }
    return 0;
}

// Past a megabyte xclip hands the text over in parts (an incremental transfer): the paste keeps
// its first 64 KiB and drops the rest.
TEST_F(e2e_selection_at_the_writer, a_paste_in_parts_keeps_its_first_64_kib) {
    const std::string text     = numbered_words(size_t{3} << 19);
    const std::string kept_end = text.substr(paste_bound_bytes - 20, 20);
    ASSERT_TRUE(paste(run, "primary", text));
    // Each key of a line this long copies the whole line (it is checked and stored anew), which
    // takes the sanitizer builds far longer than a paste's usual patience.
    constexpr int hang_ms = 8 * patience_ms;
    ASSERT_TRUE(run.wait_for([&](const screen_text& s) { return row_ending_with(s, kept_end) > 0; },
                             hang_ms))
        << run.last.dump();
    // Nothing comes after the bound: Enter ends the line there.
    run.type("\n");
    ASSERT_TRUE(run.wait_for_row(25, "Press any key to continue")) << run.last.dump();
    EXPECT_GT(row_ending_with(run.last, kept_end), 0) << run.last.dump();
    ASSERT_TRUE(run.key_and_time_exit("space"));
    EXPECT_EQ(run.exit_code, 0);
}

// (While the paste is typed, the feed's own test shows the same.)
TEST_F(e2e_selection_at_the_writer, a_key_pressed_while_a_paste_is_fetched_ends_it_and_is_typed) {
    // 10 parts of 1 KiB, 200 ms apart.
    const pid_t owner =
        start_hostile_client(desk.x, {"own", "PRIMARY", "incr", "10240", "0.2"}, "owned");
    ASSERT_GT(owner, 0);
    run.click(run.at_cell(40, 20), 2);
    ASSERT_TRUE(x_session::wait_until(
        [&] { return desk.x.output(owner).find("answered") != std::string::npos; }, patience_ms));
    // Enter ends the line, and the program waits at its end prompt for a key: a pasted key would
    // end it.
    run.key("Return");
    ASSERT_TRUE(run.wait_for_screen({{1, "schreiben:"}, {25, "Press any key to continue"}}))
        << run.last.dump();
    std::string told;
    ASSERT_TRUE(x_session::wait_until(
        [&] {
            told = desk.x.output(owner);
            return told.find("requestor gone") != std::string::npos ||
                   told.find("sent") != std::string::npos;
        },
        patience_ms));
    EXPECT_NE(told.find("requestor gone"), std::string::npos) << told;
    ASSERT_TRUE(run.wait_until_settled()) << run.last.dump();
    EXPECT_EQ(run.last.row(1), "schreiben:");
    ASSERT_TRUE(run.key_and_time_exit("space"));
    EXPECT_EQ(run.exit_code, 0);
}

TEST_F(e2e_selection_at_the_writer, clicks_replace_a_paste_whose_owner_keeps_silent_or_trickles) {
    // Four clicks while the owner never answers, then another owner and one click: one paste.
    const pid_t silent = start_hostile_client(desk.x, {"own", "PRIMARY", "silent"}, "owned");
    ASSERT_GT(silent, 0);
    for (int i = 0; i < 4; i++) run.click(run.at_cell(40, 20), 2);
    ASSERT_TRUE(paste(run, "primary", "NEU"));
    ASSERT_TRUE(run.wait_for_screen({{1, "schreiben: NEU"}})) << run.last.dump();

    // An owner that sends one byte a second for ever: the next click takes its place.
    const pid_t trickle = start_hostile_client(desk.x, {"own", "PRIMARY", "trickle"}, "owned");
    ASSERT_GT(trickle, 0);
    run.click(run.at_cell(40, 20), 2);
    ASSERT_TRUE(x_session::wait_until(
        [&] { return desk.x.output(trickle).find("answered") != std::string::npos; }, patience_ms));
    ASSERT_TRUE(paste(run, "primary", "ZWEI"));
    ASSERT_TRUE(run.wait_for_screen({{1, "schreiben: NEUZWEI"}})) << run.last.dump();

    // Only text: an owner answering with a picture types nothing, whichever text it is asked for.
    const pid_t picture =
        start_hostile_client(desk.x, {"own", "PRIMARY", "type", "image/png"}, "owned");
    ASSERT_GT(picture, 0);
    run.click(run.at_cell(40, 20), 2);
    ASSERT_TRUE(x_session::wait_until(
        [&] { return desk.x.output(picture).find("answered STRING") != std::string::npos; },
        patience_ms))
        << "after UTF8_STRING as a picture the program asks for STRING";
    ASSERT_TRUE(paste(run, "primary", "!"));
    ASSERT_TRUE(run.wait_for_screen({{1, "schreiben: NEUZWEI!"}})) << run.last.dump();
    ASSERT_TRUE(desk.x.running(run.pid));
}

TEST(e2e_selection, answers_multiple_and_lists_it_in_targets) {
    vorlix_desk desk;
    vorlix_run run(desk);
    ASSERT_NO_FATAL_FAILURE(start_and_copy_the_greeting(desk, run));
    const pid_t asker = start_hostile_client(
        desk.x, {"convert", "PRIMARY", "UTF8_STRING", "TARGETS", "image/png", "STRING", "MULTIPLE"},
        "MULTIPLE None");
    ASSERT_GT(asker, 0);
    EXPECT_EQ(desk.x.output(asker),
              "UTF8_STRING UTF8_STRING Willkommen\n"
              "TARGETS ATOM TARGETS,TIMESTAMP,MULTIPLE,UTF8_STRING,TEXT,STRING\n"
              "image/png None\n"
              "STRING STRING Willkommen\n"
              "MULTIPLE None\n");
}

TEST(e2e_selection, requestors_gone_before_their_answer_are_no_fault_while_the_window_resizes) {
    vorlix_desk desk;
    ASSERT_TRUE(desk.start()) << desk.failure;
    vorlix_run run(desk);
    ASSERT_TRUE(run.start()) << run.failure;
    for (int i = 0; i < 4; i++) run.key("alt+Return"); // back to the window
    run.mode = picture_mode::windowed;
    ASSERT_TRUE(x_session::wait_until([&] { return run.x.geometry(run.window).width == 640; },
                                      patience_ms));
    // The GL driver sets an error handler of its own for a moment at each new size: the first
    // copy, which starts the selection thread, comes while the window's size keeps changing.
    const pid_t resizer =
        start_hostile_client(desk.x, {"resize", std::to_string(run.window)}, "resizing");
    ASSERT_GT(resizer, 0);
    drag(run, run.at_cell(0, 0), run.at_cell(7, 0));
    std::string copied;
    ASSERT_TRUE(x_session::wait_until(
        [&] { return (copied = read_selection(desk.x, "primary")).rfind("Willkom", 0) == 0; },
        patience_ms, 100))
        << copied;
    const pid_t vanishing = start_hostile_client(desk.x, {"vanish", "PRIMARY", "50"}, "asked 50");
    EXPECT_GT(vanishing, 0);
    desk.x.kill_program(resizer);
    EXPECT_EQ(read_selection(desk.x, "primary"), copied) << desk.x.output(run.pid);
    ASSERT_TRUE(desk.x.running(run.pid)) << desk.x.output(run.pid);
    ASSERT_TRUE(run.time_exit([&] { desk.x.close_window(run.window); }, exit_bound_ms));
    EXPECT_EQ(run.exit_code, 0);
}

TEST(e2e_selection, a_clear_meant_for_an_earlier_ownership_leaves_the_copy_answered) {
    vorlix_desk desk;
    vorlix_run run(desk);
    ASSERT_NO_FATAL_FAILURE(start_and_copy_the_greeting(desk, run));
    // The clears another client's take would bring, stamped before the program took PRIMARY
    // (as the server sends one for an ownership the program has since taken again), at that
    // millisecond and after it, while the program still holds it.
    const pid_t clearer = start_hostile_client(desk.x, {"clear", "PRIMARY"}, "cleared");
    ASSERT_GT(clearer, 0) << desk.x.output(clearer);
    EXPECT_EQ(read_selection(desk.x, "primary"), "Willkommen");
    EXPECT_EQ(read_selection(desk.x, "clipboard"), "Willkommen");
    // A real take still ends the ownership.
    ASSERT_TRUE(set_selection(desk.x, "primary", "xclip"));
    EXPECT_EQ(read_selection(desk.x, "primary"), "xclip");
    EXPECT_EQ(read_selection(desk.x, "clipboard"), "Willkommen");
}

// At a normal end the program hands CLIPBOARD to the desktop's clipboard manager (the tests'
// own, which owns CLIPBOARD_MANAGER): one that answers keeps the copy for the programs after
// it, one that never answers delays the end by at most a second, and with none the copy goes
// with the program. Each end's time is printed: how long it takes is a benchmark figure.
TEST(e2e_selection, a_clipboard_manager_keeps_the_copy_after_every_normal_end) {
    struct way {
        const char* name;
        const char* manager; // the manager's mode, "" for none
        bool at_end_prompt;  // else it ends in line input
        std::function<bool(vorlix_run&)> take;
    };
    const auto by = [](std::function<void(vorlix_run&)> action) {
        return [action](vorlix_run& r) { return r.time_exit([&] { action(r); }); };
    };
    const auto ctrl_break = by([](vorlix_run& r) { r.key("ctrl+Pause"); });
    const way ways[]      = {
             {"no manager, Ctrl+Break", "", false, ctrl_break},
             {"an answering manager, Ctrl+Break", "save", false, ctrl_break},
             {"a silent manager, Ctrl+Break", "silent", false, ctrl_break},
             {"an answering manager, a key at the end prompt", "save", true,
              [](vorlix_run& r) { return r.key_and_time_exit("space"); }},
             {"an answering manager, closing the window", "save", false,
              by([](vorlix_run& r) { r.x.close_window(r.window); })},
    };
    const std::string listed = "UTF8_STRING,TEXT,STRING";
    vorlix_desk desk;
    ASSERT_TRUE(desk.start()) << desk.failure;
    for (const way& w : ways) {
        SCOPED_TRACE(w.name);
        const std::string mode = w.manager;
        vorlix_run run(desk);
        ASSERT_NO_FATAL_FAILURE(start_and_copy_the_greeting(desk, run));
        pid_t manager = -1;
        if (!mode.empty()) {
            manager = start_hostile_client(desk.x, {"manager", mode}, "managing");
            ASSERT_GT(manager, 0);
        }
        if (w.at_end_prompt) {
            run.type("Explorer\n");
            ASSERT_TRUE(run.wait_for_row(25, "Press any key to continue")) << run.last.dump();
        }
        ASSERT_TRUE(w.take(run)) << "still running";
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_LT(run.exit_ms, exit_bound_ms);
        std::printf("[hand-over] %s: exit code %d after %d ms\n", w.name, run.exit_code,
                    run.exit_ms);

        const std::string told = manager > 0 ? desk.x.output(manager) : "";
        if (mode == "save") {
            EXPECT_EQ(told, "managing\nasked " + listed + "\nsaved " + listed + "\n");
            EXPECT_EQ(read_selection(desk.x, "clipboard"), "Willkommen");
            EXPECT_EQ(read_selection(desk.x, "clipboard", "STRING"), "Willkommen");
        } else if (mode == "silent") {
            EXPECT_EQ(told, "managing\nasked " + listed + "\n");
        } else {
            EXPECT_EQ(read_selection(desk.x, "clipboard").rfind("(xclip failed", 0), 0u)
                << "nobody keeps the copy";
        }
        if (manager > 0) desk.x.kill_program(manager);
    }
}
