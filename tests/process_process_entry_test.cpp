// Process start-up: the executable's folder, the directories and the command line.
// prepare_process runs once per process, so each case runs it in a child process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/emulated_memory.h"
#include "core/shared_flags.h"
#include "platform/platform.h"
#include "process/process_entry.h"
#include "screen/page_table.h"
#include "strings/start_strings.h"

using namespace vorlix;

namespace {

std::string text_of(const string_desc* s) {
    // The descriptor's length bounds the copy, so the text needs no terminator and an empty string
    // gives "".
    return std::string(reinterpret_cast<const char*>(s->text), static_cast<size_t>(s->length));
}

// The expected folder comes from the function the table below checks. The start-up cases therefore
// prove only that prepare_process uses this folder, not that the cut itself is right.
std::string folder_of_this_test() {
    return executable_folder(platform_executable_path());
}

// Meant for one call per process: both vectors are static, so the argv pointers outlive the call,
// and neither is cleared.
void prepare_with(std::initializer_list<const char*> args) {
    static std::vector<std::string> storage;
    static std::vector<char*> argv;
    for (const char* a : args) storage.emplace_back(a);
    // The pointers are taken only once storage has its final size. Growing the vector moves the
    // strings, and a pointer to a short string's characters would then dangle.
    for (std::string& a : storage) argv.push_back(a.data());
    // argv ends with a null pointer as it does for main; args.size() does not count it.
    argv.push_back(nullptr);
    prepare_process(static_cast<int>(args.size()), argv.data());
}

} // namespace

// Only '/' separates: a backslash or a colon is an ordinary character of a name. A file directly
// under the root keeps "/" as its folder, while a path without a slash gives "".
TEST(executable_folder, cuts_before_the_last_slash_only) {
    struct row {
        const char* path;
        const char* folder;
    };
    for (row r :
         {row{"/usr/local/bin/vorlix", "/usr/local/bin"}, row{"/vorlix", "/"}, row{"vorlix", ""},
          row{"/opt/a:b\\c/vorlix", "/opt/a:b\\c"}, row{"/opt/x\\vorlix", "/opt"}, row{"", ""}})
        EXPECT_EQ(executable_folder(r.path), r.folder) << r.path;
}

// The child reports on stderr, which is what EXPECT_EXIT matches. The fields are start directory,
// executable directory, current directory after set-up, command line and pending error. The
// program's name is left out of the command line, and the arguments are joined by one space.
TEST(start_up, moves_into_the_executables_folder_and_keeps_the_start_directory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            chdir("/tmp");
            prepare_with({"vorlix", "first", "with space"});
            std::string now;
            platform_current_directory(now);
            std::fprintf(stderr, "[%s|%s|%s|%s|%d]",
                         text_of(start_strings().start_directory).c_str(),
                         text_of(start_strings().executable_directory).c_str(), now.c_str(),
                         text_of(start_strings().command_line_text).c_str(), error_pending.load());
            platform_exit_process(0);
        },
        ::testing::ExitedWithCode(0),
        ::testing::HasSubstr("[/tmp|" + folder_of_this_test() + "|" + folder_of_this_test() +
                             "|first with space|0]"));
}

TEST(start_up, without_arguments_the_command_line_is_empty) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            prepare_with({"vorlix"});
            std::fprintf(stderr, "[%d]", start_strings().command_line_text->length);
            platform_exit_process(0);
        },
        ::testing::ExitedWithCode(0), ::testing::HasSubstr("[0]"));
}

// The child removes the directory it stands in, so the start directory stays empty. The last 7
// expected is the screen byte at text_pages_offset + 1, not the error repeated. Exit code 2 tells
// a failed preparation from a wrong result.
TEST(start_up, a_deleted_working_directory_leaves_error_7_pending_after_set_up) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            char dir[] = "/tmp/vorlix-gone-XXXXXX";
            if (mkdtemp(dir) == nullptr || chdir(dir) != 0 || rmdir(dir) != 0)
                platform_exit_process(2);
            prepare_with({"vorlix"});
            // The screen is made all the same: the error is only reported after line 2.
            std::fprintf(stderr, "[%d|%d|%d|%d|%d]", error_pending.load(), event_pending.load(),
                         start_strings().start_directory->length, get_write_image(),
                         emulated_memory[text_pages_offset + 1]);
            platform_exit_process(0);
        },
        ::testing::ExitedWithCode(0), ::testing::HasSubstr("[7|1|0|-2|7]"));
}
