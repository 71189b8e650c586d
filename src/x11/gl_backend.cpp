// The renderer's backend: fixed-function OpenGL with BGRA textures and vertex arrays, and the
// freeglut window calls.
#include "x11/gl_backend.h"

#include "x11/window_system.h"

#include <atomic>
#include <cstring>
#include <dlfcn.h>

#include "platform/x_server.h"
#include "render/placement.h"
#include "render/render_backend.h"
#include "render/renderer.h"
#include "x11/full_screen.h"

namespace vorlix {

namespace {

uint32_t texture_create() {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    while (glGetError() != GL_NO_ERROR) {
    }
    return texture;
}

bool texture_upload(int32_t w, int32_t h, const uint32_t* pixels) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    return glGetError() == GL_NO_ERROR;
}

bool texture_update(int32_t x, int32_t y, int32_t w, int32_t h, int32_t row_length,
                    const uint32_t* image) {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, x);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, y);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_BGRA, GL_UNSIGNED_BYTE, image);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    return glGetError() == GL_NO_ERROR;
}

uint32_t texture_build_mipmaps(int32_t w, int32_t h, const uint32_t* pixels) {
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    return glGetError();
}

void texture_delete(uint32_t texture) {
    GLuint name = texture;
    glDeleteTextures(1, &name);
}

void framebuffer_delete(uint32_t framebuffer, uint32_t depth_texture) {
    if (framebuffer != 0 && glDeleteFramebuffersEXT != nullptr) {
        GLuint name = framebuffer;
        glDeleteFramebuffersEXT(1, &name);
    }
    if (depth_texture != 0) texture_delete(depth_texture);
}

void texture_bind(uint32_t texture) {
    glBindTexture(GL_TEXTURE_2D, texture);
}

void texture_filters(int32_t mag_linear, int32_t min_linear) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_linear ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_linear ? GL_LINEAR : GL_NEAREST);
}

void texture_wrap(int32_t repeat) {
    const GLint mode = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, mode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, mode);
}

void blend_function(int32_t separate_alpha) {
    if (separate_alpha && glBlendFuncSeparateEXT != nullptr) {
        glBlendFuncSeparateEXT(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
    } else {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
}

void blending(int32_t on, int32_t separate_alpha) {
    if (on) {
        glEnable(GL_BLEND);
        blend_function(separate_alpha);
    } else {
        glDisable(GL_BLEND);
    }
}

void depth_test(int32_t on) {
    on ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
}
void face_culling(int32_t on) {
    on ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
}

void enter_2d(int32_t w, int32_t h) {
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    blend_function(renderer().fbo_available);
    glEnable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glCullFace(GL_BACK);
    // An axis-aligned textured rectangle gains nothing from multisampling; it only costs.
    glDisable(GL_MULTISAMPLE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, w, 0.0, h, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScalef(1.0f, -1.0f, 1.0f);
    glTranslatef(0.0f, static_cast<float>(-h), 0.0f);
    glViewport(0, 0, w, h);
}

void select_window_target(int32_t fbo) {
    if (fbo && glBindFramebufferEXT != nullptr) glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
}

void clear() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void scissor(int32_t on, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (on) {
        glScissor(x, y, w, h);
        glEnable(GL_SCISSOR_TEST);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
}

void draw_triangles(const float* positions, const float* texcoords, int32_t vertices) {
    glVertexPointer(2, GL_FLOAT, 0, positions);
    glTexCoordPointer(2, GL_FLOAT, 0, texcoords);
    glDrawArrays(GL_TRIANGLES, 0, vertices);
}

// The software driver sizes its buffers by the window's size as it reads it from the server
// (XGetGeometry, below): once at the first draw after every whole present, and not again until
// the next one. The server's size may have changed since the last reshape callback, and may
// change again right after the read, so neither the callback's size nor one asked of the
// server now tells the buffer's size: a part presented outside the buffer is refused
// (BadValue), and a frame placed for another size is misplaced. So the read is watched: the
// size the driver read is the size the frame is drawn for, and no present reaches outside it.
// A window larger than the drawing can take is read as its top-left part of that size: the
// driver would otherwise make a buffer of up to 4 GiB, and its transfer to the server breaks
// Xlib's image requests (an assertion ends the process).
struct driver_reads {
    // Set at install (window thread); read by the watch on every thread that asks for a
    // window's geometry.
    std::atomic<Display*> display{nullptr};
    std::atomic<GLXDrawable> window{0};
    // The bound of a side, from the renderer (window thread, at each frame), read by the watch.
    std::atomic<int32_t> largest_side{largest_window_side};
    // The size read last, width << 32 | height, 0 until the first read: written by the watch
    // on the window thread (the driver reads on the thread that draws), read by buffer_size.
    std::atomic<uint64_t> size{0};
    bool read_due = true; // a whole present since the last read (window thread)
};
driver_reads reads;

bool buffer_size(int32_t largest_side, int32_t& w, int32_t& h) {
    reads.largest_side.store(largest_side, std::memory_order_relaxed);
    if (reads.read_due) {
        // The driver reads the size at the first clear or draw that needs the buffer: one
        // pixel cleared makes that happen now, before the frame is placed. (Whatever the pixel
        // held, the draw that follows covers it, or it is not presented.)
        reads.read_due = false;
        glScissor(0, 0, 1, 1);
        glEnable(GL_SCISSOR_TEST);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }
    const uint64_t size = reads.size.load(std::memory_order_relaxed);
    if (size == 0) return false;
    w = static_cast<int32_t>(size >> 32);
    h = static_cast<int32_t>(size & 0xFFFFFFFFu);
    return true;
}

void swap_buffers() {
    glutSwapBuffers();
    reads.read_due = true;
}

using copy_sub_buffer                = void (*)(Display*, GLXDrawable, int, int, int, int);
copy_sub_buffer copy_sub_buffer_mesa = nullptr;

// The part lies in the buffer the frame was drawn into (the renderer placed it for that
// buffer's size); should the server refuse it all the same, the renderer draws the whole
// window next.
bool present_region(int32_t x, int32_t y, int32_t w, int32_t h) {
    const uint64_t errors = platform_x_errors_seen();
    copy_sub_buffer_mesa(glXGetCurrentDisplay(), glXGetCurrentDrawable(), x, y, w, h);
    return platform_x_errors_seen() == errors;
}

// The GLX extension that copies part of the back buffer to the window, when the driver has it.
copy_sub_buffer find_copy_sub_buffer() {
    Display* display = glXGetCurrentDisplay();
    if (display == nullptr) return nullptr;
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    if (extensions == nullptr || std::strstr(extensions, "GLX_MESA_copy_sub_buffer") == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<copy_sub_buffer>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
}
// A new size leaves full screen first, as freeglut's own full screen does.
void reshape_window(int32_t w, int32_t h) {
    if (x11_full_screen()) x11_leave_full_screen();
    glutReshapeWindow(w, h);
}
// Not glutFullScreen: freeglut keeps the screen size and the window manager it found at start.
void full_screen() {
    x11_enter_full_screen();
}
void post_redisplay() {
    glutPostRedisplay();
}

} // namespace

void install_gl_backend() {
    reads.display.store(glXGetCurrentDisplay());
    reads.window.store(glXGetCurrentDrawable());
    copy_sub_buffer_mesa    = find_copy_sub_buffer();
    renderer_backend        = {};
    render_backend& b       = renderer_backend;
    b.texture_create        = texture_create;
    b.texture_upload        = texture_upload;
    b.texture_update        = texture_update;
    b.texture_build_mipmaps = texture_build_mipmaps;
    b.texture_delete        = texture_delete;
    b.framebuffer_delete    = framebuffer_delete;
    b.texture_bind          = texture_bind;
    b.texture_filters       = texture_filters;
    b.texture_wrap          = texture_wrap;
    b.blending              = blending;
    b.depth_test            = depth_test;
    b.face_culling          = face_culling;
    b.enter_2d              = enter_2d;
    b.select_window_target  = select_window_target;
    b.clear                 = clear;
    b.scissor               = scissor;
    b.draw_triangles        = draw_triangles;
    b.buffer_size           = buffer_size;
    b.swap_buffers          = swap_buffers;
    b.present_region        = copy_sub_buffer_mesa ? present_region : nullptr;
    b.reshape_window        = reshape_window;
    b.full_screen           = full_screen;
    b.post_redisplay        = post_redisplay;
}

} // namespace vorlix

// Every read of a window's geometry in the process comes here first. A read of the GL window
// on the GL connection is the driver's own: the window host reads the window's size with
// XGetWindowAttributes instead (x11/full_screen.cpp).
extern "C" Status XGetGeometry(Display* display, Drawable drawable, Window* root, int* x, int* y,
                               unsigned int* width, unsigned int* height,
                               unsigned int* border_width, unsigned int* depth) {
    using get_geometry = Status (*)(Display*, Drawable, Window*, int*, int*, unsigned int*,
                                    unsigned int*, unsigned int*, unsigned int*);
    static const get_geometry real =
        reinterpret_cast<get_geometry>(dlsym(RTLD_NEXT, "XGetGeometry"));
    const Status status = real(display, drawable, root, x, y, width, height, border_width, depth);
    vorlix::driver_reads& reads = vorlix::reads;
    if (status != 0 && display != nullptr && display == reads.display.load() &&
        drawable == reads.window.load()) {
        const int32_t largest          = reads.largest_side.load(std::memory_order_relaxed);
        const vorlix::window_size size = vorlix::clamp_window_size(
            static_cast<int32_t>(std::min<unsigned int>(*width, 65535)),
            static_cast<int32_t>(std::min<unsigned int>(*height, 65535)), largest);
        *width  = static_cast<unsigned int>(size.width);
        *height = static_cast<unsigned int>(size.height);
        reads.size.store(static_cast<uint64_t>(size.width) << 32 |
                             static_cast<uint32_t>(size.height),
                         std::memory_order_relaxed);
    }
    return status;
}

#if defined(__SANITIZE_THREAD__)
// The software GL driver runs threads of its own that are not instrumented; the thread
// sanitizer would see only half of their locking and report races inside the driver.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:swrast_dri.so\n"
           "race:swrast_dri.so\n";
}
#endif
