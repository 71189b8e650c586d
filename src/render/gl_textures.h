// GL textures, which the runtime calls hardware images: one OpenGL texture per record in the locked
// hardware_image_list, drawn through a vertex batch with the GL state cached per texture and per
// context. Window thread only (it owns the GL context).
#pragma once

#include <cstdint>

namespace vorlix {

struct hardware_img {
    int32_t width;            // image width in pixels
    int32_t height;           // image height in pixels
    uint32_t texture;         // OpenGL texture name; 0 while not uploaded
    uint32_t framebuffer;     // framebuffer object when the image is a drawing target; 0 = none
    uint32_t depth_buffer;    // depth texture of that framebuffer; 0 = none
    uint32_t* source_pixels;  // pixels kept for a deferred upload; null when uploaded
    int32_t valid;            // 1 while the record is in use
    int32_t mag_filter_state; // -1 not set yet, 0 sharp, 1 smooth
    int32_t min_filter_state; // the same for minification
    int32_t wrap_state;       // -1 not set yet, 0 clamp to edge, 1 repeat
    int32_t texture_kind;     // 0 exact size, 1 padded to powers of two, 2 GLU mipmaps
    int32_t texture_width;    // texture size for texture coordinates when texture_kind != 0
    int32_t texture_height;
};
static_assert(sizeof(hardware_img) <= 80, "hardware images live in 80-byte list elements");

// A new record and texture from width x height pixels, uploaded at once (on the window thread,
// which owns the GL context). 0 on failure.
int32_t create_hardware_img(int32_t width, int32_t height, const uint32_t* pixels);
void free_hardware_img(int32_t handle);
// Replaces the inclusive rectangle (x1, y1)-(x2, y2) of an image's texture with the same part
// of width x height pixels of the image's size. False when the image cannot take it in place
// (another size, a padded or mipmapped texture, a driver error): then make a new one.
bool update_hardware_img(int32_t handle, const uint32_t* pixels, int32_t width, int32_t height,
                         int32_t x1, int32_t y1, int32_t x2, int32_t y2);
hardware_img* hardware_img_get(int32_t handle); // null for a handle not in use

// Draws the inclusive source rectangle into the inclusive destination rectangle; target 0 is
// the window, whose destination coordinates are frame coordinates mapped by the placement.
void draw_hardware_img(int32_t dest_x1, int32_t dest_y1, int32_t dest_x2, int32_t dest_y2,
                       int32_t source, int32_t target, int32_t src_x1, int32_t src_y1,
                       int32_t src_x2, int32_t src_y2, int32_t blend, int32_t smooth);
// Draws the source stretched over an inclusive rectangle given in window pixels.
void draw_hardware_img_window(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t source,
                              int32_t blend, int32_t smooth);
void flush_hardware_batch();
// Makes the window the drawing target and clears its colour and depth buffers.
void clear_window_target();

// Power-of-two padding of an image: the padded size, and the pixels to upload (the image
// itself when no padding is needed, else a scratch buffer kept between calls).
const uint32_t* pad_to_power_of_two(int32_t width, int32_t height, const uint32_t* pixels,
                                    int32_t& padded_width, int32_t& padded_height);

// What the batch layer remembers of the context's GL state. Every remembered setting unset (the
// next draw sets each again), with the batch and the padding buffer emptied: a new context.
void hardware_images_forget_gl_state();
// The 2D projection is set up again by the next draw (the window has a new size).
void hardware_images_forget_2d_mode();

} // namespace vorlix
