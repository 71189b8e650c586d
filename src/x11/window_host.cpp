#include "x11/window_host.h"

#include "x11/window_system.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "access/access.h"
#include "core/errors.h"
#include "core/shared_flags.h"
#include "core/timeline.h"
#include "frames/frame_pass.h"
#include "frames/frame_pool.h"
#include "input/keyboard.h"
#include "input/mouse.h"
#include "input/selection.h"
#include "platform/message_box.h"
#include "platform/platform.h"
#include "platform/x_server.h"
#include "render/renderer.h"
#include "render/window_requests.h"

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

// freeglut's fatal errors: its words on one line, then the process ends through the
// runtime's exit rather than exit() racing the other threads. A display that went away since
// it was checked at start is a lost server.
void freeglut_fatal(const char* format, va_list args) {
    Display* probe = XOpenDisplay(nullptr);
    if (probe == nullptr && display_checked) platform_x_server_lost(display_variable().c_str());
    if (probe == nullptr) display_unusable("cannot open the X display " + display_variable());
    char words[512];
    std::vsnprintf(words, sizeof words, format, args);
    display_unusable(std::string("freeglut: ") + words);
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

// The mouse input records every event; then the left button selects cells, copied into the X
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
        if (selection_button(state == GLUT_DOWN, x, y, shown_picture(), copied)) {
            clipboard_offer(std::move(copied));
        }
    } else if (button == GLUT_MIDDLE_BUTTON && state == GLUT_UP) {
        clipboard_paste();
    }
}
void on_mouse_motion(int x, int y) {
    mouse_moved(x, y, renderer().last_frame_width, renderer().last_frame_height);
    selection_motion(x, y, shown_picture());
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

void window_host_require_display() {
    platform_watch_x_server();
    platform_expect_message_box_owner();
    const std::string name = display_variable();
    if (name.empty())
        display_unusable("DISPLAY is not set: start it inside an X session, or under Xvfb");
    Display* probe = XOpenDisplay(name.c_str());
    if (probe == nullptr) display_unusable("cannot open the X display " + name);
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
    while (window_may_open.load() == 0) platform_sleep_ms(1);

    // Until the window and its GL context exist, a crash of the GL driver on a server that
    // has just gone away is that loss, not a crash.
    platform_raise_x_crash_guard(start_witness);
    glutInitErrorFunc(freeglut_fatal);
    int glut_argc = argc;
    glutInit(&glut_argc, argv);
    timeline_mark_once(vorlix_timeline.glut_ready);

    const uint32_t mode = choose_display_mode(glut_mode_possible);
    if (mode == 0) {
        display_unusable("the X display " + display_variable() +
                         " offers no double-buffered RGBA OpenGL visual");
    }
    glutInitDisplayMode(mode);
    glutInitWindowSize(text_frame_width, text_frame_height);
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
