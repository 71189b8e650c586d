// Where the compose table's text comes from and how it is read: the lookup order of the places,
// the locale's system file through locale.alias and compose.dir, includes put in place (or left
// out), and only regular files of a bounded size read, never a FIFO.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/compose_fixture.h"
#include "x11/compose_file.h"

using namespace vorlix;

namespace {

// A locale folder of its own, in both forms the listings have ("a b" and "a: b").
struct locale_folder {
    // Declared before environment, so it is constructed first and destroyed last: XLOCALEDIR is
    // handled while the folder it names still exists.
    compose_folder folder;
    scoped_environment environment;
    locale_folder() {
        // The doubled el_GR.utf8 line tells which match counts: el_GR.UTF-8 has a line in
        // compose.dir and xx_XX.UTF-8 has none, so taking the second alias would give no file at
        // all.
        folder.write("locale.alias", "# alias names, then the full names\n"
                                     "POSIX\t\t\tC\n"
                                     "de_DE.utf8:\t\tde_DE.UTF-8\n"
                                     "el_GR.utf8\t\tel_GR.UTF-8\n"
                                     "el_GR.utf8\t\txx_XX.UTF-8\n");
        // A relative file name is joined to the folder in XLOCALEDIR, an absolute one is handed
        // back as it stands. Neither iso8859-1/Compose nor /elsewhere/Compose is written here, so
        // the lookup cases depend on the listing alone and not on the file being there.
        folder.write("compose.dir", "# file names, then the full locale names\n"
                                    "iso8859-1/Compose\t\tC\n"
                                    "en_US.UTF-8/Compose:\ten_US.UTF-8\n"
                                    "en_US.UTF-8/Compose\tde_DE.UTF-8\n"
                                    "el_GR.UTF-8/Compose\tel_GR.UTF-8\n"
                                    "/elsewhere/Compose\tab_CD.UTF-8\n");
        // The two files hold different lines, E and G, so that an include of "%L" shows in its
        // text which of them was read.
        folder.write("en_US.UTF-8/Compose", "<e> : \"E\"\n");
        folder.write("el_GR.UTF-8/Compose", "<g> : \"G\"\n");
        environment.set("XLOCALEDIR", folder.path);
    }
    std::string at(const std::string& name) const { return folder.at(name); }
};

} // namespace

TEST(compose_file, the_locale_finds_its_system_file_through_the_alias_and_compose_dir) {
    locale_folder locales;
    struct locale_case {
        const char* locale;
        std::string file;
    };
    // An empty file means that the locale has no system file. Traced for de_DE.utf8: the alias
    // gives de_DE.UTF-8, whose compose.dir line names en_US.UTF-8/Compose. The last case names
    // something from the left column of compose.dir, so a search that matched either column would
    // wrongly find it.
    const locale_case cases[] = {
        {"de_DE.UTF-8", locales.at("en_US.UTF-8/Compose")},
        {"de_DE.utf8", locales.at("en_US.UTF-8/Compose")}, // an alias with its colon
        {"el_GR.utf8", locales.at("el_GR.UTF-8/Compose")}, // the first alias line counts
        {"C", locales.at("en_US.UTF-8/Compose")},          // not C's Latin-1 file
        {"POSIX", locales.at("en_US.UTF-8/Compose")},      // an alias of C
        {"ab_CD.UTF-8", "/elsewhere/Compose"},
        {"xx_YY.UTF-8", ""},
        {"iso8859-1/Compose", ""}, // a file name is no locale
    };
    for (const locale_case& c : cases) EXPECT_EQ(compose_system_file(c.locale), c.file) << c.locale;
}

TEST(compose_file, the_system_folder_is_the_one_the_library_reads) {
    scoped_environment environment;
    // A value inherited from the shell that runs the tests would replace the default folder, which
    // is the thing checked here. The expected paths come from the listings installed with Xlib, so
    // this test needs those on the machine.
    environment.unset("XLOCALEDIR");
    EXPECT_EQ(compose_system_file("de_DE.UTF-8"), "/usr/share/X11/locale/en_US.UTF-8/Compose");
    EXPECT_EQ(compose_system_file("el_GR.utf8"), "/usr/share/X11/locale/el_GR.UTF-8/Compose");
    EXPECT_EQ(compose_system_file("ja_JP.eucJP"), "/usr/share/X11/locale/ja/Compose");
}

TEST(compose_file, the_places_come_in_the_order_of_the_library) {
    locale_folder locales;
    struct places_case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> set; // the rest are unset
        const char* locale;
        std::vector<std::string> places;
    };
    const std::string en_us   = locales.at("en_US.UTF-8/Compose");
    // An empty XCOMPOSEFILE stays in the list as the place "", while an empty XDG_CONFIG_HOME
    // counts as unset and gives way to $HOME/.config. The en_US file closes each list and is not
    // repeated: de_DE.UTF-8 has it as its own system file, so it appears once, whereas el_GR.UTF-8
    // has its own file and then en_US's.
    const places_case cases[] = {
        {"every variable",
         {{"XCOMPOSEFILE", "/a"}, {"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}},
         "de_DE.UTF-8",
         {"/a", "/x/XCompose", "/h/.XCompose", en_us}},
        {"empty ones",
         {{"XCOMPOSEFILE", ""}, {"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}},
         "el_GR.UTF-8",
         {"", "/h/.config/XCompose", "/h/.XCompose", locales.at("el_GR.UTF-8/Compose"), en_us}},
        {"no home", {{"XDG_CONFIG_HOME", "/x"}}, "xx_YY.UTF-8", {"/x/XCompose", en_us}},
        {"nothing", {}, "C", {en_us}},
    };
    for (const places_case& c : cases) {
        scoped_environment environment;
        // All three are cleared first, so that a case sees just the variables in its set and
        // nothing from the tester's own session.
        for (const char* name : {"XCOMPOSEFILE", "XDG_CONFIG_HOME", "HOME"})
            environment.unset(name);
        for (const auto& [name, value] : c.set) environment.set(name, value);
        EXPECT_EQ(compose_file_places(c.locale), c.places) << c.name;
    }
}

TEST(compose_file, includes_are_put_in_place_or_left_out) {
    locale_folder locales;
    const compose_folder& d = locales.folder;
    d.write("leaf", "<a> <b> : \"X\"\n");
    // The file's name holds a real percent sign, which an include can reach only by writing it as
    // %%.
    d.write("pc%t", "<p> : \"P\"\n");
    d.write("sub/file", "<s> : \"S\"\n");
    d.fifo("pipe");
    scoped_environment environment;
    environment.set("HOME", d.path);
    const std::string leaf = "<a> <b> : \"X\"\n", own = "<c> : \"Y\"\n";
    // The default locale has a system file of its own, so "%L" giving the G line proves that the
    // locale was used and not the en_US fallback.
    struct include_case {
        std::string text;
        std::string made;
        const char* locale = "el_GR.UTF-8";
    };
    const include_case cases[] = {
        {"include \"" + d.at("leaf") + "\"\n" + own, leaf + own},
        {" \t include\t\"" + d.at("leaf") + "\" # the leaf\r\n", leaf},
        {"include\"" + d.at("leaf") + "\"\n", leaf},
        {"include \"%H/leaf\"\n", leaf},
        {"include \"%L\"\n", "<g> : \"G\"\n"},
        {"include \"%L\"\n", "<e> : \"E\"\n", "xx_YY.UTF-8"}, // no file of its own: en_US's
        {"include \"%S/el_GR.UTF-8/Compose\"\n", "<g> : \"G\"\n"},
        {"include \"%H/pc%%t\"\n", "<p> : \"P\"\n"},
        // Malformed, or no include for the library: the line goes, the rest stays.
        {"include \"%H/leaf\" <a>\n" + own, own},
        {"include \"%Q/leaf\"\n" + own, own},
        {"include \"%H/leaf\n" + own, own},
        {"include %H/leaf\n" + own, own},
        {"Include \"%H/leaf\"\n" + own, own},
        {"includes \"%H/leaf\"\n" + own, own},
        // Nothing to read there.
        {"include \"%H/missing\"\n" + own, own},
        {"include \"%H/pipe\"\n" + own, own},
        {"include \"%H/sub\"\n" + own, own},
        // A last line without its newline is no line.
        {own + "<d> : \"Z\"", own},
        {own + "include \"%H/leaf\"", own},
    };
    for (const include_case& c : cases) {
        d.write("top", c.text);
        std::string made;
        bool read = false;
        // Opening a FIFO for reading waits until something opens it for writing, and nothing does
        // here. The call therefore runs under returns_in_time, and a false from it ends the test
        // before read and made are looked at.
        ASSERT_TRUE(returns_in_time([&] { read = compose_file_text(d.at("top"), c.locale, made); },
                                    {d.at("pipe")}))
            << c.text;
        // Even a file whose include was left out counts as read; a bad include costs its own line
        // and not the whole table.
        EXPECT_TRUE(read) << c.text;
        EXPECT_EQ(made, c.made) << c.text;
    }

    // With no HOME the include line is dropped like a malformed one, rather than %H becoming empty
    // and the path turning into "/leaf".
    environment.unset("HOME");
    d.write("top", "include \"%H/leaf\"\n" + own);
    std::string made;
    ASSERT_TRUE(compose_file_text(d.at("top"), "el_GR.UTF-8", made));
    EXPECT_EQ(made, own) << "%H without HOME";
}

TEST(compose_file, includes_go_five_files_deep) {
    compose_folder d;
    // The chain is longer than the limit: d0 includes d1 and so on up to d7, which names a d8 that
    // is not there. Each file puts its include before its own line, so the deepest text read comes
    // out first.
    for (int i = 0; i <= 7; ++i) {
        d.write("d" + std::to_string(i), "include \"" + d.at("d" + std::to_string(i + 1)) +
                                             "\"\n<k" + std::to_string(i) + "> : \"x\"\n");
    }
    std::string made;
    ASSERT_TRUE(compose_file_text(d.at("d0"), "C", made));
    std::string lines;
    // The top file is depth 0, so a depth of five gives six lines, k5 down to k0. The include of
    // d6 inside d5 is left out, yet d5's own line stays.
    for (int i = compose_include_depth; i >= 0; --i)
        lines += "<k" + std::to_string(i) + "> : \"x\"\n";
    EXPECT_EQ(made, lines);
}

TEST(compose_file, a_fifo_a_folder_or_too_much_text_is_not_read) {
    compose_folder d;
    const std::string pipe = d.fifo("pipe");
    // Both start as the opposite of what is expected, so the checks below hold only if the call
    // itself clears the text and returns false.
    std::string made       = "left over";
    bool read              = true;
    ASSERT_TRUE(returns_in_time([&] { read = compose_file_text(pipe, "C", made); }, {pipe}));
    EXPECT_FALSE(read);
    EXPECT_EQ(made, "");
    EXPECT_FALSE(compose_file_text(d.path, "C", made)) << "a folder";
    EXPECT_FALSE(compose_file_text(d.at("missing"), "C", made));

    // Text up to the limit, includes counted, is read; a byte more is not.
    const std::string own     = "<c> : \"Y\"\n";
    const std::string leaf    = d.write("leaf", own);
    const std::string include = "include \"" + leaf + "\"\n";
    // Makes a comment line of exactly the given number of bytes, the '#' and the newline counted:
    // 5 gives "#---\n". It needs at least 2, as the subtraction is unsigned and would wrap.
    auto comment_of = [](size_t bytes) { return "#" + std::string(bytes - 2, '-') + "\n"; };
    struct limit_case {
        const char* name;
        std::string text;
        bool read;
        std::string made_tail; // the end of the text made
    };
    const size_t limit       = compose_text_limit;
    // The limit counts the text read, not the text made. In the third case the file is limit - 10
    // bytes long, its include line counted, and the 10 bytes of the leaf fill the rest. With one
    // byte more the include is left out and the file still counts as read, although the text made
    // would have been under the limit, since the include line itself is not part of it.
    const limit_case cases[] = {
        {"at the limit", comment_of(limit), true, "-\n"},
        {"a byte over", comment_of(limit + 1), false, ""},
        {"an include that fits", comment_of(limit - include.size() - own.size()) + include, true,
         own},
        {"an include a byte over", comment_of(limit - include.size() - own.size() + 1) + include,
         true, "-\n"},
    };
    for (const limit_case& c : cases) {
        const std::string file = d.write("big", c.text);
        // made is carried from case to case, so the size check below also shows that each call
        // replaces the old text and does not append to it.
        EXPECT_EQ(compose_file_text(file, "C", made), c.read) << c.name;
        // An empty tail matches whatever was made, so for the refused file only the return value
        // and the size are checked.
        EXPECT_TRUE(made.ends_with(c.made_tail)) << c.name;
        EXPECT_LE(made.size(), limit) << c.name;
    }
}
