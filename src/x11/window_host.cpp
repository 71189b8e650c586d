#include "x11/window_host.h"

#include "x11/window_system.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "access/access.h"
#include "core/display_state.h"
#include "core/errors.h"
#include "core/shared_flags.h"
#include "core/timeline.h"
#include "frames/frame_pass.h"
#include "frames/frame_pool.h"
#include "input/key_buffers.h"
#include "input/keyboard.h"
#include "input/marked_cells.h"
#include "input/mouse.h"
#include "platform/limits.h"
#include "platform/message_box.h"
#include "platform/platform.h"
#include "platform/stderr_lines.h"
#include "platform/x_server.h"
#include "render/placement.h"
#include "render/renderer.h"
#include "render/window_requests.h"
#include "x11/clipboard.h"
#include "x11/event_hooks.h"
#include "x11/full_screen.h"
#include "x11/gl_backend.h"
#include "x11/key_lookup.h"
#include "x11/window_identity.h"
#include "x11/window_scale.h"

namespace vorlix {

std::atomic<int32_t> window_created{0};

namespace {

// The connection that checked the display at start, kept open as the witness of the crash
// guard until the window exists (first thread only).
Display* start_witness = nullptr;
bool display_checked   = false; // window_host_require_display found the display usable

// One line naming the program and why it cannot show its window, then the end.
[[noreturn]] void display_unusable(const std::string& why) {
    platform_end_for_x_display(why.c_str());
}

std::string display_variable() {
    const char* name = std::getenv("DISPLAY");
    return name != nullptr ? name : "";
}

// A connection or a driver file that could not be opened for want of a descriptor is not a
// fault of the display.
void end_if_out_of_descriptors() {
    if (!platform_out_of_descriptors()) return;
    std::string why         = "no file descriptor is left for the window";
    const std::string limit = platform_limit_note(limit_kind::descriptors);
    if (!limit.empty()) why += " (" + limit + ")";
    display_unusable(why);
}

// freeglut's fatal errors: its words on one line, then the process ends through the
// runtime's exit rather than exit() racing the other threads. A display that went away since
// it was checked at start is a lost server.
void freeglut_fatal(const char* format, va_list args) {
    end_if_out_of_descriptors();
    Display* probe = XOpenDisplay(nullptr);
    if (probe == nullptr && display_checked) platform_x_server_lost(display_variable().c_str());
    if (probe == nullptr) display_unusable("cannot open the X display " + display_variable());
    char words[512];
    std::vsnprintf(words, sizeof words, format, args);
    display_unusable(std::string("freeglut: ") + words);
}

// Its warnings: its words on a line of the program's.
void freeglut_warning(const char* format, va_list args) {
    char words[512];
    std::vsnprintf(words, sizeof words, format, args);
    platform_write_vorlix_line(std::string("freeglut: ") + words);
}

bool glut_mode_possible(uint32_t mode) {
    glutInitDisplayMode(mode);
    return glutGet(GLUT_DISPLAY_MODE_POSSIBLE) != 0;
}

void on_key_down(unsigned char ch, int, int) {
    character_event(ch, true, x11_event_modifiers(), x11_event_from_control_key());
}
void on_key_up(unsigned char ch, int, int) {
    character_event(ch, false, x11_event_modifiers(), x11_event_from_control_key());
}
void on_special_down(int key, int, int) {
    special_event(key, true);
}
void on_special_up(int key, int, int) {
    special_event(key, false);
}

picture_area shown_picture() {
    const picture_placement& p = renderer().picture;
    return {p.left, p.top, p.width, p.height};
}

// The mouse input records every event; then the left button marks cells, copied into the X
// selections on release, and the middle button pastes.
void on_mouse_button(int button, int state, int x, int y) {
    if (button < 0 || button > 2) return;
    if (state == GLUT_DOWN) {
        mouse_button_pressed(button + 1, x, y);
    } else {
        mouse_button_released(button + 1, x, y);
    }
    if (button == GLUT_LEFT_BUTTON) {
        std::string copied;
        if (mark_button(state == GLUT_DOWN, x, y, shown_picture(), copied)) {
            clipboard_offer(std::move(copied));
        }
    } else if (button == GLUT_MIDDLE_BUTTON && state == GLUT_UP) {
        clipboard_paste();
    }
}
void on_mouse_motion(int x, int y) {
    // The axes span the frame as the window shows it: at the window's scale when windowed.
    const int32_t scale =
        current_display_state() == display_state::window ? renderer().window_scale : 1;
    mouse_moved(x, y, renderer().last_frame_width * scale, renderer().last_frame_height * scale);
    mark_motion(x, y, shown_picture());
}
void on_mouse_wheel(int, int direction, int x, int y) {
    mouse_wheel(direction, x, y);
}

void window_reshaped(int width, int height) {
    renderer_window_resized(width, height);
}

// A title the program set since the last look goes to the window.
void apply_title() {
    if (window_created.load() == 0) return;
    std::string title;
    if (!take_window_title(title)) return;
    glutSetWindowTitle(title.c_str());
    x11_set_window_name(glXGetCurrentDisplay(), glXGetCurrentDrawable(), title);
    access_window_title(title);
}

// About 60 times a second: a redisplay when a draw is due, the title, full screen following
// the screen; then the timer is armed again for a whole period.
void redisplay_timer(int) {
    // freeglut runs its timers after it has handled every X event it had read.
    key_events_pass_done();
    const int32_t next_ms = redisplay_tick();
    apply_title();
    x11_follow_screen();
    glutTimerFunc(static_cast<unsigned>(next_ms), redisplay_timer, 0);
}

} // namespace

uint32_t choose_display_mode(bool (*possible)(uint32_t mode)) {
    // The picture is one axis-aligned textured rectangle: multisampling and a depth buffer
    // cannot change a pixel of it, yet a software driver clears and resolves them on every
    // present (four times the buffer memory, and most of the present's cost full screen).
    const uint32_t mode = GLUT_DOUBLE | GLUT_RGBA;
    return possible(mode) ? mode : 0;
}

void window_host_set_driver_environment() {
    // Mesa's software rasteriser starts a thread per core and wakes them all for every
    // present; two draw the stretched 640 x 400 picture sooner, and cost less at rest. A
    // hardware driver ignores the setting, and a value the user gave is kept.
    setenv("LP_NUM_THREADS", "2", 0);
}

int32_t window_host_driver_threads() {
    const char* set = std::getenv("LP_NUM_THREADS");
    char* end       = nullptr;
    const long n    = set != nullptr ? std::strtol(set, &end, 10) : -1;
    if (set != nullptr && end != set && *end == '\0' && n >= 0) return static_cast<int32_t>(n);
    // Without a number the driver takes one per core.
    return static_cast<int32_t>(std::thread::hardware_concurrency());
}

void window_host_limit_driver_threads(int32_t threads) {
    // With none of its own the driver draws on the window thread.
    setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
}

void window_host_require_display() {
    platform_watch_x_server();
    platform_expect_message_box_owner();
    const std::string name = display_variable();
    if (name.empty())
        display_unusable("DISPLAY is not set: start it inside an X session, or under Xvfb");
    Display* probe = XOpenDisplay(name.c_str());
    if (probe == nullptr) {
        end_if_out_of_descriptors();
        display_unusable("cannot open the X display " + name);
    }
    platform_watch_x_connection(probe);
    // Asked of the server alone: the GL driver would set itself up (and start its threads)
    // for this connection too.
    int opcode = 0, event_base = 0, error_base = 0;
    if (!XQueryExtension(probe, "GLX", &opcode, &event_base, &error_base)) {
        display_unusable("the X display " + name + " has no OpenGL (no GLX extension)");
    }
    start_witness   = probe;
    display_checked = true;
}

void window_host_run(int argc, char** argv) {
    platform_watch_x_server();
    key_lookup_start_loading(key_lookup_locale());
    while (window_may_open.load() == 0) platform_sleep_ms(1);

    // Until the window and its GL context exist, a crash of the GL driver on a server that
    // has just gone away is that loss, not a crash.
    platform_raise_x_crash_guard(start_witness);
    glutInitErrorFunc(freeglut_fatal);
    glutInitWarningFunc(freeglut_warning);
    int glut_argc = argc;
    glutInit(&glut_argc, argv);
    timeline_mark_once(vorlix_timeline.glut_ready);

    const uint32_t mode = choose_display_mode(glut_mode_possible);
    if (mode == 0) {
        end_if_out_of_descriptors();
        display_unusable("the X display " + display_variable() +
                         " offers no double-buffered RGBA OpenGL visual");
    }
    glutInitDisplayMode(mode);
    // A dense screen's desktop asks for a larger window: the frame at a whole scale.
    const int32_t scale = x11_window_scale(start_witness, text_frame_width, text_frame_height);
    renderer_set_window_scale(scale);
    glutInitWindowSize(text_frame_width * scale, text_frame_height * scale);
    // Without a window manager freeglut would place the window at (-1, -1).
    glutInitWindowPosition(0, 0);
    const std::string title = window_title_for_creation();
    x11_prepare_window_identity(title);
    glutCreateWindow(title.c_str());
    access_window_title(title);
    x11_finish_window_identity(glXGetCurrentDisplay(), glXGetCurrentDrawable());
    window_created.store(1);
    timeline_mark_once(vorlix_timeline.window_created);

    platform_watch_x_connection(glXGetCurrentDisplay());
    x11_install_window_hooks(glXGetCurrentDisplay(), glXGetCurrentDrawable());
    x11_install_screen_follower(glXGetCurrentDisplay(), glXGetCurrentDrawable());

    const GLenum glew_status = glewInit();
    if (glew_status != GLEW_OK) {
        alert(reinterpret_cast<const char*>(glewGetErrorString(glew_status)));
    } else {
        renderer_set_fbo_available(glewIsSupported("GL_EXT_framebuffer_object"));
    }
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    if (viewport[0] > 0 && viewport[1] > 0) {
        renderer_set_largest_viewport(viewport[0] < viewport[1] ? viewport[0] : viewport[1]);
    }
    install_gl_backend();
    platform_lower_x_crash_guard();
    start_witness = nullptr;

    glutDisplayFunc(render_display);
    glutTimerFunc(8, redisplay_timer, 0);
    glutKeyboardFunc(on_key_down);
    glutKeyboardUpFunc(on_key_up);
    glutSpecialFunc(on_special_down);
    glutSpecialUpFunc(on_special_up);
    glutMouseFunc(on_mouse_button);
    glutMotionFunc(on_mouse_motion);
    glutPassiveMotionFunc(on_mouse_motion);
    glutReshapeFunc(window_reshaped);
    glutMouseWheelFunc(on_mouse_wheel);

    frame_ready_notify.store(x11_send_frame_wake);
    glutMainLoop();
    // The process ends from the display thread; the loop is not expected to return.
    for (;;) platform_sleep_ms(1000);
}

} // namespace vorlix
