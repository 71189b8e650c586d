// Vorlix started by a careless launcher or under a strict account: stderr a pipe that nobody
// reads, the standard streams closed, and low limits of threads, file descriptors and address
// space (ulimit -u, -n, -v) for a user the limits bind. Nothing of it may hang the program,
// crash it or make it say the wrong thing: it runs, or it ends with one line naming what ran
// short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "support/vorlix_e2e.h"
#include "support/worker_runs.h"

using namespace vorlix;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitizer_build = true;
#else
constexpr bool sanitizer_build  = false;
#endif
// The thread sanitizer has a thread of its own in every process.
#ifdef __SANITIZE_THREAD__
constexpr int sanitizer_threads = 1;
#else
constexpr int sanitizer_threads = 0;
#endif

// Tells a hang: a program that ends does so within milliseconds (bench/whole_program.sh).
constexpr int hang_bound_ms = 10000;

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A pipe filled to the brim, whose reader never reads while the program runs.
struct full_pipe {
    int read_end = -1, write_end = -1;
    size_t filled = 0;

    bool make() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return false;
        read_end = ends[0], write_end = ends[1];
        // The program gets the pipe blocking, as a launcher gives it.
        const int flags = fcntl(write_end, F_GETFL);
        fcntl(write_end, F_SETFL, flags | O_NONBLOCK);
        const std::string block(4096, 'x');
        for (size_t size = block.size(); size > 0; size /= 2) {
            while (write(write_end, block.data(), size) == static_cast<ssize_t>(size)) {
                filled += size;
            }
        }
        fcntl(write_end, F_SETFL, flags);
        return filled > 0;
    }
    // Everything in the pipe now.
    std::string drain() const {
        fcntl(read_end, F_SETFL, fcntl(read_end, F_GETFL) | O_NONBLOCK);
        std::string all;
        char chunk[65536];
        for (ssize_t n; (n = read(read_end, chunk, sizeof chunk)) > 0;) all.append(chunk, n);
        return all;
    }
    ~full_pipe() {
        if (read_end >= 0) close(read_end);
        if (write_end >= 0) close(write_end);
    }
};

void give_stderr(vorlix_run& run, const full_pipe& pipe) {
    const int fd = pipe.write_end;
    run.prepare  = [fd] { dup2(fd, STDERR_FILENO); };
}

} // namespace

// The error box of a start in a deleted directory, whose text would go to stderr first; then
// every way out still ends the program at once.
TEST(e2e_environment, a_full_stderr_pipe_holds_up_no_error_box_and_no_way_out) {
    vorlix_desk desk;
    ASSERT_TRUE(desk.start()) << desk.failure;
    struct way {
        const char* name;
        std::function<void(vorlix_run&)> take;
    };
    const way ways[] = {
        {"Ctrl+Break", [](vorlix_run& r) { r.key("ctrl+Pause"); }},
        {"Alt+F4", [](vorlix_run& r) { r.key("alt+F4"); }},
        {"closing the window", [&](vorlix_run& r) { desk.x.close_window(r.window); }},
    };
    for (const way& w : ways) {
        SCOPED_TRACE(w.name);
        full_pipe pipe;
        ASSERT_TRUE(pipe.make());
        vorlix_run run(desk);
        give_stderr(run, pipe);
        const int64_t start = now_ms();
        ASSERT_TRUE(run.start_window_only(true)) << run.failure;
        const unsigned long box = find_window_titled(desk.x, "Unhandled Error #7", patience_ms);
        ASSERT_NE(box, 0u) << "no error box";
        std::printf("[environment] full stderr pipe: the error box is up %d ms after the start\n",
                    static_cast<int>(now_ms() - start));
        ASSERT_TRUE(desk.x.wait_for_focus(box, patience_ms));
        desk.x.key("Return"); // Yes: the program goes on
        ASSERT_TRUE(run.wait_for_start_screen()) << run.failure;
        ASSERT_TRUE(desk.x.wait_for_focus(run.window, patience_ms));
        ASSERT_TRUE(run.time_exit([&] { w.take(run); }, hang_bound_ms));
        EXPECT_EQ(run.exit_code, 0);
        // Nothing was squeezed in: no piece of the box's text follows what filled the pipe.
        EXPECT_EQ(pipe.drain(), std::string(pipe.filled, 'x'));
    }
}

// The one line of a lost X server cannot be written: the process ends all the same.
TEST(e2e_environment, a_full_stderr_pipe_delays_no_end) {
    leave_out_sanitizer_exit_pause();
    vorlix_desk desk;
    ASSERT_TRUE(desk.start()) << desk.failure;
    full_pipe pipe;
    ASSERT_TRUE(pipe.make());
    vorlix_run run(desk);
    give_stderr(run, pipe);
    ASSERT_TRUE(run.start()) << run.failure;
    ASSERT_TRUE(run.time_exit([&] { desk.x.kill_server(SIGKILL); }, hang_bound_ms))
        << "still running " << hang_bound_ms << " ms after the server went";
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(pipe.drain(), std::string(pipe.filled, 'x'));
    std::printf("[environment] full stderr pipe: X server killed -> process end %d ms\n",
                run.exit_ms);
}

// Started with 0, 1 and 2 closed, the X connections would take those numbers and the box's text
// meant for stderr would go into one of them.
TEST(e2e_environment, closed_standard_streams_are_opened_on_dev_null) {
    vorlix_desk desk;
    ASSERT_TRUE(desk.start()) << desk.failure;
    vorlix_run run(desk);
    run.prepare = [] {
        for (int fd = 0; fd <= 2; fd++) close(fd);
    };
    ASSERT_TRUE(run.start_window_only(true)) << run.failure;
    const unsigned long box = find_window_titled(desk.x, "Unhandled Error #7", patience_ms);
    ASSERT_NE(box, 0u) << "no error box";
    for (int fd = 0; fd <= 2; fd++) {
        const std::filesystem::path link =
            "/proc/" + std::to_string(run.pid) + "/fd/" + std::to_string(fd);
        std::error_code unreadable;
        EXPECT_EQ(std::filesystem::read_symlink(link, unreadable), "/dev/null") << "fd " << fd;
    }
    ASSERT_TRUE(desk.x.wait_for_focus(box, patience_ms));
    desk.x.key("Return");
    ASSERT_TRUE(run.wait_for_start_screen()) << run.failure;
    ASSERT_TRUE(run.time_exit([&] { desk.x.close_window(run.window); }, hang_bound_ms));
    EXPECT_EQ(run.exit_code, 0);
}

namespace {

// A user of its own for one test program, whom the limits bind (root's thread count is not
// limited): a user id nobody else has, a home folder, and a copy of the program every user may
// run, wherever the build tree is.
struct limited_user {
    uid_t id = 0;
    std::filesystem::path folder; // holds the home folder and the program
    std::string failure;

    bool make() {
        if (geteuid() != 0) {
            failure = "only root can run the program as another user";
            return false;
        }
        id               = static_cast<uid_t>(2'000'000'000u + getpid() % 100'000'000);
        char name[]      = "/tmp/vorlix_e2e_user_XXXXXX";
        const char* made = mkdtemp(name);
        if (made == nullptr) return false;
        folder = made;
        std::error_code copied, made_home;
        std::filesystem::copy_file(VORLIX_BINARY, folder / "vorlix", copied);
        std::filesystem::create_directory(folder / "home", made_home);
        if (copied || made_home || chmod(made, 0755) != 0 ||
            chmod((folder / "vorlix").c_str(), 0755) != 0 ||
            chown((folder / "home").c_str(), id, id) != 0) {
            failure = "cannot set up " + folder.string();
            return false;
        }
        return true;
    }
    ~limited_user() {
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }

    // The program on the desk as this user, with the one limit set (soft and hard, as ulimit
    // sets it).
    void prepare(vorlix_run& run, int resource, rlim_t value) const {
        run.binary       = (folder / "vorlix").string();
        run.environment  = {"HOME=" + (folder / "home").string()};
        const uid_t user = id;
        run.prepare      = [user, resource, value] {
            // Only the standard streams, as a login shell has them: what the test runner leaves
            // open would take the few numbers the limit allows.
            close_range(3, ~0u, 0);
            const rlimit limit{value, value};
            if (setrlimit(resource, &limit) != 0 || setgroups(0, nullptr) != 0 ||
                setgid(user) != 0 || setuid(user) != 0) {
                std::perror("cannot become the limited user");
                _exit(126);
            }
        };
    }
};

enum class outcome {
    ends_with_line, // code 1 and one line, which starts with the text and ends with the limit
    runs,           // the start screen, and a close ends it with code 0 and no line
};

struct limit_case {
    int resource;
    rlim_t value;
    outcome expected;
    const char* line; // the start of the line it ends with
};

constexpr rlim_t mb = 1024 * 1024;

const char* const thread_line = "vorlix: cannot start a thread: ";
const char* const files_line  = "vorlix: too few file descriptors: the window needs ";
const char* const memory_line =
    "vorlix: too little address space: the window and its OpenGL driver need about ";

std::string limit_text(const limit_case& c) {
    switch (c.resource) {
    case RLIMIT_NPROC:
        return "ulimit -u allows " + std::to_string(c.value);
    case RLIMIT_NOFILE:
        return "ulimit -n allows " + std::to_string(c.value);
    default:
        return "ulimit -v allows " + std::to_string(c.value / mb) + " MB";
    }
}

// "" when the run went as the case says, else what happened.
std::string run_case(vorlix_desk& desk, const limited_user& user, const limit_case& c) {
    vorlix_run run(desk);
    user.prepare(run, c.resource, c.value);
    if (!run.launch()) return run.failure;
    const pid_t pid = run.pid;
    // The program's window, or its end.
    unsigned long window = 0;
    x_session::wait_until(
        [&] {
            window = find_window_titled(desk.x, "Vorlix complete supra_DE", "Untitled", 0);
            return window != 0 || !desk.x.running(pid);
        },
        patience_ms);
    int code = -1;
    if (window == 0 && desk.x.wait_exit(pid, hang_bound_ms, &code)) {
        run.pid                = -1;
        const std::string said = desk.x.output(pid);
        const std::string want = c.line;
        const bool one_line    = said.rfind(want, 0) == 0 && said.find('\n') == said.size() - 1;
        const std::string tail = limit_text(c) + (c.resource == RLIMIT_NPROC ? ")\n" : "\n");
        const bool names_limit = said.size() >= tail.size() &&
                                 said.compare(said.size() - tail.size(), tail.size(), tail) == 0;
        if (c.expected == outcome::ends_with_line && code == 1 && one_line && names_limit) {
            return "";
        }
        return "ended with code " + std::to_string(code) + ", saying:\n" + said;
    }
    if (window == 0) return "neither a window nor an end; output:\n" + desk.x.output(pid);
    if (c.expected == outcome::ends_with_line) return "it runs; output:\n" + desk.x.output(pid);
    run.window = window;
    if (!run.wait_for_start_screen()) return run.failure + "\noutput:\n" + desk.x.output(pid);
    if (!run.time_exit([&] { desk.x.close_window(run.window); }, hang_bound_ms)) {
        return "a close request did not end it";
    }
    const std::string said = desk.x.output(pid);
    if (run.exit_code != 0 || !said.empty()) {
        return "ended with code " + std::to_string(run.exit_code) + ", saying:\n" + said;
    }
    return "";
}

} // namespace

TEST(e2e_environment, every_low_limit_runs_or_ends_with_a_line_naming_it) {
    limited_user user;
    if (!user.make()) GTEST_SKIP() << user.failure;
    leave_out_sanitizer_exit_pause();
    const rlim_t t                = sanitizer_threads;
    std::vector<limit_case> cases = {
        {RLIMIT_NPROC, 1, outcome::ends_with_line, thread_line},
        {RLIMIT_NPROC, 2 + t, outcome::ends_with_line, thread_line},
        {RLIMIT_NPROC, 3 + t, outcome::ends_with_line, thread_line},
        // The GL driver draws on the window thread, then with its two threads.
        {RLIMIT_NPROC, 4 + t, outcome::runs, ""},
        {RLIMIT_NPROC, 5 + t, outcome::runs, ""},
        {RLIMIT_NPROC, 6 + t, outcome::runs, ""},
        {RLIMIT_NOFILE, 5, outcome::ends_with_line, files_line},
        // One fewer than the window needs: its compose table and driver files would not open.
        {RLIMIT_NOFILE, 7, outcome::ends_with_line, files_line},
        {RLIMIT_NOFILE, 9, outcome::runs, ""},
        {RLIMIT_NOFILE, 12, outcome::runs, ""},
    };
    // A sanitizer maps terabytes of shadow memory at start, far beyond any such limit; and it
    // needs descriptors of its own where a limit leaves none spare (the loader opens its library,
    // the undefined-behaviour checks read memory through a pipe).
    if (!sanitizer_build) {
        cases.push_back({RLIMIT_NOFILE, 4, outcome::ends_with_line, files_line});
        cases.push_back({RLIMIT_NOFILE, 8, outcome::runs, ""});
        for (rlim_t size : {300, 380}) {
            cases.push_back({RLIMIT_AS, size * mb, outcome::ends_with_line, memory_line});
        }
        // With a heap for each thread, the driver crashed or ran out of memory below 435 MB, and
        // at 700 MB too, the heaps taking the room.
        for (rlim_t size : {400, 420, 700}) {
            cases.push_back({RLIMIT_AS, size * mb, outcome::runs, ""});
        }
    }
    vorlix_desk desk;
    ASSERT_TRUE(desk.start()) << desk.failure;
    for (const limit_case& c : cases) {
        EXPECT_EQ(run_case(desk, user, c), "") << limit_text(c);
    }
}

// Lowers a running program's ulimit -n (its soft limit) to its lowest free descriptor number,
// so that none below the limit is free: as after a start at the lowest limit the window runs
// with (those open above it stay open). Only for a program of the test's own user: lowering
// another user's limit takes CAP_SYS_RESOURCE. The limit set, or 0.
rlim_t take_the_last_descriptor(pid_t pid) {
    std::set<int> open;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        open.insert(std::stoi(entry.path().filename().string()));
    }
    rlim_t lowest_free = 0;
    while (open.count(static_cast<int>(lowest_free)) != 0) lowest_free++;
    rlimit limit{};
    if (prlimit(pid, RLIMIT_NOFILE, nullptr, &limit) != 0) return 0;
    limit.rlim_cur = lowest_free;
    return prlimit(pid, RLIMIT_NOFILE, &limit, nullptr) == 0 ? lowest_free : 0;
}

// Its soft limit back up to its hard one: a sanitizer's report at the end opens files.
void give_back_the_descriptors(pid_t pid) {
    rlimit limit{};
    if (prlimit(pid, RLIMIT_NOFILE, nullptr, &limit) != 0) return;
    limit.rlim_cur = limit.rlim_max;
    prlimit(pid, RLIMIT_NOFILE, &limit, nullptr);
}

// With no thread or no descriptor left for copy and paste (and the GL driver given no thread
// of its own), the program runs and the first copy says once that they are off, naming what ran
// short.
TEST(e2e_environment, copy_and_paste_without_their_thread_or_descriptors_say_once_they_are_off) {
    limited_user user;
    if (!user.make()) GTEST_SKIP() << user.failure;
    vorlix_desk desk;
    ASSERT_TRUE(desk.start()) << desk.failure;
    const rlim_t threads = 4 + sanitizer_threads;
    struct row {
        bool short_of_threads; // else of descriptors, from when the start screen is up
    };
    for (const row r : {row{true}, row{false}}) {
        SCOPED_TRACE(r.short_of_threads ? "threads" : "descriptors");
        vorlix_run run(desk);
        // ulimit -n binds root too, and only root may lower another user's.
        if (r.short_of_threads) user.prepare(run, RLIMIT_NPROC, threads);
        ASSERT_TRUE(run.start()) << run.failure << "\noutput:\n" << desk.x.output(run.pid);
        std::string off = "vorlix: copy and paste are off: cannot start their thread: " +
                          std::string(std::strerror(EAGAIN)) + " (ulimit -u allows " +
                          std::to_string(threads) + ")\n";
        if (!r.short_of_threads) {
            const rlim_t limit = take_the_last_descriptor(run.pid);
            ASSERT_NE(limit, 0u) << "cannot lower the limit";
            off = "vorlix: copy and paste are off: no file descriptor is left for them (ulimit "
                  "-n allows " +
                  std::to_string(limit) + ")\n";
        }
        run.click(run.at_cell(2, 0), 1, 2); // a double click copies the word
        EXPECT_TRUE(
            x_session::wait_until([&] { return desk.x.output(run.pid) == off; }, patience_ms))
            << desk.x.output(run.pid);
        // Another copy and a paste; once the key typed after them is on the screen, the window
        // thread has taken both.
        run.click(run.at_cell(2, 0), 1, 2);
        run.click(run.at_cell(40, 20), 2);
        run.type("E");
        ASSERT_TRUE(run.wait_for_row(8, "oeffnen: E")) << run.last.dump();
        EXPECT_EQ(desk.x.output(run.pid), off);
        if (!r.short_of_threads) give_back_the_descriptors(run.pid);
        ASSERT_TRUE(run.time_exit([&] { desk.x.close_window(run.window); }, hang_bound_ms));
        EXPECT_EQ(run.exit_code, 0);
    }
}
