#include "display/window_host.h"

#include "platform/platform.h"

namespace vorlix {

void window_host_run(int, char**) {
    for (;;) platform_sleep_ms(100);
}

void set_window_title(string_desc*) {}

} // namespace vorlix
