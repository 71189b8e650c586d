#include "display/window_host.h"

#include "display/window_host_system.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/errors.h"
#include "core/shared_flags.h"
#include "display/display_thread.h"
#include "display/frame_pool.h"
#include "display/mouse.h"
#include "display/renderer.h"
#include "input/keyboard.h"
#include "platform/platform.h"

namespace vorlix {

std::atomic<int32_t> window_created{0};

namespace {

std::mutex title_lock;      // guards window_title and title_pending (program and window thread)
std::string window_title;   // the last title set by the program, "" = none yet
bool title_set     = false; // the program has set a title
bool title_pending = false; // set since the window thread last used it

const char* program_name = "vorlix"; // argument 0, for freeglut's own error lines

// freeglut's fatal errors (no display, no visual ...): its message, then the process ends
// through the runtime's exit rather than exit() racing the other threads.
void freeglut_fatal(const char* format, va_list args) {
    std::fprintf(stderr, "freeglut (%s): ", program_name);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    platform_exit_process(1);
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

void on_mouse_button(int button, int state, int x, int y) {
    if (button < 0 || button > 2) return;
    if (state == GLUT_DOWN) {
        mouse_button_pressed(button + 1, x, y);
    } else {
        mouse_button_released(button + 1, x, y);
    }
}
void on_mouse_motion(int x, int y) {
    mouse_moved(x, y);
}
void on_mouse_wheel(int, int direction, int x, int y) {
    mouse_wheel(direction, x, y);
}

} // namespace

uint32_t choose_display_mode(bool (*possible)(uint32_t mode)) {
    // The picture is one axis-aligned textured rectangle: multisampling and a depth buffer
    // cannot change a pixel of it, yet a software driver clears and resolves them on every
    // present (four times the buffer memory, and most of the present's cost full screen).
    const uint32_t mode = GLUT_DOUBLE | GLUT_RGBA;
    return possible(mode) ? mode : 0;
}

void set_window_title(string_desc* text) {
    if (error_pending.load() != 0 || text == nullptr) return;
    std::string copy(reinterpret_cast<const char*>(text->text),
                     static_cast<size_t>(text->length > 0 ? text->length : 0));
    std::lock_guard<std::mutex> guard(title_lock);
    window_title  = std::move(copy);
    title_set     = true;
    title_pending = true;
}

std::string window_title_for_creation() {
    std::lock_guard<std::mutex> guard(title_lock);
    title_pending = false;
    return title_set ? window_title : "Untitled";
}

void window_host_apply_title() {
    if (window_created.load() == 0) return;
    std::string title;
    {
        std::lock_guard<std::mutex> guard(title_lock);
        if (!title_pending) return;
        title_pending = false;
        title         = window_title;
    }
    glutSetWindowTitle(title.c_str());
}

void window_reshaped(int width, int height) {
    renderer_window_resized(width, height);
}

void window_host_set_driver_environment() {
    // Mesa's software rasteriser starts a thread per core and wakes them all for every
    // present; two draw the stretched 640 x 400 picture sooner, and cost less at rest. A
    // hardware driver ignores the setting, and a value the user gave is kept.
    setenv("LP_NUM_THREADS", "2", 0);
}

void window_host_run(int argc, char** argv) {
    while (window_may_open.load() == 0) platform_sleep_ms(1);
    if (argc > 0 && argv[0] != nullptr) program_name = argv[0];

    glutInitErrorFunc(freeglut_fatal);
    int glut_argc = argc;
    glutInit(&glut_argc, argv);

    const uint32_t mode = choose_display_mode(glut_mode_possible);
    if (mode == 0) {
        std::fprintf(stderr, "%s: the X display offers no double-buffered RGBA OpenGL visual\n",
                     program_name);
        platform_exit_process(1);
    }
    glutInitDisplayMode(mode);
    glutInitWindowSize(text_frame_width, text_frame_height);
    // Without a window manager freeglut would place the window at (-1, -1).
    glutInitWindowPosition(0, 0);
    glutCreateWindow(window_title_for_creation().c_str());
    window_created.store(1);

    x11_install_window_hooks(glXGetCurrentDisplay(), glXGetCurrentDrawable());
    x11_set_window_identity(glXGetCurrentDisplay(), glXGetCurrentDrawable());
    x11_install_screen_follower(glXGetCurrentDisplay(), glXGetCurrentDrawable());

    const GLenum glew_status = glewInit();
    if (glew_status != GLEW_OK) {
        alert(reinterpret_cast<const char*>(glewGetErrorString(glew_status)));
    } else {
        renderer.fbo_available = glewIsSupported("GL_EXT_framebuffer_object") ? 1 : 0;
    }
    install_gl_backend();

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
