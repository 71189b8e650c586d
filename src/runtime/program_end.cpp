/*
 * Ending takes two steps: end_program sets exit_requested and parks its thread, and shutdown exits
 * once threads_stopped holds both bits.
 */
#include "runtime/program_end.h"

#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/shared_flags.h"

namespace vorlix {

void end_program() {
    exit_requested.store(1);
    program_thread_park();
}

void shutdown() {
    stop_threads.store(1);
    event_pending.store(1);
    while (threads_stopped.load() != 3) platform_sleep_ms(16);
    platform_exit_process(static_cast<int>(process_exit_code.load()));
}

} // namespace vorlix
