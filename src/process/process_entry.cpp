#include "process/process_entry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "access/access.h"
#include "core/emulated_memory.h"
#include "core/errors.h"
#include "core/handle_list.h"
#include "core/shared_flags.h"
#include "core/time_base.h"
#include "core/timeline.h"
#include "core/timer_table.h"
#include "core/variable_pool.h"
#include "frames/frame_pass.h"
#include "frames/frame_pool.h"
#include "input/input_devices.h"
#include "input/key_buffers.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "platform/limits.h"
#include "platform/platform.h"
#include "process/command_line.h"
#include "process/start_limits.h"
#include "process/thread_loops.h"
#include "render/renderer.h"
#include "screen/fonts.h"
#include "screen/page_table.h"
#include "screen/text_screen.h"
#include "strings/start_strings.h"
#include "x11/window_host.h"

namespace vorlix {

namespace {

// The compiled-in option: the window frame is resizable.
constexpr bool window_resizable = true;

// What the entry keeps of its start: set on the first thread before the program thread starts.
struct process_start {
    int program_argc             = 0;       // as passed to the process
    char** program_argv          = nullptr; // handed to the window host
    program_body started_program = nullptr; // the body the program thread runs (read only by it)
};
process_start started;

std::string join_arguments(int argc, char** argv) {
    std::string joined;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) joined += ' ';
        joined += argv[i];
    }
    return joined;
}

void start_thread_or_die(thread_body body) {
    if (platform_start_thread(body)) return;
    std::string why         = std::string("cannot start a thread: ") + std::strerror(errno);
    const std::string limit = platform_limit_note(limit_kind::threads);
    if (!limit.empty()) why += " (" + limit + ")";
    platform_end_with_line(why.c_str());
}

} // namespace

std::string executable_folder(const std::string& path) {
    size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) return "";
    return cut == 0 ? "/" : path.substr(0, cut);
}

void prepare_process(int argc, char** argv) {
    renderer_reset_state();
    frame_pool_reset();
    frame_pass_reset();
    renderer_set_window_resizable(window_resizable);

    handle_lists_create();
    mouse_queue_create();

    timer_table_reset();
    fonts_fill_metrics();
    image_table_clear_and_reserve();
    key_buffers_init();
    variable_pool_init(1048576);

    std::memset(emulated_memory, 0, emulated_memory_size);
    strings_make_low_memory_strings();

    // A directory that cannot be read is reported only once the screen exists: raised here, it
    // would stop set_screen_mode below and leave the program without a screen.
    error_code directory_error = error_code::no_error;
    std::string directory;
    if (!platform_current_directory(directory)) {
        directory_error = errno == ENOENT ? error_code::out_of_memory : error_code::internal_error;
        directory.clear();
    }

    std::string folder = executable_folder(platform_executable_path());
    if (!folder.empty()) platform_change_directory(folder);
    std::string now_in;
    if (!platform_current_directory(now_in)) now_in.clear();
    make_start_strings(directory, now_in, join_arguments(argc, argv));

    started.program_argc = argc;
    started.program_argv = argv;
    set_program_name(argc > 0 ? argv[0] : nullptr);

    take_time_base();
    keyboard_start();
    fonts_fill_tables();
    set_screen_mode(0, 0, 0, 0, 0, 1);
    input_devices_create();

    if (directory_error != error_code::no_error) raise_error(directory_error);
}

void process_entry(int argc, char** argv, program_body body) {
    platform_open_missing_standard_streams();
    // Answered before anything else: no display, window or thread is needed for them.
    const std::string answer = command_line_answer(argc, argv);
    if (!answer.empty()) {
        std::fputs(answer.c_str(), stdout);
        platform_exit_process(0);
    }
    timeline_mark_once(vorlix_timeline.entered);
    platform_end_uncaught_out_of_memory();
    window_host_set_driver_environment();
    require_start_limits();
    window_host_require_display();
    prepare_process(argc, argv);

    frame_shown_notify.store(access_frame_shown);
    started.started_program = body;
    start_thread_or_die([] { program_thread_entry(started.started_program); });
    start_thread_or_die(timer_thread_loop);
    display_thread_started.store(1);
    start_thread_or_die(display_thread_main);

    // Screen reader support watches on a thread of its own; nothing here waits for it.
    access_start();
    // This program always has a window; the window host waits for the word itself.
    window_may_open.store(1);
    window_host_run(started.program_argc, started.program_argv);
}

} // namespace vorlix
