#include "screen/text_screen.h"

namespace vorlix {

std::atomic<int32_t> screen_change_pause{0};
std::atomic<int32_t> auto_frames{1};
std::atomic<int32_t> frame_compare_valid{0};
int32_t active_page_number = 0;

void set_screen_mode(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}

} // namespace vorlix
