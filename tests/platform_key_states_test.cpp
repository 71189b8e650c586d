// Lock and modifier states read from a real X server (a private Xvfb), and without one.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "input/key_buffers.h"
#include "input/keyboard.h"
#include "platform/key_states.h"
#include "support/keyboard_fixture.h"
#include "support/x_session.h"

using namespace vorlix;

namespace {

pid_t server_pid = -1;
std::string server_display;

// Each query runs on a thread of its own, so it opens a connection of its own and closes it
// when the thread ends, before the server goes away.
template <typename F> void on_new_thread(F body) {
    std::thread(body).join();
}

platform_key_states read_states(bool with_held) {
    platform_key_states states{};
    on_new_thread([&] { states = platform_read_key_states(with_held); });
    return states;
}

void xdotool(const std::string& args) {
    std::string command = "DISPLAY=" + server_display + " xdotool " + args;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class x_key_states : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Servers started at the same moment by parallel test processes can trip over each
        // other's display numbers: start one at a time, and only keep a server that answers.
        // The lock is not inherited, or the server would hold it for its whole life.
        int lock = open("/tmp/vorlix_test_xvfb.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (lock >= 0) flock(lock, LOCK_EX);
        for (int attempt = 0; attempt < 3 && server_display.empty(); ++attempt) start_server();
        if (lock >= 0) close(lock);
        ASSERT_FALSE(server_display.empty()) << "Xvfb did not start";
        setenv("DISPLAY", server_display.c_str(), 1);
    }
    static void start_server() {
        int fds[2];
        if (pipe(fds) != 0) return;
        server_pid = fork();
        if (server_pid == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            // -noreset: the lock states must outlive each xdotool client.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset",
                   "-screen", "0", "640x480x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        char number[32] = {};
        if (poll(&p, 1, 20000) == 1) {
            ssize_t n = read(fds[0], number, sizeof number - 1);
            if (n > 0) number[n] = 0;
        }
        close(fds[0]);
        std::string display = ":" + std::string(number, std::strcspn(number, "\n"));
        std::string check   = "xdpyinfo -display " + display + " >/dev/null 2>&1";
        if (number[0] != 0 && std::system(check.c_str()) == 0) {
            server_display = display;
            return;
        }
        stop_server();
    }
    static void stop_server() {
        if (server_pid > 0) {
            kill(server_pid, SIGTERM);
            waitpid(server_pid, nullptr, 0);
        }
        server_pid = -1;
    }
    static void TearDownTestSuite() {
        unsetenv("DISPLAY");
        stop_server();
    }
    void SetUp() override {
        ASSERT_FALSE(server_display.empty());
        platform_set_key_state_hook(nullptr);
    }
};

} // namespace

TEST_F(x_key_states, caps_and_num_lock_come_from_the_keyboard_indicators) {
    platform_key_states s = read_states(false);
    EXPECT_FALSE(s.caps_lock_on);
    EXPECT_FALSE(s.num_lock_on);
    xdotool("key Caps_Lock");
    s = read_states(false);
    EXPECT_TRUE(s.caps_lock_on);
    EXPECT_FALSE(s.num_lock_on);
    xdotool("key Num_Lock");
    s = read_states(false);
    EXPECT_TRUE(s.caps_lock_on);
    EXPECT_TRUE(s.num_lock_on);
    xdotool("key Caps_Lock key Num_Lock");
    s = read_states(false);
    EXPECT_FALSE(s.caps_lock_on);
    EXPECT_FALSE(s.num_lock_on);
}

TEST_F(x_key_states, a_kept_connection_sees_later_changes) {
    bool before = true, after = false;
    on_new_thread([&] {
        before = platform_read_key_states(false).caps_lock_on;
        xdotool("key Caps_Lock");
        after = platform_read_key_states(false).caps_lock_on;
    });
    xdotool("key Caps_Lock");
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
}

TEST_F(x_key_states, watched_reads_follow_changes_reported_by_the_server) {
    on_new_thread([] {
        EXPECT_FALSE(platform_read_lock_states_watched().caps_lock_on);
        for (bool on : {true, false}) {
            xdotool("key Caps_Lock key Num_Lock");
            bool followed = false;
            for (int i = 0; i < 200 && !followed; i++) {
                platform_key_states s = platform_read_lock_states_watched();
                followed              = s.caps_lock_on == on && s.num_lock_on == on;
                if (!followed) usleep(5000);
            }
            EXPECT_TRUE(followed) << "caps and num lock " << on;
        }
    });
}

TEST_F(x_key_states, held_keys_come_from_the_key_map) {
    // Keycodes of Xvfb's evdev keymap: xdotool presses a keysym's modifiers too, a keycode alone.
    struct held_case {
        const char* key;
        const char* keycode;
        bool platform_key_states::*field;
    };
    const held_case cases[] = {
        {"Scroll_Lock", "78", &platform_key_states::scroll_lock_held},
        {"Shift_L", "50", &platform_key_states::left_shift_held},
        {"Shift_R", "62", &platform_key_states::right_shift_held},
        {"Control_L", "37", &platform_key_states::left_ctrl_held},
        {"Control_R", "105", &platform_key_states::right_ctrl_held},
        {"Alt_L", "64", &platform_key_states::left_alt_held},
        {"Alt_R", "108", &platform_key_states::right_alt_held},
        {"ISO_Level3_Shift (AltGr)", "92", &platform_key_states::right_alt_held},
    };
    platform_key_states none = read_states(true);
    for (const held_case& c : cases) EXPECT_FALSE(none.*c.field) << c.key;
    for (const held_case& c : cases) {
        xdotool(std::string("keydown ") + c.keycode);
        platform_key_states s = read_states(true);
        xdotool(std::string("keyup ") + c.keycode);
        for (const held_case& other : cases) {
            EXPECT_EQ(s.*other.field, other.field == c.field) << c.key << " held, " << other.key;
        }
    }
}

TEST_F(x_key_states, keyboard_start_and_the_lock_sync_read_the_server) {
    key_buffers_init();
    xdotool("keydown 50 key Caps_Lock");
    on_new_thread([] { keyboard_start(); });
    xdotool("keyup 50");
    EXPECT_EQ(held_key_codes(), (std::vector<int32_t>{key_code_left_shift, key_code_caps_lock}));
    EXPECT_TRUE(unread_key_events().empty());

    xdotool("key Caps_Lock");
    on_new_thread([] { sync_lock_states(); });
    EXPECT_EQ(key_is_down(key_code_caps_lock), 0);
    EXPECT_EQ(unread_key_events(),
              (std::vector<int64_t>{static_cast<uint32_t>(-key_code_caps_lock)}));
}

TEST(key_states_without_x, every_state_reads_as_off) {
    platform_set_key_state_hook(nullptr);
    const char* saved = std::getenv("DISPLAY");
    std::string kept  = saved ? saved : "";
    unsetenv("DISPLAY");
    platform_key_states s{};
    s.caps_lock_on = s.left_shift_held = true;
    std::thread([&] { s = platform_read_key_states(true); }).join();
    if (!kept.empty()) setenv("DISPLAY", kept.c_str(), 1);
    EXPECT_FALSE(s.caps_lock_on || s.num_lock_on || s.scroll_lock_held || s.left_shift_held ||
                 s.right_shift_held || s.left_ctrl_held || s.right_ctrl_held || s.left_alt_held ||
                 s.right_alt_held);
}

namespace {
int open_descriptors() {
    int count = 0;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (readdir(fds) != nullptr) count++;
        closedir(fds);
    }
    return count;
}
} // namespace

// A thread's connection is closed when the thread ends, but not by the exit of the process:
// its server may be gone by then, and closing a dead connection inside exit() ends the
// process a second time (here: through the test session's lost-server handler, with code 1).
TEST(key_state_connections, close_when_their_thread_ends_but_not_in_the_exit) {
    x_session x;
    ASSERT_TRUE(x.start(640, 480, 24, false)) << x.failure;
    const pid_t p = x.start_function([] {
        sigset_t told;
        sigemptyset(&told);
        sigaddset(&told, SIGUSR1);
        sigprocmask(SIG_BLOCK, &told, nullptr);
        const int before = open_descriptors();
        std::thread([] { platform_read_key_states(false); }).join();
        if (open_descriptors() != before) std::printf("the ended thread's connection is open\n");
        platform_read_key_states(false);
        std::printf("connected\n");
        std::fflush(stdout);
        int signal_number = 0;
        sigwait(&told, &signal_number); // the test has ended the server
        std::exit(0);
    });
    ASSERT_TRUE(x_session::wait_until([&] { return x.output(p) == "connected\n"; }, 10000))
        << x.output(p);
    ASSERT_TRUE(x.kill_server(SIGKILL));
    kill(p, SIGUSR1);
    int code = -1;
    ASSERT_TRUE(x.wait_exit(p, 10000, &code));
    EXPECT_EQ(code, 0) << x.output(p);
    EXPECT_EQ(x.output(p), "connected\n");
}
