// Vorlix as a desktop installs it: `cmake --install` into a temporary prefix, the copy there
// started the way its menu entry says, and the Debian package that `cpack -G DEB` makes, as
// lintian judges it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "support/reader_desk.h"
#include "support/vorlix_e2e.h"
#include "support/x_properties.h"
#include "x11/window_icon.h"

using namespace vorlix;
namespace fs = std::filesystem;

namespace {

const int icon_sizes[] = {16, 32, 48, 64, 128, 256};

// Every file an installation holds, relative to its prefix: cmake --install's, or the
// package's, which puts a game in games/ and compresses its manual page and changelog.
std::set<std::string> expected_files(bool package) {
    std::set<std::string> files{"share/applications/vorlix.desktop", "share/doc/vorlix/copyright"};
    if (package) {
        files.insert({"games/vorlix", "lib/games/vorlix/vorlix-access.so",
                      "share/man/man6/vorlix.6.gz", "share/doc/vorlix/changelog.gz"});
    } else {
        files.insert({"bin/vorlix", "lib/vorlix/vorlix-access.so", "share/man/man6/vorlix.6"});
    }
    for (int size : icon_sizes) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        files.insert("share/icons/hicolor/" + folder + "/apps/vorlix.png");
    }
    return files;
}

struct command_result {
    int status = -1; // the exit code, or -1 when the command did not end normally
    std::string output;
};

// Runs a command without a shell's word splitting; stdout and stderr together.
command_result run_command(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& word : argv) {
        line += " '";
        for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += "'";
    }
    line += " 2>&1";
    command_result result;
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
    const int status = pclose(pipe);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

std::string describe(const std::vector<std::string>& argv, const command_result& result) {
    std::string text;
    for (const std::string& word : argv) text += word + " ";
    return text + "-> " + std::to_string(result.status) + "\n" + result.output;
}

// A folder of its own under /tmp, removed with everything in it at the end.
struct temporary_folder {
    fs::path path;
    temporary_folder() {
        char name[] = "/tmp/vorlix_install_XXXXXX";
        if (mkdtemp(name) != nullptr) path = name;
    }
    ~temporary_folder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

// The regular files under root, relative to it.
std::set<std::string> files_under(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(root).string());
    }
    return files;
}

// The keys of a desktop entry's [Desktop Entry] group.
std::map<std::string, std::string> desktop_entry(const fs::path& path) {
    std::map<std::string, std::string> keys;
    std::ifstream in(path);
    std::string line, group;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            group = line;
        } else if (group == "[Desktop Entry]" && line.find('=') != std::string::npos) {
            keys[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        }
    }
    return keys;
}

// Width and height from a PNG's header; {0, 0} when the file is no PNG.
std::pair<uint32_t, uint32_t> png_size(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[24] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!in || std::memcmp(head, signature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) {
        return {0, 0};
    }
    auto big_endian = [&](int at) {
        return uint32_t(head[at]) << 24 | uint32_t(head[at + 1]) << 16 |
               uint32_t(head[at + 2]) << 8 | uint32_t(head[at + 3]);
    };
    return {big_endian(16), big_endian(20)};
}

// The program an Exec line starts, found as a launcher whose PATH begins with bin would.
fs::path program_of_exec_line(const std::string& exec, const fs::path& bin) {
    const std::string program = exec.substr(0, exec.find(' '));
    if (program.find('/') != std::string::npos) return program;
    return bin / program;
}

struct e2e_install : ::testing::Test {
    temporary_folder prefix;

    void SetUp() override {
        ASSERT_FALSE(prefix.path.empty()) << "cannot make a temporary prefix";
        const std::vector<std::string> install{VORLIX_CMAKE_COMMAND, "--install", VORLIX_BUILD_DIR,
                                               "--prefix", prefix.path.string()};
        const command_result result = run_command(install);
        ASSERT_EQ(result.status, 0) << describe(install, result);
    }
};

} // namespace

TEST_F(e2e_install, puts_the_program_its_manual_its_valid_menu_entry_and_its_icons) {
    EXPECT_EQ(files_under(prefix.path), expected_files(false));
    const fs::perms program = fs::status(prefix.path / "bin/vorlix").permissions();
    EXPECT_NE(program & fs::perms::others_exec, fs::perms::none);

    const fs::path entry = prefix.path / "share/applications/vorlix.desktop";
    const std::vector<std::string> validate{"desktop-file-validate", entry.string()};
    const command_result validated = run_command(validate);
    // It reports hints and warnings with status 0: a valid entry prints nothing at all.
    EXPECT_EQ(validated.status, 0) << describe(validate, validated);
    EXPECT_EQ(validated.output, "") << describe(validate, validated);

    const std::string icon = desktop_entry(entry)["Icon"];
    for (int size : icon_sizes) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const fs::path png =
            prefix.path / "share/icons/hicolor" / folder / "apps" / (icon + ".png");
        EXPECT_EQ(png_size(png), std::make_pair(uint32_t(size), uint32_t(size))) << png;
    }
}

TEST_F(e2e_install, the_installed_copy_starts_from_its_menu_entry_with_its_class_and_icon) {
    auto entry           = desktop_entry(prefix.path / "share/applications/vorlix.desktop");
    const fs::path start = program_of_exec_line(entry["Exec"], prefix.path / "bin");
    ASSERT_EQ(start, prefix.path / "bin/vorlix") << "Exec=" << entry["Exec"];

    vorlix_desk desk;
    ASSERT_TRUE(desk.start()) << desk.failure;
    vorlix_run run(desk, start.string());
    ASSERT_TRUE(run.start()) << run.failure;

    // A task bar finds the entry, and with it the name and icon, through the window's class.
    EXPECT_EQ(window_class(desk.x, run.window).class_name, entry["StartupWMClass"]);
    const std::vector<uint32_t> icon = window_cardinals(desk.x, run.window, "_NET_WM_ICON");
    EXPECT_EQ(icon, window_icon_cardinals());
    // Images of width, height and as many opaque pixels, back to back, in the sizes task bars
    // ask for.
    std::set<uint32_t> sizes;
    size_t at = 0;
    while (at + 2 <= icon.size()) {
        const uint32_t width = icon[at], height = icon[at + 1];
        ASSERT_EQ(width, height) << "image at word " << at;
        ASSERT_LE(at + 2 + size_t(width) * height, icon.size()) << "image at word " << at;
        for (size_t i = at + 2; i < at + 2 + size_t(width) * height; ++i) {
            ASSERT_EQ(icon[i] >> 24, 0xFFu) << "word " << i;
        }
        sizes.insert(width);
        at += 2 + size_t(width) * height;
    }
    EXPECT_EQ(at, icon.size()) << "words after the last image";
    EXPECT_EQ(sizes, (std::set<uint32_t>{16, 32, 48, 64}));

    const pid_t pid = run.pid;
    run.type("Explorer\n");
    EXPECT_TRUE(run.wait_for_row(1, "Willkommen beim explorer")) << run.last.dump();
    ASSERT_TRUE(run.key_and_time_exit("space")) << "no exit";
    EXPECT_EQ(run.exit_code, 0) << desk.x.output(pid);
}

// A copy of the program away from the build tree finds its screen reader module where it was
// put beside it: its terminal is on the accessibility bus.
void expect_read_by_a_screen_reader(const fs::path& program) {
    reader_desk desk;
    ASSERT_TRUE(desk.start()) << desk.failure;
    ASSERT_TRUE(desk.enable_accessibility()) << desk.probe_log;
    vorlix_run run(desk.desk, program.string());
    run.environment = desk.environment();
    ASSERT_TRUE(run.start()) << run.failure;
    const std::vector<std::string> tree = desk.probe({"tree", std::to_string(run.pid), "30"});
    ASSERT_EQ(tree.size(), 3u) << desk.probe_log << desk.x.output(run.pid);
    EXPECT_EQ(tree[2].rfind("node 2 terminal|", 0), 0u) << tree[2];
}

TEST_F(e2e_install, the_installed_copy_is_read_by_a_screen_reader) {
    expect_read_by_a_screen_reader(prefix.path / "bin/vorlix");
}

// One package for the suite, made by the build tree's CPack into a folder of its own.
struct e2e_install_package : ::testing::Test {
    static inline std::unique_ptr<temporary_folder> folder;
    static inline fs::path deb;
    static inline std::string failure; // why packing failed

    static void SetUpTestSuite() {
        folder = std::make_unique<temporary_folder>();
        const std::vector<std::string> pack{VORLIX_CPACK_COMMAND,
                                            "-G",
                                            "DEB",
                                            "--config",
                                            std::string(VORLIX_BUILD_DIR) + "/CPackConfig.cmake",
                                            "-B",
                                            folder->path.string()};
        const command_result packed = run_command(pack);
        // The name apt-get install ./vorlix_*.deb finds: package, version and architecture.
        std::string architecture = run_command({"dpkg", "--print-architecture"}).output;
        while (!architecture.empty() && architecture.back() == '\n') architecture.pop_back();
        deb =
            folder->path / ("vorlix_" + std::string(VORLIX_VERSION) + "_" + architecture + ".deb");
        if (packed.status != 0 || !fs::is_regular_file(deb)) failure = describe(pack, packed);
    }
    static void TearDownTestSuite() { folder.reset(); }
    void SetUp() override { ASSERT_EQ(failure, "") << deb; }
};

TEST_F(e2e_install_package,
       the_deb_holds_the_files_and_depends_on_the_libraries_the_program_needs) {
    // The files, as apt puts them under /usr.
    const command_result listing = run_command({"dpkg-deb", "-c", deb.string()});
    ASSERT_EQ(listing.status, 0) << listing.output;
    std::set<std::string> listed;
    std::istringstream lines(listing.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == '-') listed.insert(line.substr(line.rfind(' ') + 1));
    }
    std::set<std::string> expected;
    for (const std::string& file : expected_files(true)) expected.insert("./usr/" + file);
    EXPECT_EQ(listed, expected) << listing.output;

    std::map<std::string, std::string> fields;
    for (const char* field : {"Package", "Version", "Section", "Maintainer", "Depends"}) {
        std::string value = run_command({"dpkg-deb", "-f", deb.string(), field}).output;
        while (!value.empty() && value.back() == '\n') value.pop_back();
        fields[field] = value;
    }
    EXPECT_EQ(fields["Package"], "vorlix");
    EXPECT_EQ(fields["Version"], VORLIX_VERSION);
    EXPECT_EQ(fields["Section"], "games");
    EXPECT_NE(fields["Maintainer"].find('@'), std::string::npos) << fields["Maintainer"];

    // Every library the packed program loads comes from a package named in Depends.
    std::set<std::string> depends;
    std::istringstream alternatives(fields["Depends"]);
    for (std::string item; std::getline(alternatives, item, ',');) {
        std::istringstream choices(item);
        for (std::string choice; std::getline(choices, choice, '|');) {
            std::istringstream words(choice);
            std::string name;
            words >> name;
            depends.insert(name);
        }
    }
    const fs::path unpacked = folder->path / "unpacked";
    ASSERT_EQ(run_command({"dpkg-deb", "-x", deb.string(), unpacked.string()}).status, 0);
    // The program's libraries and its screen reader module's.
    std::vector<std::string> needed;
    for (const char* file : {"usr/games/vorlix", "usr/lib/games/vorlix/vorlix-access.so"}) {
        const command_result dynamic = run_command({"readelf", "-d", (unpacked / file).string()});
        ASSERT_EQ(dynamic.status, 0) << dynamic.output;
        std::istringstream dynamic_lines(dynamic.output);
        for (std::string line; std::getline(dynamic_lines, line);) {
            if (line.find("(NEEDED)") == std::string::npos) continue;
            const size_t open = line.find('['), close = line.find(']');
            if (open != std::string::npos && close > open) {
                needed.push_back(line.substr(open + 1, close - open - 1));
            }
        }
        ASSERT_FALSE(needed.empty()) << dynamic.output;
    }
    for (const std::string& library : needed) {
        const command_result owners = run_command({"dpkg", "-S", "*/" + library});
        std::vector<std::string> packages;
        std::istringstream owner_lines(owners.output);
        for (std::string line; std::getline(owner_lines, line);) {
            const size_t colon = line.find(": /");
            if (line.rfind("diversion", 0) == 0 || colon == std::string::npos) continue;
            std::istringstream names(line.substr(0, colon));
            for (std::string name; std::getline(names, name, ',');) {
                name.erase(0, name.find_first_not_of(' '));
                packages.push_back(name.substr(0, name.find(':')));
            }
        }
        bool depended_on = false;
        for (const std::string& package : packages) depended_on |= depends.count(package) > 0;
        EXPECT_TRUE(depended_on) << library << " comes from " << owners.output
                                 << "but Depends is: " << fields["Depends"];
    }
}

// Debian's own check of a package: no error and no warning (its remarks, I:, are kept quiet).
TEST_F(e2e_install_package, the_packed_program_is_read_by_a_screen_reader) {
    const fs::path unpacked = folder->path / "unpacked_for_reader";
    ASSERT_EQ(run_command({"dpkg-deb", "-x", deb.string(), unpacked.string()}).status, 0);
    expect_read_by_a_screen_reader(unpacked / "usr/games/vorlix");
}

TEST_F(e2e_install_package, lintian_finds_no_error_or_warning) {
    const command_result checked = run_command({"lintian", deb.string()});
    std::string complaints;
    std::istringstream lines(checked.output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) complaints += line + "\n";
    EXPECT_EQ(complaints, "") << checked.output;
    EXPECT_EQ(checked.status, 0) << checked.output;
}
