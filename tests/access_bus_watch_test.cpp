// The screen reader watch's share of the D-Bus wire protocol: bus addresses, and the messages a
// real session bus sent (taken from dbus-monitor --pcap while the accessibility bus launcher
// ran), read as the watch reads them; then the watch itself on a session bus of the test's own.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "access/bus_watch.h"

// child walks this null-terminated array, so a started program also gets everything in the test
// process's own environment.
extern char** environ;

using namespace vorlix;

namespace {

// Turns two hex digits at a time into one byte: "6c02" gives the two bytes 0x6c and 0x02.
// std::stoi throws on a pair that does not start with a hex digit, so such a typo in a constant
// below stops the program while its globals are being set up.
std::string bytes_of(const std::string& hex) {
    std::string bytes;
    // Testing i + 1 keeps substr on whole pairs; a single digit left over at the end is dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// NameHasOwner("org.a11y.Bus") answered true by the bus.
const std::string owned_reply = bytes_of(
    "6c02010104000000040000003d00000006017300040000003a312e34000000000501750003000000080167000162"
    "000007017300140000006f72672e667265656465736b746f702e444275730000000001000000");
// GetAll("org.a11y.Status") answered by the launcher: both switches off.
const std::string status_reply = bytes_of(
    "6c02010140000000060000003500000006017300040000003a312e32000000000801670005617b73767d00000000"
    "0000050175000300000007017300040000003a312e30000000003800000000000000090000004973456e61626c65"
    "6400016200000000000000001300000053637265656e526561646572456e61626c6564000162000000000000");
// PropertiesChanged of org.a11y.Status: IsEnabled on; then ScreenReaderEnabled on.
const std::string enabled_signal = bytes_of(
    "6c04010134000000080000007d00000001016f000d0000002f6f72672f613131792f627573000000020173001f00"
    "00006f72672e667265656465736b746f702e444275732e50726f7065727469657300080167000873617b73767d61"
    "73000000030173001100000050726f706572746965734368616e6765640000000000000007017300040000003a31"
    "2e30000000000f0000006f72672e613131792e5374617475730018000000090000004973456e61626c6564000162"
    "000000000100000000000000");
// Kept apart from enabled_signal because each signal carries one switch, which lets a test see
// that the other one is reported as absent and not as off.
const std::string reader_signal = bytes_of(
    "6c0401013c000000090000007d00000001016f000d0000002f6f72672f613131792f627573000000020173001f00"
    "00006f72672e667265656465736b746f702e444275732e50726f7065727469657300080167000873617b73767d61"
    "73000000030173001100000050726f706572746965734368616e6765640000000000000007017300040000003a31"
    "2e30000000000f0000006f72672e613131792e53746174757300200000001300000053637265656e526561646572"
    "456e61626c656400016200000100000000000000");

TEST(access_bus_watch, finds_the_unix_sockets_of_an_address_list) {
    struct address_case {
        const char* addresses;
        std::vector<bus_socket> sockets;
    };
    // An entry that is no usable unix socket yields nothing instead of failing the list, so the
    // tcp entry is passed over and the unix one after it still found. The path counts wherever it
    // stands among the keys. Its %2c becomes a comma only after the keys have been split at
    // commas, and %41 becomes A, giving /tmp/a,bA. An escape cut short, as in %2 at the end, drops
    // the entry.
    const address_case cases[] = {
        {"unix:path=/tmp/dbus-TPdSTELAPR,guid=621b05aa", {{"/tmp/dbus-TPdSTELAPR", false}}},
        {"unix:abstract=/tmp/dbus-x,guid=1", {{"/tmp/dbus-x", true}}},
        {"tcp:host=localhost,port=1;unix:path=/run/user/0/bus", {{"/run/user/0/bus", false}}},
        {"unix:guid=1,path=/tmp/a%2cb%41", {{"/tmp/a,bA", false}}},
        {"unix:path=/tmp/broken%2", {}},
        {"unix:tmpdir=/tmp", {}},
        {"", {}},
    };
    for (const address_case& c : cases) {
        EXPECT_EQ(bus_sockets(c.addresses), c.sockets) << c.addresses;
    }
}

TEST(access_bus_watch, reads_what_the_bus_and_the_launcher_answer) {
    // Four messages back to back, as a stream socket may deliver them. Each take_bus_message must
    // remove exactly its own bytes from the front, or the next call would start in the middle of a
    // message; the empty buffer at the end confirms it.
    std::string bytes = owned_reply + status_reply + enabled_signal + reader_signal;
    bus_message m;

    ASSERT_EQ(take_bus_message(bytes, m), bus_parse::message);
    bool owned = false;
    EXPECT_EQ(m.type, bus_method_return);
    EXPECT_EQ(m.reply_serial, 3u);
    EXPECT_TRUE(read_boolean(m, owned));
    EXPECT_TRUE(owned);

    ASSERT_EQ(take_bus_message(bytes, m), bus_parse::message);
    status_news news;
    EXPECT_TRUE(read_status(m, news));
    // Compared with false and not merely tested for falsehood: an empty optional is unequal to
    // false, so the reply must really have named the switch.
    EXPECT_EQ(news.is_enabled, false);
    EXPECT_EQ(news.screen_reader_enabled, false);

    ASSERT_EQ(take_bus_message(bytes, m), bus_parse::message);
    EXPECT_EQ(m.type, bus_signal);
    EXPECT_EQ(m.member, "PropertiesChanged");
    EXPECT_EQ(m.path, "/org/a11y/bus");
    EXPECT_TRUE(read_status(m, news));
    EXPECT_EQ(news.is_enabled, true);
    // news still held false here from the status reply before, so read_status has to clear what a
    // message does not mention; otherwise an old value would pass for fresh news.
    EXPECT_FALSE(news.screen_reader_enabled.has_value()) << "not in this signal";

    ASSERT_EQ(take_bus_message(bytes, m), bus_parse::message);
    EXPECT_TRUE(read_status(m, news));
    EXPECT_EQ(news.screen_reader_enabled, true);
    EXPECT_TRUE(bytes.empty());
}

TEST(access_bus_watch, waits_for_a_whole_message_and_refuses_what_is_not_one) {
    bus_message m;
    // Delivered a byte at a time, the message is whole only with its last byte.
    std::string bytes;
    for (size_t i = 0; i < status_reply.size(); i++) {
        // Asked before the byte is added, so the first round tries an empty buffer. An incomplete
        // answer must leave the bytes where they are, since the same buffer goes on growing.
        EXPECT_EQ(take_bus_message(bytes, m), bus_parse::incomplete) << "after " << i;
        bytes.push_back(status_reply[i]);
    }
    EXPECT_EQ(take_bus_message(bytes, m), bus_parse::message);

    std::string wrong_order = status_reply;
    // The first byte of a D-Bus message names its byte order, l or B. With any other value the
    // lengths after it cannot be read, so the answer is malformed and not incomplete, which would
    // mean waiting for more bytes.
    wrong_order[0]          = 'x';
    EXPECT_EQ(take_bus_message(wrong_order, m), bus_parse::malformed);

    // A body whose string runs past its end, and one of another signature, are not read.
    std::string cut = reader_signal;
    ASSERT_EQ(take_bus_message(cut, m), bus_parse::message);
    // Shortened after the message was taken, so the header and signature are still right and the
    // lack of bytes is left for read_status to notice.
    m.body.resize(m.body.size() - 24);
    status_news news;
    EXPECT_FALSE(read_status(m, news));
    bool value = false;
    EXPECT_FALSE(read_boolean(m, value));
}

TEST(access_bus_watch, writes_calls_the_reader_takes_back_whole) {
    std::string bytes =
        bus_method_call_bytes(7, bus_no_auto_start, "org.a11y.Bus", "/org/a11y/bus",
                              "org.freedesktop.DBus.Properties", "GetAll", {"org.a11y.Status"});
    bus_message m;
    ASSERT_EQ(take_bus_message(bytes, m), bus_parse::message);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(m.type, bus_method_call);
    EXPECT_EQ(m.serial, 7u);
    EXPECT_EQ(m.path, "/org/a11y/bus");
    EXPECT_EQ(m.member, "GetAll");
    EXPECT_EQ(m.signature, "s");
    // The body is one string: length, bytes, zero.
    EXPECT_EQ(m.body, std::string("\x0f\0\0\0org.a11y.Status\0", 20));
}

// A program started with the given "NAME=value" entries added to this process's environment,
// its output kept; ended (SIGTERM) with the object.
struct child {
    // -1 means there is no process to end: none was started, or wait() has already collected it.
    pid_t pid = -1;
    std::string output_path;
    child(const std::vector<std::string>& argv, const std::vector<std::string>& extra) {
        // mkstemp writes the unique name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char path[]  = "/tmp/vorlix_bus_watch_XXXXXX";
        const int fd = mkstemp(path);
        output_path  = path;
        // The extra entries go in first. If the inherited environment holds the same name, both
        // are passed on, and a lookup that takes the first match, as glibc's getenv does, finds
        // the one given here.
        std::vector<std::string> entries(extra);
        for (char** e = environ; *e != nullptr; ++e) entries.push_back(*e);
        std::vector<char*> envp, args;
        // The pointers lead into the strings of entries, so entries must be complete by now:
        // adding to it later could move the strings and leave envp dangling. The same holds for
        // words and args.
        for (std::string& e : entries) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> words(argv);
        for (std::string& a : words) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fd, 1);
        // Both streams share one open file and therefore one write position, so neither overwrites
        // the other's text.
        posix_spawn_file_actions_adddup2(&actions, fd, 2);
        posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(fd);
    }
    ~child() {
        // Skipped once wait() has collected the program, because the system may have given its
        // number to another process since. The waitpid after the signal blocks until the program
        // is gone and leaves no zombie behind.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        unlink(output_path.c_str());
    }
    // Opens the file anew and reads from its start, so it can be called again and again while the
    // program runs and returns all that was written so far; empty when the file cannot be opened.
    std::string output() const {
        std::string all;
        if (FILE* f = std::fopen(output_path.c_str(), "r")) {
            char chunk[512];
            for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) all.append(chunk, n);
            std::fclose(f);
        }
        return all;
    }
    // Waits until the program has ended; its exit code, or -1 when it did not end in time.
    int wait(int timeout_ms) {
        for (int waited = 0; waited < timeout_ms; waited += 10) {
            int status = 0;
            // With WNOHANG the call returns 0 at once while the program still runs. The loop
            // counts its 10 ms sleeps, so a timeout of 60000 means up to 6000 looks.
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                // A program ended by a signal has no exit code and gives -1 too. After a timeout
                // pid stays set, which leaves the ending to the destructor.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10000);
        }
        return -1;
    }
};

// A session bus of the test's own: the stock session configuration, whose service files would
// start the accessibility bus launcher for anyone who asks the bus to.
class access_bus_watch_on_a_bus : public ::testing::Test {
  protected:
    std::unique_ptr<child> bus;
    std::string address;
    void SetUp() override {
        // --nofork keeps the daemon in the process that was spawned, so the pid held by child is
        // the one to end.
        bus = std::make_unique<child>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"},
            std::vector<std::string>{});
        for (int waited = 0; waited < 30000 && address.empty(); waited += 10) {
            const std::string said = bus->output();
            const size_t at        = said.find("unix:");
            // The file may be read while the daemon is still writing, so the address counts only
            // once its newline is there; a half-written one would be cut short.
            if (at != std::string::npos && said.find('\n', at) != std::string::npos) {
                address = said.substr(at, said.find('\n', at) - at);
            }
            usleep(10000);
        }
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an
        // empty address.
        ASSERT_FALSE(address.empty()) << bus->output();
    }
    std::vector<std::string> on_the_bus() const {
        // The memory backend keeps GSettings values inside the process, so switching accessibility
        // on in a test does not change the settings of the user who runs it.
        return {"DBUS_SESSION_BUS_ADDRESS=" + address, "GSETTINGS_BACKEND=memory"};
    }
    // The tests' pyatspi probe, for its D-Bus commands.
    std::string probe(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{"/usr/bin/python3",
                                      VORLIX_SOURCE_DIR "/tests/support/atspi_probe.py"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        child p(argv, on_the_bus());
        EXPECT_EQ(p.wait(60000), 0) << p.output();
        return p.output();
    }
};

TEST_F(access_bus_watch_on_a_bus, without_the_launcher_asks_and_starts_nothing) {
    EXPECT_FALSE(wait_for_screen_reader(address, false));
    // Asked after the watch's question, when a launcher started by it would own the name.
    EXPECT_NE(probe({"name-owned", "org.a11y.Bus"}).find("= not-owned org.a11y.Bus"),
              std::string::npos)
        << "the question started the accessibility bus";
}

TEST_F(access_bus_watch_on_a_bus, is_active_once_a_screen_reader_switches_accessibility_on) {
    child launcher({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, on_the_bus());
    // Without this wait the next line could get its false simply because the launcher was not on
    // the bus yet.
    ASSERT_NE(probe({"wait-name", "org.a11y.Bus", "30"}).find("= owned"), std::string::npos);
    EXPECT_FALSE(wait_for_screen_reader(address, false)) << "switched off at first";

    std::future<bool> watched =
        std::async(std::launch::async, [&] { return wait_for_screen_reader(address, true); });
    // Still waiting after 300 ms shows that true makes the call watch on, where false got its
    // answer above; the switch then arrives during the watch.
    EXPECT_EQ(watched.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_NE(probe({"enable"}).find("= enabled"), std::string::npos);
    ASSERT_EQ(watched.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the watch missed the switch";
    EXPECT_TRUE(watched.get());
    EXPECT_TRUE(wait_for_screen_reader(address, false)) << "asked again, it is on";
}

TEST(access_bus_watch, without_a_bus_to_reach_gives_up_at_once) {
    // True asks to wait, yet there is nothing to wait on: no address, a socket path that does not
    // exist, and a transport bus_sockets passes over.
    for (const char* address : {"", "unix:path=/nonexistent/bus", "tcp:host=localhost,port=9"}) {
        EXPECT_FALSE(wait_for_screen_reader(address, true)) << address;
    }
}

} // namespace
