#include "display/display_thread.h"

#include "platform/platform.h"
#include "runtime/program_end.h"
#include "runtime/shared_flags.h"

namespace vorlix {

void display_thread_main() {
    for (;;) {
        if (exit_request_bits.load() != 0 && exit_trapped.load() == 0) break;
        platform_sleep_ms(15);
        platform_sleep_ms(1);
        if (exit_requested.load() != 0) break;
    }
    shutdown();
}

} // namespace vorlix
