// The renderer's backend: fixed-function OpenGL with BGRA textures and vertex arrays, and the
// freeglut window calls.
#include "x11/gl_backend.h"

#include "x11/window_system.h"

#include <cstring>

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

void swap_buffers() {
    glutSwapBuffers();
}

using copy_sub_buffer                = void (*)(Display*, GLXDrawable, int, int, int, int);
copy_sub_buffer copy_sub_buffer_mesa = nullptr;

void present_region(int32_t x, int32_t y, int32_t w, int32_t h) {
    // The driver sizes its back buffer to the window as the server has it. After a shrink
    // whose reshape has not come yet, a part placed for the old size lies outside that buffer:
    // the server refuses the copy, and Xlib ends the process for it. The reshape on its way
    // has the whole window drawn again.
    if (!x11_window_size_is(renderer().window_width, renderer().window_height)) return;
    copy_sub_buffer_mesa(glXGetCurrentDisplay(), glXGetCurrentDrawable(), x, y, w, h);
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
    b.swap_buffers          = swap_buffers;
    b.present_region        = copy_sub_buffer_mesa ? present_region : nullptr;
    b.reshape_window        = reshape_window;
    b.full_screen           = full_screen;
    b.post_redisplay        = post_redisplay;
}

} // namespace vorlix

#if defined(__SANITIZE_THREAD__)
// The software GL driver runs threads of its own that are not instrumented; the thread
// sanitizer would see only half of their locking and report races inside the driver.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:swrast_dri.so\n"
           "race:swrast_dri.so\n";
}
#endif
