// Error recording, the statement check and the error dialog, with boxes answered by script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/shared_flags.h"
#include "platform/message_box.h"
#include "platform/platform.h"

using namespace vorlix;

namespace {

char program_path[] = "/opt/some dir/vorlix";

struct errors_fixture : ::testing::Test {
    std::vector<box_request> shown;
    box_answer answer = box_answer::yes;

    void SetUp() override {
        error_pending.store(0);
        event_pending.store(0);
        exit_requested.store(0);
        program_paused.store(0);
        stop_threads.store(0);
        threads_stopped.store(0);
        set_program_name(program_path);
        platform_set_message_box_hook([this](const box_request& r) {
            shown.push_back(r);
            return r.buttons == box_buttons::ok ? box_answer::ok : answer;
        });
    }
    void TearDown() override { platform_set_message_box_hook(nullptr); }
};

void wait_for_park() {
    for (int i = 0; i < 1000 && (threads_stopped.load() & 1) == 0; ++i) platform_sleep_ms(2);
}

// Prints what a box showed to stderr, where the death-test matcher reads it.
box_answer print_box(const box_request& r) {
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
    for (row r : {row{0, "No error"}, row{5, "Illegal function call"}, row{7, "Out of memory"},
                  row{76, "Path not found"}, row{258, "Invalid handle"}, row{301, "Invalid size"},
                  row{315, "_ASSERT failed (check console for description)"},
                  row{11, "Unprintable error"}, row{42, "Unprintable error"},
                  row{-1, "Unprintable error"}, row{316, "Unprintable error"}})
        EXPECT_STREQ(error_name(r.code), r.name) << "code " << r.code;
}

TEST_F(errors_fixture, first_error_wins_and_bad_codes_become_five) {
    raise_error(error_code{0});
    EXPECT_EQ(error_pending.load(), 5);
    EXPECT_EQ(event_pending.load(), 1);
    raise_error(error_code{258});
    EXPECT_EQ(error_pending.load(), 5) << "a later error must not replace the pending one";

    error_pending.store(0);
    raise_error(error_code{-3});
    EXPECT_EQ(error_pending.load(), 5);
}

// Holds count threads until the last arrives, then lets them all go at once; reusable. The
// waiting threads spin, so that they leave as close together as the cores allow, and yield
// only when the wait grows long (more threads than free cores).
class spin_barrier {
  public:
    explicit spin_barrier(int count) : count_(count) {}
    void arrive_and_wait() {
        int round = round_.load();
        if (waiting_.fetch_add(1) + 1 == count_) {
            waiting_.store(0);
            round_.fetch_add(1);
            return;
        }
        for (int spins = 0; round_.load() == round;)
            if (++spins > 1000) std::this_thread::yield();
    }

  private:
    const int count_;
    std::atomic<int> waiting_{0}; // arrivals this round: every thread adds, the last resets
    std::atomic<int> round_{0};   // rounds passed: the last arrival moves it, the others poll
};

// Puts the calling thread on the n-th processor it may run on, when there are two or more.
void keep_on_processor(int n) {
    cpu_set_t allowed, one;
    CPU_ZERO(&one);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed) && n-- == 0) CPU_SET(cpu, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

// Each round, two racers start together, raise their own codes and then read error_pending.
// Once the compare-exchange has let the first code in, nothing changes error_pending, so both
// racers of a round read the code that stays pending. A plain store lets the later code
// overwrite the earlier one, which the first racer has mostly read by then. A load-then-store
// splits a round when both racers find 0 before either stores. To make that common, each
// racer runs on a processor of its own and reads error_pending before the start, so that both
// caches hold it and a store must first take it from the other: a load meanwhile still finds 0.
// The rounds also sweep the racers' head starts against each other. Either way, many rounds
// show two different codes.
TEST_F(errors_fixture, racing_threads_keep_exactly_one_of_their_errors) {
    constexpr int rounds            = 20000;
    constexpr int widest_head_start = 256; // idle steps before raising: 0 to 255
    spin_barrier start(2), finish(2), ready(2);
    std::atomic<int32_t> seen[2]; // racer i writes what it read; racer 0 judges the round
    int split_rounds = 0;         // racer 0 only, read after the join
    std::string first_split;      // racer 0 only, read after the join
    auto racer = [&](int i) {
        keep_on_processor(i);
        std::atomic<int32_t> idle{0}; // this racer only: work the compiler may not drop
        for (int round = 0; round < rounds; ++round) {
            int delay = (i == 0 ? round : round / widest_head_start) % widest_head_start;
            idle.store(error_pending.load()); // now both caches hold error_pending
            start.arrive_and_wait();
            for (int k = delay; k > 0; --k) idle.store(k, std::memory_order_relaxed);
            raise_error(error_code{i + 1});
            seen[i].store(error_pending.load());
            finish.arrive_and_wait();
            if (i == 0) {
                int32_t kept = error_pending.load();
                if (kept < 1 || kept > 2 || seen[0].load() != kept || seen[1].load() != kept) {
                    if (split_rounds++ == 0)
                        first_split = "round " + std::to_string(round) + " kept " +
                                      std::to_string(kept) + ", racers read " +
                                      std::to_string(seen[0].load()) + " " +
                                      std::to_string(seen[1].load());
                }
                error_pending.store(0);
            }
            ready.arrive_and_wait(); // the reset is done before either racer reads again
        }
    };
    std::thread first(racer, 0), second(racer, 1); // pinned threads of their own
    first.join();
    second.join();
    EXPECT_EQ(split_rounds, 0) << "first: " << first_split;
    EXPECT_EQ(event_pending.load(), 1);
}

enum class afterwards { returns, parks, process_ends };

struct dialog_case {
    const char* name;
    int32_t code;
    uint32_t line, include_line;
    const char* include_name;
    const char* argument_0; // null: the program has no arguments
    box_answer answer;      // to a Yes/No box
    const char* title;
    const char* text;
    box_buttons buttons;
    afterwards then;
    int32_t exit_requested, pending; // afterwards; not looked at when the process ends
};

struct error_dialogs : errors_fixture, ::testing::WithParamInterface<dialog_case> {};

TEST_P(error_dialogs, show_the_error_and_follow_the_answer) {
    const dialog_case& c = GetParam();
    set_program_name(c.argument_0);
    answer = c.answer;
    if (c.then == afterwards::process_ends) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(
            {
                platform_set_message_box_hook(print_box);
                raise_error(error_code{c.code});
                statement_event_check(c.line, c.include_line, c.include_name);
                std::fprintf(stderr, "the check returned");
                std::exit(1);
            },
            ::testing::ExitedWithCode(0),
            ::testing::HasSubstr(std::string("[") + c.title + "|" + c.text + "|1]"));
        return;
    }

    raise_error(error_code{c.code});
    // The check runs on a thread of its own, since a parked thread never comes back.
    auto returned = std::make_shared<std::atomic<bool>>(false);
    std::thread program([&c, returned] {
        statement_event_check(c.line, c.include_line, c.include_name);
        returned->store(true);
    });
    for (int i = 0; i < 1000 && !returned->load() && (threads_stopped.load() & 1) == 0; ++i)
        platform_sleep_ms(2);
    bool parked = (threads_stopped.load() & 1) != 0;
    if (returned->load())
        program.join();
    else
        program.detach();

    EXPECT_EQ(returned->load(), c.then == afterwards::returns);
    EXPECT_EQ(parked, c.then == afterwards::parks);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, c.title);
    EXPECT_EQ(shown[0].text, c.text);
    EXPECT_EQ(shown[0].buttons, c.buttons);
    EXPECT_EQ(exit_requested.load(), c.exit_requested);
    EXPECT_EQ(error_pending.load(), c.pending);
    EXPECT_EQ(event_pending.load(), 0);
}

constexpr box_answer yes = box_answer::yes, no = box_answer::no;
constexpr box_buttons yes_no = box_buttons::yes_no, ok = box_buttons::ok;
constexpr afterwards returns = afterwards::returns, parks = afterwards::parks,
                     process_ends = afterwards::process_ends;

// clang-format off
INSTANTIATE_TEST_SUITE_P(table, error_dialogs, ::testing::Values(
    dialog_case{"yes_goes_on", 7, 2, 0, nullptr, program_path, yes,
                "Unhandled Error #7 - vorlix", "Line: 2 (in main module)\nOut of memory\nContinue?",
                yes_no, returns, 0, 0},
    dialog_case{"unnamed_code_on_an_include_line", 42, 17, 5, "inc.bi", program_path, yes,
                "Unhandled Error #42 - vorlix", "Line: 5 (in inc.bi)\nUnprintable error\nContinue?",
                yes_no, returns, 0, 0},
    dialog_case{"include_name_without_its_line", 5, 4, 0, "inc.bi", program_path, yes,
                "Unhandled Error #5 - vorlix", "Line: 4 (in main module)\nIllegal function call\nContinue?",
                yes_no, returns, 0, 0},
    dialog_case{"no_arguments_no_program_name", 5, 3, 0, nullptr, nullptr, yes,
                "Unhandled Error #5 - ", "Line: 3 (in main module)\nIllegal function call\nContinue?",
                yes_no, returns, 0, 0},
    dialog_case{"backslash_ends_the_folder_too", 258, 6, 0, nullptr, "C:\\games/run\\VORLIX.EXE", yes,
                "Unhandled Error #258 - VORLIX.EXE", "Line: 6 (in main module)\nInvalid handle\nContinue?",
                yes_no, returns, 0, 0},
    dialog_case{"code_316_is_past_the_critical_ones", 316, 8, 0, nullptr, program_path, yes,
                "Unhandled Error #316 - vorlix", "Line: 8 (in main module)\nUnprintable error\nContinue?",
                yes_no, returns, 0, 0},
    dialog_case{"no_requests_exit_and_parks", 5, 9, 0, nullptr, program_path, no,
                "Unhandled Error #5 - vorlix", "Line: 9 (in main module)\nIllegal function call\nContinue?",
                yes_no, parks, 1, 5},
    dialog_case{"critical_301_ends_the_process", 301, 2, 0, nullptr, program_path, yes,
                "Critical Error #301 - vorlix", "Line: 2 (in main module)\nInvalid size",
                ok, process_ends, 0, 0}),
    [](const ::testing::TestParamInfo<dialog_case>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(errors_fixture, check_without_error_shows_nothing) {
    event_pending.store(1);
    statement_event_check(4, 0, nullptr);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(event_pending.load(), 0);
}

TEST_F(errors_fixture, pause_holds_the_check_until_cleared) {
    program_paused.store(1);
    std::atomic<bool> returned{false};
    std::thread program([&] {
        statement_event_check(20, 0, nullptr);
        returned.store(true);
    });
    platform_sleep_ms(60);
    EXPECT_FALSE(returned.load()) << "the check must wait while paused";
    program_paused.store(0);
    program.join();
    EXPECT_TRUE(returned.load());
}

TEST_F(errors_fixture, shutdown_while_paused_parks) {
    program_paused.store(1);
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
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    critical_case c = GetParam();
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
        return "code_" + std::to_string(info.param.code);
    });

TEST(message_boxes, without_a_display_answer_no_on_stderr) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            box_answer a = platform_message_box({"Title here", "Body here", box_buttons::yes_no});
            platform_exit_process(a == box_answer::no ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), ::testing::HasSubstr("Title here\nBody here"));
}
