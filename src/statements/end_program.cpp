#include "statements/end_program.h"

#include "core/errors.h"
#include "core/shared_flags.h"
#include "input/key_buffers.h"
#include "platform/platform.h"
#include "screen/page_table.h"
#include "screen/print.h"
#include "strings/string_heap.h"

namespace vorlix {

namespace {
// Two turns of the window thread's loop take about 33 ms; a stalled one is not waited for.
constexpr int32_t key_events_read_bound_ms = 200;
} // namespace

void end_program() {
    // No files or connections are ever opened here, so there is nothing to close.
    exit_trapped.store(0);
    set_write_image(get_display_image());
    int32_t last = image_state().write_image->height;
    set_print_view(last, last, 3);
    print_string(string_state().empty_string, 1);
    print_string(string_new_cstr("Press any key to continue"), 0);
    // Keys typed before the message may still be unread by the window thread on a busy machine:
    // they are read now, and used up below with the others typed ahead. The message is shown
    // first, with the output before it (a screen reader reads the two as one answer); a key
    // pressed in the few ms since it appeared is no answer to it.
    wait_for_key_events_read(key_events_read_bound_ms);
    // A key that types nothing (one the code page lacks, or Ctrl with a key that has no control
    // code) ends the wait too: it shows as a press, not in the typed-key buffer.
    const uint32_t presses_at_message = wait_ending_presses_so_far();

    uint32_t end_mark = string_state().temp_list_count;
    // Keys typed before the message appeared must not end the wait.
    for (;;) {
        int32_t got_key = string_not_equal(read_key_string(), string_new(0, true));
        if (release_temporaries(end_mark, got_key) == 0) break;
        platform_sleep_ms(0);
    }

    auto_frames.store(1);
    for (;;) {
        platform_sleep_ms(100);
        if (stop_threads.load() != 0) program_thread_park();
        int32_t no_key = string_equal(read_key_string(), string_new(0, true));
        if (release_temporaries(end_mark, no_key) == 0) break;
        if (wait_ending_presses_so_far() != presses_at_message) break;
    }

    exit_requested.store(1);
    program_thread_park();
}

} // namespace vorlix
