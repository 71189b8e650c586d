#include "process/shutdown.h"

#include "core/shared_flags.h"
#include "platform/platform.h"
#include "x11/clipboard.h"

namespace vorlix {

void shutdown() {
    stop_threads.store(1);
    platform_wake_all(program_wake_word);
    event_pending.store(1);
    while (threads_stopped.load() != 3) platform_sleep_ms(16);
    // A copy outlives the program when the desktop's clipboard manager takes it.
    clipboard_hand_over();
    // No files or connections are ever opened here, so there is nothing to close.
    platform_exit_process(static_cast<int>(process_exit_code.load()));
}

} // namespace vorlix
