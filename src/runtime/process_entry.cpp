/*
 * Builds the process state on the first thread, then starts the program, timer and display threads
 * and hands the first thread to the window host. process_entry runs prepare_process to its end
 * before it starts a thread, so the tables, directory strings and time base are filled in by the
 * time the thread bodies run. The timer loop then fires due timers until stop_threads is set, and
 * reports its end through threads_stopped.
 */
#include "runtime/process_entry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/application.h"
#include "display/display_thread.h"
#include "display/frame_pool.h"
#include "display/mouse.h"
#include "display/renderer.h"
#include "display/window_host.h"
#include "input/key_buffers.h"
#include "input/keyboard.h"
#include "platform/platform.h"
#include "runtime/emulated_memory.h"
#include "runtime/errors.h"
#include "runtime/handle_list.h"
#include "runtime/input_devices.h"
#include "runtime/shared_flags.h"
#include "runtime/timer_table.h"
#include "runtime/variable_pool.h"
#include "screen/fonts.h"
#include "screen/image.h"
#include "screen/text_screen.h"

namespace vorlix {

uint32_t start_clock              = 0;
uint32_t midnight_offset_at_start = 0;
string_desc* start_directory      = nullptr;
string_desc* executable_directory = nullptr;
string_desc* command_line_text    = nullptr;
int program_argc                  = 0;
char** program_argv               = nullptr;

namespace {

string_desc* permanent_copy(const std::string& text) {
    string_desc* s = string_new(0, false);
    return string_assign(s, string_new_text(text.data(), static_cast<int32_t>(text.size())));
}

// Argument 0 is left out and quoting is not restored: the arguments "a" and "b c" give "a b c",
// and a call without arguments gives an empty string.
std::string join_arguments(int argc, char** argv) {
    std::string joined;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) joined += ' ';
        joined += argv[i];
    }
    return joined;
}

// Waits for the calendar second to change so that the BIOS tick count starts on a whole second.
void take_time_base() {
    int64_t first = platform_calendar_seconds();
    int64_t now   = first;
    // A negative time means the calendar could not be read: the wait is skipped, now stays
    // negative and the offset below becomes 0.
    if (first >= 0) {
        while ((now = platform_calendar_seconds()) == first) platform_sleep_ms(1);
    }
    // Read straight after the second changed, so that start_clock and the midnight offset describe
    // the same moment.
    start_clock = platform_clock_ms();
    int hour = 0, minute = 0, second = 0;
    // At 01:02:03 this gives 3723 seconds, stored as 3723000 ms.
    if (now >= 0 && platform_local_time(now, hour, minute, second))
        midnight_offset_at_start =
            static_cast<uint32_t>((hour * 3600 + minute * 60 + second) * 1000);
    else
        midnight_offset_at_start = 0;
}

// Returns only when the thread was started; otherwise the process ends with code 1.
void start_thread_or_die(thread_body body) {
    if (platform_start_thread(body)) return;
    std::fprintf(stderr, "vorlix: cannot start a thread: %s\n", std::strerror(errno));
    platform_exit_process(1);
}

} // namespace

std::string executable_folder(const std::string& path) {
    size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) return "";
    // For "/x" the cut is 0 and substr would give "", which prepare_process takes as no folder to
    // move to.
    return cut == 0 ? "/" : path.substr(0, cut);
}

void prepare_process(int argc, char** argv) {
    renderer_reset_state();
    frame_pool_reset();
    window_resizable = 1;
    window_fixed     = 0;

    mouse_queue_list      = handle_list_new(32);
    file_stream_list      = handle_list_new(16);
    connection_list       = handle_list_new(40);
    connection_host_list  = handle_list_new(40);
    hardware_image_list   = handle_list_new_locked(80);
    hardware_command_list = handle_list_new(112);
    mouse_queue_create();

    timer_table_reset();
    fonts_fill_metrics();
    image_table_reset_reserve();
    key_buffers_init();
    variable_pool_init(1048576);

    std::memset(emulated_memory, 0, emulated_memory_size);
    strings_make_low_memory_strings();

    // A directory that cannot be read is reported only once the screen exists (after step 16
    // below): raised here, it would stop set_screen_mode and leave the program without a screen.
    int32_t directory_error = 0;
    std::string directory;
    // Must come before the move to the executable's folder, which changes the working directory.
    // errno is read before another call can overwrite it.
    if (!platform_current_directory(directory)) {
        directory_error = errno == ENOENT ? 7 : 51;
        directory.clear();
    }
    start_directory = permanent_copy(directory);

    std::string folder = executable_folder(platform_executable_path());
    if (!folder.empty()) platform_change_directory(folder);
    // Read back instead of copied from folder, so it names the directory the process is really in,
    // even if no move took place.
    std::string now_in;
    if (!platform_current_directory(now_in)) now_in.clear();
    executable_directory = permanent_copy(now_in);

    command_line_text = permanent_copy(join_arguments(argc, argv));
    program_argc      = argc;
    program_argv      = argv;

    take_time_base();
    keyboard_start();
    fonts_fill_tables();
    set_screen_mode(0, 0, 0, 0, 0, 1);
    input_devices_create();

    if (directory_error != 0) raise_error(directory_error);
}

void process_entry(int argc, char** argv) {
    window_host_set_driver_environment();
    prepare_process(argc, argv);

    start_thread_or_die(program_thread_entry);
    start_thread_or_die(timer_thread_loop);
    // Set only now, so set_screen_mode in prepare_process still saw 0.
    display_thread_started.store(1);
    start_thread_or_die(display_thread_main);

    window_may_open.store(1);
    while (window_may_open.load() != 1) platform_sleep_ms(100);
    window_host_run(argc, argv);
}

void program_thread_entry() {
    platform_set_thread_name("vorlix-program");
    application_main();
}

void timer_thread_loop() {
    platform_set_thread_name("vorlix-timer");
    for (;;) {
        // Taken before stop_threads is looked at: a shutdown after that look changes the word
        // and so ends the idle wait below at once.
        const uint32_t seen = program_wake_word.load();
        if (stop_threads.load() != 0) {
            // fetch_or keeps the program thread's bit 0; a plain store could erase it, and
            // shutdown waits for both bits.
            threads_stopped.fetch_or(2);
            return;
        }
        int32_t pause = timer_pause_state.load();
        // Answers a pause request (1) with 2. Timers fire only while the state is 0.
        if (pause == 1) timer_pause_state.store(pause = 2);
        if (pause == 0) timer_table_fire_due(platform_clock_ms() * 0.001);
        // With no timer switched on nothing can fall due and the thread only waits for the
        // shutdown: a wake-up every millisecond would cost more than all the others together.
        bool timing = false;
        for (const timer_entry& t : timer_table) timing = timing || (t.in_use && t.active);
        if (timing) {
            platform_sleep_ms(1);
        } else {
            // The limit ends the wait even if the word stays the same, so stop_threads and the
            // timer table are looked at again.
            platform_wait_while_equal(program_wake_word, seen, timer_idle_limit_ms);
        }
    }
}

} // namespace vorlix
