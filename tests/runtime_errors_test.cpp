// Error recording, the statement check and the error dialog, with boxes answered by script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/shared_flags.h"
#include "platform/message_box.h"
#include "platform/platform.h"

using namespace vorlix;

namespace {

// The expected box titles end in "vorlix", so the directory, blank included, has to be cut off
// before the name is shown.
char program_path[] = "/opt/some dir/vorlix";

// The flags are shared by the whole process and outlive a test, so the fixture resets them. It
// also answers the boxes in place of a user and keeps each request in shown for the test to
// compare.
struct errors_fixture : ::testing::Test {
    std::vector<box_request> shown;
    box_answer answer = box_answer::yes;

    void SetUp() override {
        // raise_error keeps a code that is already pending, so one left by an earlier test would
        // hide the code raised next.
        error_pending.store(0);
        event_pending.store(0);
        exit_requested.store(0);
        program_paused.store(0);
        stop_threads.store(0);
        // A park in an earlier test leaves bit 0 set, and wait_for_park would then return at once.
        threads_stopped.store(0);
        set_program_name(program_path);
        platform_set_message_box_hook([this](const box_request& r) {
            shown.push_back(r);
            // An OK box has one possible answer. For the others, answer is read when the box comes
            // up, so a test may change it after SetUp.
            return r.buttons == box_buttons::ok ? box_answer::ok : answer;
        });
    }
    // The hook holds a pointer to this fixture and has to be gone before the fixture is destroyed.
    void TearDown() override { platform_set_message_box_hook(nullptr); }
};

// Polls bit 0 of threads_stopped up to 1000 times, 2 ms apart, so for about two seconds. It gives
// no sign when the time runs out, so callers check the bit themselves.
void wait_for_park() {
    for (int i = 0; i < 1000 && (threads_stopped.load() & 1) == 0; ++i) platform_sleep_ms(2);
}

// Prints what a box showed to stderr, where the death-test matcher reads it.
box_answer print_box(const box_request& r) {
    // The last field is 1 for an OK box and 0 for any other, so "|1]" in an expected string pins
    // the buttons too.
    std::fprintf(stderr, "[%s|%s|%d]", r.title.c_str(), r.text.c_str(),
                 r.buttons == box_buttons::ok);
    return box_answer::ok;
}

} // namespace

TEST(error_names, known_and_unknown_codes) {
    struct row {
        int32_t code;
        const char* name;
    };
    // Code 11 has no name in this table, although raise_error shows "Division by zero" for it in a
    // box of its own.
    for (row r : {row{0, "No error"}, row{5, "Illegal function call"}, row{7, "Out of memory"},
                  row{76, "Path not found"}, row{258, "Invalid handle"}, row{301, "Invalid size"},
                  row{315, "_ASSERT failed (check console for description)"},
                  row{11, "Unprintable error"}, row{42, "Unprintable error"},
                  row{-1, "Unprintable error"}, row{316, "Unprintable error"}})
        EXPECT_STREQ(error_name(r.code), r.name) << "code " << r.code;
}

TEST_F(errors_fixture, first_error_wins_and_bad_codes_become_five) {
    // A stored 0 means that no error is pending, so raising 0 has to store another code, which is
    // 5.
    raise_error(error_code{0});
    EXPECT_EQ(error_pending.load(), 5);
    EXPECT_EQ(event_pending.load(), 1);
    raise_error(error_code{258});
    EXPECT_EQ(error_pending.load(), 5) << "a later error must not replace the pending one";

    // With the earlier 5 still pending, the last check would pass whatever became of -3.
    error_pending.store(0);
    raise_error(error_code{-3});
    EXPECT_EQ(error_pending.load(), 5);
}

// Which thread wins is left open, so the test checks the range alone. Codes 1 to 8 stay below 11,
// which would end the process.
TEST_F(errors_fixture, racing_threads_keep_exactly_one_of_their_errors) {
    std::vector<std::thread> threads;
    for (int code = 1; code <= 8; ++code)
        threads.emplace_back([code] { raise_error(error_code{code}); });
    for (auto& t : threads) t.join();
    EXPECT_GE(error_pending.load(), 1);
    EXPECT_LE(error_pending.load(), 8);
}

TEST_F(errors_fixture, unhandled_error_dialog_yes_goes_on) {
    raise_error(error_code{7});
    // Arguments are the main module's line, the include file's line and the include file's name; 0
    // and nullptr stand for a line outside any include file.
    statement_event_check(2, 0, nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Unhandled Error #7 - vorlix");
    EXPECT_EQ(shown[0].text, "Line: 2 (in main module)\nOut of memory\nContinue?");
    EXPECT_EQ(shown[0].buttons, box_buttons::yes_no);
    EXPECT_EQ(error_pending.load(), 0);
    EXPECT_EQ(event_pending.load(), 0);
    EXPECT_EQ(exit_requested.load(), 0);
}

TEST_F(errors_fixture, unnamed_code_and_include_line_shape_the_text) {
    raise_error(error_code{42});
    statement_event_check(17, 5, "inc.bi");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Line: 5 (in inc.bi)\nUnprintable error\nContinue?");
    EXPECT_EQ(shown[0].title, "Unhandled Error #42 - vorlix");
}

TEST_F(errors_fixture, program_name_without_arguments_is_empty) {
    set_program_name(nullptr);
    raise_error(error_code{5});
    statement_event_check(3, 0, nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Unhandled Error #5 - ");
}

// After a no the check does not return, so it runs on a detached thread; joining that thread would
// hang the test.
TEST_F(errors_fixture, dialog_no_requests_exit_and_parks) {
    answer = box_answer::no;
    raise_error(error_code{5});
    std::thread([] { statement_event_check(9, 0, nullptr); }).detach(); // parks for good
    // The hook fills shown on the other thread, so the park has to be awaited before shown is
    // read.
    wait_for_park();
    EXPECT_EQ(threads_stopped.load() & 1, 1);
    EXPECT_EQ(exit_requested.load(), 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Line: 9 (in main module)\nIllegal function call\nContinue?");
}

// An event flag without an error code is simply consumed: no box appears and the flag is back at
// 0.
TEST_F(errors_fixture, check_without_error_shows_nothing) {
    event_pending.store(1);
    statement_event_check(4, 0, nullptr);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(event_pending.load(), 0);
}

TEST_F(errors_fixture, pause_holds_the_check_until_cleared) {
    program_paused.store(1);
    std::atomic<bool> returned{false};
    // The lambda refers to the local returned, so this thread is joined before the test ends
    // instead of being detached.
    std::thread program([&] {
        statement_event_check(20, 0, nullptr);
        returned.store(true);
    });
    // The pause gives the thread time to reach the check; returned would be true by now if the
    // check did not wait.
    platform_sleep_ms(60);
    EXPECT_FALSE(returned.load()) << "the check must wait while paused";
    program_paused.store(0);
    program.join();
    EXPECT_TRUE(returned.load());
}

TEST_F(errors_fixture, shutdown_while_paused_parks) {
    program_paused.store(1);
    // program_paused stays 1 for the whole test, so it is stop_threads that gets the thread out of
    // the wait and into the park. The lambda captures nothing, so the thread may outlive the test.
    std::thread([] { statement_event_check(20, 0, nullptr); }).detach();
    stop_threads.store(1);
    wait_for_park();
    EXPECT_EQ(threads_stopped.load() & 1, 1);
}

struct critical_case {
    int32_t code;
    const char* title;
    const char* text;
};

class critical_errors : public ::testing::TestWithParam<critical_case> {};

// The process ends inside raise_error, so each case runs in a child process.
TEST_P(critical_errors, show_their_box_and_end_with_code_zero) {
    // This style starts the child by running the test program anew, so threads parked by earlier
    // tests are not part of it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    critical_case c = GetParam();
    // The child has to end inside the braces with code 0. For code 257 its stderr must contain
    // "[Critical Error #1|Out of memory|1]".
    EXPECT_EXIT(
        {
            platform_set_message_box_hook(print_box);
            raise_error(error_code{c.code});
            std::fprintf(stderr, "raise_error returned");
        },
        ::testing::ExitedWithCode(0),
        ::testing::HasSubstr(std::string("[") + c.title + "|" + c.text + "|1]"));
}

INSTANTIATE_TEST_SUITE_P(
    table, critical_errors,
    ::testing::Values(critical_case{11, "Critical Error", "Division by zero"},
                      critical_case{257, "Critical Error #1", "Out of memory"},
                      critical_case{261, "Critical Error",
                                    "Sub/Function does not exist in dynamic library"},
                      critical_case{502, "Critical Error #2", "Out of memory"},
                      critical_case{504, "Critical Error #4", "Out of memory"},
                      critical_case{512, "Critical Error #12", "Out of memory"},
                      critical_case{517, "Critical Error #17", "Out of memory"}),
    [](const ::testing::TestParamInfo<critical_case>& info) {
        // Gives each case a name such as "code_257", so a failure shows which code it was.
        return "code_" + std::to_string(info.param.code);
    });

// Unlike the codes in the table above, 301 gets its box from the statement check, hence the line
// and the program name in it. The box has OK alone, and the process ends after it.
TEST(critical_dialog, code_301_shows_ok_box_and_ends) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            set_program_name(program_path);
            platform_set_message_box_hook(print_box);
            raise_error(error_code{301});
            statement_event_check(2, 0, nullptr);
        },
        ::testing::ExitedWithCode(0),
        ::testing::HasSubstr(
            "[Critical Error #301 - vorlix|Line: 2 (in main module)\nInvalid size|1]"));
}

TEST(message_boxes, without_a_display_answer_no_on_stderr) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The variable is removed in the child, so the test program keeps its display. Exit code 3
    // reports the answer no, and 4 any other answer.
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            box_answer a = platform_message_box({"Title here", "Body here", box_buttons::yes_no});
            platform_exit_process(a == box_answer::no ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), ::testing::HasSubstr("Title here\nBody here"));
}
