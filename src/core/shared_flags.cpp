#include "core/shared_flags.h"

#include "platform/platform.h"

namespace vorlix {

std::atomic<int32_t> event_pending{0};
std::atomic<int32_t> error_pending{0};
std::atomic<uint8_t> stop_threads{0};
std::atomic<uint32_t> program_wake_word{0};
std::atomic<int32_t> threads_stopped{0};
std::atomic<uint8_t> exit_requested{0};
std::atomic<int32_t> exit_request_bits{0};
std::atomic<int32_t> exit_trapped{0};
std::atomic<uint8_t> program_paused{0};
std::atomic<int32_t> window_may_open{0};
std::atomic<int32_t> display_thread_started{0};
std::atomic<int32_t> timer_pause_state{0};
std::atomic<int64_t> process_exit_code{0};
std::atomic<int32_t> screen_change_pause{0};
std::atomic<int32_t> auto_frames{1};
std::atomic<int32_t> frame_compare_valid{0};
std::atomic<uint32_t> display_news{0};

void post_display_news() {
    // The display thread clears the word with an exchange too, before it reads the page. Either
    // this exchange comes later and finds 0 (and wakes it), or the display thread's takes this
    // one's 1 and with it every store the caller made before: a change never waits unseen.
    if (display_news.exchange(1, std::memory_order_acq_rel) == 0)
        platform_wake_waiters(display_news);
}

} // namespace vorlix
