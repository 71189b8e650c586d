// The menu application's paths as one table of cases: what is typed from the menu prompt on and
// the whole screen at the end prompt. The in-process suite plays every case; the end-to-end
// suite plays those marked in_window through real key events on the real window.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vorlix {

using screen_rows = std::vector<std::pair<int, std::string>>;

struct app_case {
    std::string name;
    std::string typed;  // the keys from the menu prompt on; '\n' is Enter
    screen_rows screen; // every row that is not blank once the end prompt shows
    bool in_window;     // also played end to end (one path of each app, and the refused comma)
};

const std::vector<app_case>& app_cases();

// The start screen with the menu prompt and what was typed behind it.
screen_rows start_screen_rows(const std::string& typed = "");

} // namespace vorlix
