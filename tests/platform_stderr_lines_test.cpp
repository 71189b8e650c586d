// Writes to stderr that never wait, whatever stderr is: a pipe with room or full or without a
// reader, a socket, a file, a closed or read-only descriptor. A full pipe or socket drops the
// text at once; the descriptor's own mode, shared with other processes, never changes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "platform/stderr_lines.h"

using namespace vorlix;

namespace {

// Both ends of what the text is written to, and what the reading end has once it is written.
struct target {
    int write_end = -1, read_end = -1;
    ~target() {
        if (write_end >= 0) close(write_end);
        if (read_end >= 0) close(read_end);
    }
    std::string read_all() const {
        if (read_end < 0) return "";
        fcntl(read_end, F_SETFL, fcntl(read_end, F_GETFL) | O_NONBLOCK);
        std::string all;
        char chunk[65536];
        for (ssize_t n; (n = read(read_end, chunk, sizeof chunk)) > 0;) all.append(chunk, n);
        return all;
    }
};

// Fills fd to the brim without blocking (through the flag, cleared again); the bytes written.
size_t fill(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'x');
    size_t filled = 0;
    for (size_t size = block.size(); size > 0; size /= 2) {
        while (write(fd, block.data(), size) == static_cast<ssize_t>(size)) filled += size;
    }
    fcntl(fd, F_SETFL, flags);
    return filled;
}

// Writes on a thread of its own: a write that waits is a hang, told after 10 s.
struct write_result {
    bool returned = false;
    bool written  = false;
};
write_result write_bounded(int fd, const std::string& text) {
    auto done = std::make_shared<std::atomic<int>>(-1);
    std::thread([fd, text, done] {
        done->store(platform_write_without_waiting(fd, text.data(), text.size()) ? 1 : 0);
    }).detach();
    for (int waited = 0; waited < 10000 && done->load() < 0; waited += 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {done->load() >= 0, done->load() == 1};
}

} // namespace

TEST(stderr_lines, a_line_goes_whole_or_not_at_once_and_the_descriptor_keeps_its_mode) {
    // A pipe's reader that went away would raise SIGPIPE, as it does for the program, which
    // ignores it from its start.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string line = "vorlix: a line\n";
    struct row {
        const char* what;
        bool socket;         // a socket pair, else a pipe
        bool filled;         // full before the write
        bool reader_gone;    // the reading end closed
        bool expect_written; // and then on the reading end: the filler, and the line if written
    };
    const row rows[] = {
        {"a pipe with room", false, false, false, true},
        {"a full pipe", false, true, false, false},
        {"a pipe nobody holds the reading end of", false, false, true, false},
        {"a socket with room", true, false, false, true},
        {"a full socket", true, true, false, false},
    };
    for (const row& r : rows) {
        target t;
        int ends[2];
        ASSERT_EQ(r.socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, ends) : pipe(ends), 0) << r.what;
        t.read_end         = ends[0];
        t.write_end        = ends[1];
        const size_t there = r.filled ? fill(t.write_end) : 0;
        if (r.reader_gone) {
            close(t.read_end);
            t.read_end = -1;
        }
        const int flags_before = fcntl(t.write_end, F_GETFL);
        const write_result w   = write_bounded(t.write_end, line);
        ASSERT_TRUE(w.returned) << r.what << ": the write waited";
        EXPECT_EQ(w.written, r.expect_written) << r.what;
        EXPECT_EQ(fcntl(t.write_end, F_GETFL), flags_before) << r.what << ": its mode changed";
        if (!r.reader_gone) {
            EXPECT_EQ(t.read_all(), std::string(there, 'x') + (r.expect_written ? line : ""))
                << r.what;
        }
    }
}

TEST(stderr_lines, a_file_takes_the_line_where_its_offset_is_and_other_descriptors_none) {
    char path[]  = "/tmp/vorlix_stderr_lines_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "before\n", 7), 7);
    EXPECT_TRUE(platform_write_without_waiting(fd, "a line\n", 7));
    EXPECT_TRUE(platform_write_without_waiting(fd, "and one more\n", 13));
    close(fd);
    FILE* in = std::fopen(path, "r");
    ASSERT_NE(in, nullptr);
    char text[64] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, in), 27u);
    std::fclose(in);
    unlink(path);
    EXPECT_STREQ(text, "before\na line\nand one more\n");

    // Read-only, or closed: nothing to write to.
    const int read_only = open("/dev/null", O_RDONLY);
    ASSERT_GE(read_only, 0);
    EXPECT_FALSE(platform_write_without_waiting(read_only, "x\n", 2));
    close(read_only);
    EXPECT_FALSE(platform_write_without_waiting(read_only, "x\n", 2));
}

TEST(stderr_lines, the_program_line_is_one_write_of_its_prefix_and_words) {
    target t;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    t.read_end            = ends[0];
    t.write_end           = ends[1];
    const int kept_stderr = dup(STDERR_FILENO);
    ASSERT_GE(kept_stderr, 0);
    dup2(t.write_end, STDERR_FILENO);
    platform_write_vorlix_line("cannot start a thread");
    // A line longer than its buffer keeps its start and its newline.
    platform_write_vorlix_line(std::string(5000, 'w'));
    dup2(kept_stderr, STDERR_FILENO);
    close(kept_stderr);
    const std::string said  = t.read_all();
    const std::string first = "vorlix: cannot start a thread\n";
    ASSERT_EQ(said.substr(0, first.size()), first);
    const std::string second = said.substr(first.size());
    EXPECT_EQ(second.substr(0, 9), "vorlix: w");
    EXPECT_LT(second.size(), 5000u);
    EXPECT_EQ(second.back(), '\n');
    EXPECT_EQ(second.find_first_not_of('w', 8), second.size() - 1);
}
