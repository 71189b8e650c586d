// The screen-mode statement on its text path: the default 80 x 25 screen with
// eight pages in emulated memory at 0xB8000 + 4096 * page.
#pragma once

#include <cstdint>

namespace vorlix {

// The screen-mode statement. arguments_given: bit 0 mode, bit 2 (4) active page, bit 3 (8)
// visible page given. This runtime builds the text mode 0 alone: the graphics modes and the page
// arguments raise feature_unavailable; the colour switch and the argument after the visible
// page are ignored.
void set_screen_mode(int32_t mode, int32_t colour_switch, int32_t active_page, int32_t visible_page,
                     int32_t ignored_argument, int32_t arguments_given);
// Page last chosen as the active page (0 after a mode change).
int32_t active_page_number();

} // namespace vorlix
