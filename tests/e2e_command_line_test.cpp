// The command lines build/vorlix answers by itself, "--help" and "--version", without a display;
// every other one starts the program, which then needs the display.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// exit_code stays -1 when fork or waitpid fails, so a run that never took place matches no
// expected code.
struct outcome {
    int exit_code = -1; // or 128 + signal
    std::string out;
    std::string err;
};

// Reads the whole file before deleting it. A file that cannot be opened gives an empty string, the
// same as a program that printed nothing.
std::string read_and_remove(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

// Runs build/vorlix with the arguments and no DISPLAY in its environment.
outcome run_without_display(const std::vector<std::string>& arguments) {
    // mkstemp writes the unique name over the X's, so these must be writable arrays; the same
    // names later serve to read the files back.
    char out_path[] = "/tmp/vorlix_command_line_out_XXXXXX";
    char err_path[] = "/tmp/vorlix_command_line_err_XXXXXX";
    const int out = mkstemp(out_path), err = mkstemp(err_path);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out, 1);
        dup2(err, 2);
        // Changed in the child only: the test process keeps its own DISPLAY for later tests.
        unsetenv("DISPLAY");
        // The pointers borrow the strings in arguments, which outlive the execv call; execv needs
        // the closing null pointer.
        std::vector<char*> argv{const_cast<char*>(VORLIX_BINARY)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit keeps the forked copy from running the test program's
        // exit handlers, and 127 differs from the 0 and 1 the tests expect.
        _exit(127);
    }
    close(out);
    close(err);
    outcome result;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        // A child ended by SIGKILL (9) gives 137, which keeps a crash apart from a normal exit.
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Read only after the wait, when the child has written all its output.
    result.out = read_and_remove(out_path);
    result.err = read_and_remove(err_path);
    return result;
}

} // namespace

TEST(e2e_command_line, help_tells_the_keys_and_exit_codes_on_stdout_without_a_display) {
    const outcome help = run_without_display({"--help"});
    EXPECT_EQ(help.exit_code, 0) << help.err;
    EXPECT_EQ(help.err, "");
    // Searching backwards from position 0 can match only at the very start, so nothing may precede
    // the usage line.
    EXPECT_EQ(help.out.rfind("Usage: vorlix [--help | --version]\n", 0), 0u) << help.out;
    for (const char* told :
         {"toy operating system", "Alt+Enter", "Pause", "Ctrl+Break", "Alt+F4", "selects cells",
          "pastes", "Exit codes:", "\n  0  every normal end", "\n  1  the X display"}) {
        EXPECT_NE(help.out.find(told), std::string::npos) << told << " missing from:\n" << help.out;
    }
}

TEST(e2e_command_line, version_prints_the_version_without_a_display) {
    const outcome version = run_without_display({"--version"});
    EXPECT_EQ(version.exit_code, 0) << version.err;
    EXPECT_EQ(version.out, "vorlix " VORLIX_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

// Anything else is the program's own command line: the program starts, and finds no display.
TEST(e2e_command_line, every_other_command_line_starts_the_program) {
    // Near misses: no argument, both options together, an extra word, other spellings and case.
    const std::vector<std::vector<std::string>> others = {
        {}, {"--help", "--version"}, {"--version", "x"}, {"-h"}, {"--HELP"}, {"help"}, {"--help="},
    };
    for (const std::vector<std::string>& arguments : others) {
        std::string line;
        for (const std::string& a : arguments) line += " " + a;
        const outcome started = run_without_display(arguments);
        EXPECT_EQ(started.exit_code, 1) << "vorlix" << line;
        EXPECT_EQ(started.out, "") << "vorlix" << line;
        EXPECT_EQ(started.err,
                  "vorlix: DISPLAY is not set: start it inside an X session, or under Xvfb\n")
            << "vorlix" << line;
    }
}
