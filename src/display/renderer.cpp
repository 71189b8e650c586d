#include "display/renderer.h"

namespace vorlix {

int32_t window_resizable = 0;
int32_t window_fixed     = 1;
std::atomic<int32_t> fullscreen_mode{0};
std::atomic<int32_t> fullscreen_request{-1};
std::atomic<int32_t> fullscreen_linear{0};

void renderer_reset_state() {}
void request_full_screen(int32_t, int32_t) {}

} // namespace vorlix
