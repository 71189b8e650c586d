/*
 * Compares a lone argument with two fixed words and returns ready-made text; printing it and
 * ending the process are left to the caller.
 */
#include "process/command_line.h"

#include <cstring>

namespace vorlix {

namespace {

// Raw string: line breaks and indentation reach the reader as typed. Exit code 1 below repeats
// exit_code_x_display, so change both together.
constexpr char usage[] =
    R"(Usage: vorlix [--help | --version]

Vorlix is a small German toy operating system on an emulated PC colour text screen of
80 x 25 cells in the VGA font, stretched over the whole monitor. It greets you, lists four
apps (Explorer, Browser, Schreiber, Taschenrechner), reads your choice and answers. It needs
an X display (DISPLAY). Any other arguments are kept for the program.

Keys and mouse:
  Alt+Enter           window, full screen stretched, stretched and smoothed, keeping the
                      aspect ratio, the same smoothed, and back to the window
  Pause               holds the program until the next key
  Ctrl+Break, Alt+F4  end it, as closing the window does
  left button         selects cells (drag, double-click a word, triple-click a row) and
                      copies them into the PRIMARY and CLIPBOARD selections
  middle button       pastes the text as typed keys

Exit codes:
  0  every normal end and every error path
  1  the X display cannot be used, or goes away while Vorlix runs

--help shows this text and --version the version; both end at once with code 0.
)";

} // namespace

std::string command_line_answer(int argc, char** argv) {
    // argc counts the program name too, so 2 means one argument; "vorlix --help x" has 3 and gets
    // "". This also keeps argv[1] from being read when absent.
    if (argc != 2) return "";
    if (std::strcmp(argv[1], "--help") == 0) return usage;
    // The literals are joined at compile time, so VORLIX_VERSION must expand to a string literal.
    if (std::strcmp(argv[1], "--version") == 0) return "vorlix " VORLIX_VERSION "\n";
    return "";
}

} // namespace vorlix
