#include "process/process_entry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/emulated_memory.h"
#include "core/errors.h"
#include "core/handle_list.h"
#include "core/shared_flags.h"
#include "core/time_base.h"
#include "core/timeline.h"
#include "core/timer_table.h"
#include "core/variable_pool.h"
#include "frames/frame_pool.h"
#include "input/input_devices.h"
#include "input/key_buffers.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "platform/platform.h"
#include "process/thread_loops.h"
#include "render/renderer.h"
#include "screen/fonts.h"
#include "screen/image.h"
#include "screen/text_screen.h"
#include "strings/start_strings.h"
#include "x11/window_host.h"

namespace vorlix {

int program_argc    = 0;
char** program_argv = nullptr;

namespace {

// The body the program thread runs: set before that thread starts, read only by it.
program_body started_program = nullptr;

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
    std::fprintf(stderr, "vorlix: cannot start a thread: %s\n", std::strerror(errno));
    platform_exit_process(1);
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
    renderer.window_resizable = 1;
    renderer.window_fixed     = 0;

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

    program_argc = argc;
    program_argv = argv;
    set_program_name(argc > 0 ? argv[0] : nullptr);

    take_time_base();
    keyboard_start();
    fonts_fill_tables();
    set_screen_mode(0, 0, 0, 0, 0, 1);
    input_devices_create();

    if (directory_error != error_code::no_error) raise_error(directory_error);
}

void process_entry(int argc, char** argv, program_body body) {
    timeline_mark_once(vorlix_timeline.entered);
    window_host_set_driver_environment();
    window_host_require_display();
    prepare_process(argc, argv);

    started_program = body;
    start_thread_or_die([] { program_thread_entry(started_program); });
    start_thread_or_die(timer_thread_loop);
    display_thread_started.store(1);
    start_thread_or_die(display_thread_main);

    window_may_open.store(1);
    while (window_may_open.load() != 1) platform_sleep_ms(100);
    window_host_run(argc, argv);
}

} // namespace vorlix
