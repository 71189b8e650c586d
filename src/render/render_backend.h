// The few OpenGL and freeglut operations the renderer needs, as a table of functions.
// The window host fills it with the real calls once its context exists; tests put recorders
// in it. Every entry runs on the window thread, which alone has the GL context.
#pragma once

#include <cstdint>

namespace vorlix {

struct render_backend {
    uint32_t (*texture_create)(); // new texture name, bound; GL errors cleared
    // Uploads w x h pixels (bytes blue, green, red, alpha) into the bound texture; false on error.
    bool (*texture_upload)(int32_t w, int32_t h, const uint32_t* pixels);
    // Replaces w x h pixels from (x, y) of the bound texture with the same part of an image
    // whose rows are row_length pixels long; false on error.
    bool (*texture_update)(int32_t x, int32_t y, int32_t w, int32_t h, int32_t row_length,
                           const uint32_t* image);
    // Builds mipmaps into the bound texture; returns the GL error code, 0 = none.
    uint32_t (*texture_build_mipmaps)(int32_t w, int32_t h, const uint32_t* pixels);
    void (*texture_delete)(uint32_t texture);
    void (*framebuffer_delete)(uint32_t framebuffer, uint32_t depth_texture);
    void (*texture_bind)(uint32_t texture);
    // Filters of the bound texture: 0 nearest, 1 linear.
    void (*texture_filters)(int32_t mag_linear, int32_t min_linear);
    void (*texture_wrap)(int32_t repeat); // of the bound texture: 0 clamp to edge
    void (*blending)(int32_t on, int32_t separate_alpha);
    void (*depth_test)(int32_t on);
    void (*face_culling)(int32_t on);
    void (*enter_2d)(int32_t window_width, int32_t window_height);
    void (*select_window_target)(int32_t fbo_available);
    void (*clear)(); // colour and depth, inside the scissor rectangle while it is on
    // Limits clears and draws to w x h window pixels from (x, y), counted from the bottom-left.
    void (*scissor)(int32_t on, int32_t x, int32_t y, int32_t w, int32_t h);
    // Draws vertices / 3 textured triangles: two floats of position and two of texture each.
    void (*draw_triangles)(const float* positions, const float* texcoords, int32_t vertices);
    // The size of the buffer this frame is drawn into and presented from, as the window system
    // read the window's size from the server, and at most largest_side either way; false when
    // it cannot tell. Called before the frame's first drawing.
    bool (*buffer_size)(int32_t largest_side, int32_t& width, int32_t& height);
    void (*swap_buffers)();
    // Presents only w x h pixels from (x, y) (bottom-left origin) of the back buffer, which
    // keeps its content; false when the server refused it; null when the window system cannot.
    bool (*present_region)(int32_t x, int32_t y, int32_t w, int32_t h);
    void (*reshape_window)(int32_t width, int32_t height);
    void (*full_screen)();
    void (*post_redisplay)();
};

// The backend in use; all entries null until the window host or a test sets them.
extern render_backend renderer_backend;

} // namespace vorlix
