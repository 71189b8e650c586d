// The screen-mode statement on its text path: the default 80 x 25 screen with
// eight pages in emulated memory at 0xB8000 + 4096 * page.
#pragma once

#include <cstdint>

namespace vorlix {

extern int32_t active_page_number; // page last chosen as the active page

void set_screen_mode(int32_t mode, int32_t colour_switch, int32_t active_page, int32_t visible_page,
                     int32_t fifth, int32_t passed);

} // namespace vorlix
