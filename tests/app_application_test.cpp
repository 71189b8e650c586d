// The Vorlix application on the real start-up, without a window: keys go into the typed-key
// buffer, the screen is read from the page once the program thread has parked. Each case runs
// in a child process (the start-up runs once per process) and prints what it saw to stderr.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "app/application.h"
#include "core/emulated_memory.h"
#include "core/shared_flags.h"
#include "input/key_buffers.h"
#include "platform/message_box.h"
#include "platform/platform.h"
#include "process/process_entry.h"
#include "screen/page_table.h"
#include "support/app_cases.h"
#include "support/screen_dump.h"

using namespace vorlix;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

namespace {

// Writable arrays, since the argument list has type char** and a string literal could not be put
// in it. The null after the one argument ends the list as main's does.
char program_path[]  = "/opt/vorlix/vorlix";
char* program_args[] = {program_path, nullptr};

// Looks once a millisecond and gives up with false after the given seconds, so a hanging start-up
// cannot hang the test. The condition is a plain function pointer, which a lambda with captures
// does not convert to.
bool wait_until(bool (*done)(), int seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        platform_sleep_ms(1);
    }
    return true;
}

bool key_buffer_empty() {
    // The buffer is empty when its head and tail are equal. Both bytes lie in emulated memory and
    // are changed by the program thread too, hence the atomic access through atomic_ref instead of
    // plain reads.
    return std::atomic_ref<uint8_t>(emulated_memory[bios_key_head_address])
               .load(std::memory_order_acquire) ==
           std::atomic_ref<uint8_t>(emulated_memory[bios_key_tail_address])
               .load(std::memory_order_acquire);
}

bool program_parked() {
    // Tests the lowest bit alone; other bits set in threads_stopped do not count.
    return (threads_stopped.load() & 1) != 0;
}

void start_application() {
    // The process is prepared on the calling thread before the application's thread exists, so
    // application_main finds this done.
    prepare_process(1, program_args);
    platform_start_thread([] { application_main(); });
}

void type(const std::string& keys) {
    for (char c : keys) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The put returns false when it could not take the key, so it is tried again each
        // millisecond until the program has read some. Every character has its own 10 seconds,
        // which lets a text longer than the buffer through.
        while (!bios_key_buffer_put(static_cast<uint8_t>(c), 0) &&
               std::chrono::steady_clock::now() < deadline)
            platform_sleep_ms(1);
    }
}

// Returns once the program thread has echoed every key typed so far: it takes an Up key
// only after that, and line input throws the Up key away without touching the screen.
void settle() {
    // The character code is 0 because an Up key carries no character; 72 alone tells which key it
    // is.
    bios_key_buffer_put(0, 72);
    wait_until(key_buffer_empty);
}

// Presses a key every 150 ms until the program ends, then reports the screen and the cursor.
[[noreturn]] void answer_the_end_prompt_and_report() {
    // The typed text must be taken first, so that the blanks pressed below do not mix with it.
    wait_until(key_buffer_empty);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // One press would not do: a key that comes before the end prompt does not end the program, and
    // nothing here tells when the prompt appears.
    while (exit_requested.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        bios_key_buffer_put(' ', 57);
        platform_sleep_ms(150);
    }
    // Read only after the program thread has parked, so that the page is not changing while it is
    // dumped.
    wait_until(program_parked);
    // The double brackets match those of report(), which ties the expected text to the whole dump
    // even with other output around it on stderr.
    std::fprintf(stderr, "[[%s%s]]", screen_dump(image_state().write_image).c_str(),
                 cursor_dump(image_state().write_image).c_str());
    platform_exit_process(0);
}

std::string report(const std::vector<std::pair<int, std::string>>& rows, const char* cursor) {
    return "[[" + expected_screen(rows) + cursor + "]]";
}

// The prompt in row 25 is 25 characters long, so the cursor stands behind it in column 26.
constexpr const char* end_cursor = "cursor 25,26 wrap 0 view 25-25";
const std::pair<int, std::string> end_row{25, "Press any key to continue"};

} // namespace

TEST(application, start_screen_then_the_menu_prompt) {
    // In this style GoogleTest starts the test program anew for each child instead of only
    // forking, so a child does not inherit a process in which threads already run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first Enter ends the menu answer, the second the text that is asked for next.
    EXPECT_EXIT(
        {
            start_application();
            type("Schreiber\rmein Text\r");
            answer_the_end_prompt_and_report();
        },
        ExitedWithCode(0), HasSubstr(report({{1, "schreiben: mein Text"}, end_row}, end_cursor)));
    // The start screen itself, read while the program waits at the menu prompt.
    EXPECT_EXIT(
        {
            start_application();
            type("x");
            settle();
            std::fprintf(stderr, "[[%s%s]]", screen_dump(image_state().write_image).c_str(),
                         cursor_dump(image_state().write_image).c_str());
            platform_exit_process(0);
        },
        ExitedWithCode(0),
        HasSubstr(report(start_screen_rows("x"), "cursor 8,11 wrap 0 view 1-24")));
}

TEST(application, every_path_ends_at_the_end_prompt_with_its_answer) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const app_case& c : app_cases()) {
        std::string keys = c.typed;
        // The shared cases write line ends as newlines, while the Enter key arrives as a carriage
        // return.
        std::replace(keys.begin(), keys.end(), '\n', '\r');
        EXPECT_EXIT(
            {
                start_application();
                type(keys);
                answer_the_end_prompt_and_report();
            },
            ExitedWithCode(0), HasSubstr(report(c.screen, end_cursor)))
            << c.name;
    }
    // The browser's site list, seen while it waits for the site.
    const std::string sites =
        std::string("Websites: ") + browser_first_site + " " + browser_second_site;
    // The lone w stays unfinished on purpose: without Enter the program keeps waiting at the site
    // prompt, and settle() makes sure the w has been echoed before the dump.
    EXPECT_EXIT(
        {
            start_application();
            type("Browser\rw");
            settle();
            std::fprintf(stderr, "[[%s]]", screen_dump(image_state().write_image).c_str());
            platform_exit_process(0);
        },
        ExitedWithCode(0),
        HasSubstr("[[" +
                  expected_screen({{1, "Willkommen im Browser"}, {2, sites}, {3, "Website: w"}}) +
                  "]]"));
}

TEST(application, keys_typed_before_the_end_prompt_do_not_end_the_program) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An empty buffer shows that the typed-ahead abc was taken, and the 400 ms give the program
    // time to end by mistake. The expected text stops at the opening brackets of the report, so
    // the screen itself is not compared here.
    EXPECT_EXIT(
        {
            start_application();
            type("Explorer\rabc"); // typed ahead while the answer is printed
            wait_until(key_buffer_empty);
            platform_sleep_ms(400);
            std::fprintf(stderr, "[ended early: %d]", exit_requested.load());
            answer_the_end_prompt_and_report();
        },
        ExitedWithCode(0), HasSubstr("[ended early: 0][["));
}

TEST(application, deleted_working_directory_is_reported_after_line_2) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (box_answer answer : {box_answer::yes, box_answer::no}) {
        // The child makes a folder, enters it and removes it, which leaves it in a working
        // directory that no longer exists. If that fails it leaves with 3, which does not match
        // the expected 0. The hook has to be in place before the start, because the box comes up
        // during it.
        EXPECT_EXIT(
            {
                char folder[] = "/tmp/vorlix_gone_XXXXXX";
                if (mkdtemp(folder) == nullptr || chdir(folder) != 0 || rmdir(folder) != 0)
                    platform_exit_process(3);
                platform_set_message_box_hook([answer](const box_request& r) {
                    // Written to stderr ahead of the report, so the expected text checks the box
                    // and what followed it in one piece. The returned answer then stands for the
                    // user's click.
                    std::fprintf(stderr, "[box %s|%s]", r.title.c_str(), r.text.c_str());
                    return answer;
                });
                start_application();
                if (answer == box_answer::no) {
                    // After no, the program ends by itself with exit_requested at 1 and an empty
                    // screen, so no key is typed. After yes it goes on to the menu and counts 0
                    // documents.
                    wait_until(program_parked);
                    std::fprintf(stderr, "[exit %d][[%s]]", exit_requested.load(),
                                 screen_dump(image_state().write_image).c_str());
                    platform_exit_process(0);
                }
                type("Explorer\r");
                answer_the_end_prompt_and_report();
            },
            ExitedWithCode(0),
            HasSubstr("[box Unhandled Error #7 - vorlix|Line: 2 (in main module)\n"
                      "Out of memory\nContinue?]" +
                      (answer == box_answer::yes
                           ? report({{1, "Willkommen beim explorer"}, {2, "Dokumente: 0"}, end_row},
                                    end_cursor)
                           : "[exit 1][[" + expected_screen({}) + "]]")));
    }
}

TEST(application, chain_marker_is_the_tag_three_characters_and_tmp_at_the_very_end) {
    struct row {
        const char* command_line;
        bool marker;
    };
    // Text may stand before the marker but nothing after it: one blank behind .tmp is enough to
    // refuse it. Two characters in place of three, another ending or one wrong letter in the tag
    // fail as well.
    const row rows[] = {
        {"(unique-tag:=/@*$+-)chain123.tmp", true},
        {"a b (unique-tag:=/@*$+-)chainxyz.tmp", true},
        {"(unique-tag:=/@*$+-)chain12.tmp", false},
        {"(unique-tag:=/@*$+-)chain123.tmp ", false},
        {"(unique-tag:=/@*$+-)chain123.txt", false},
        {"(unique-tag:=/@*$+-)chaim123.tmp", false},
        {"", false},
    };
    for (const row& r : rows) {
        std::string text = r.command_line;
        string_desc s{};
        // The descriptor points into text without copying, so text must live until the check is
        // done; length gives its size, 0 for the empty case.
        s.text   = reinterpret_cast<uint8_t*>(text.data());
        s.length = static_cast<int32_t>(text.size());
        EXPECT_EQ(has_chain_marker(&s), r.marker) << r.command_line;
    }
}
