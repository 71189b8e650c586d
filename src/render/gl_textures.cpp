/*
 * Draws textured rectangles through one shared vertex batch, and makes, updates and frees the
 * textures they come from. A draw looks up the image by handle, brings the GL state to what it
 * needs and appends two triangles, which reach the backend only when flush_hardware_batch runs.
 * Queued vertices carry no state of their own, so the state helpers flush before a change and do
 * nothing when the remembered value already matches. Context-wide settings are remembered in
 * layer, filters and wrapping in the image's record. The last quads stay queued until something
 * flushes them.
 */
#include "render/gl_textures.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/handle_list.h"
#include "render/render_backend.h"
#include "render/renderer_state.h"

namespace vorlix {

namespace {

// The GL state the batch layer remembers for the context, and its buffers (window thread).
struct batch_layer_state {
    int32_t bound_image = 0;            // handle of the bound texture's image, 0 = none
    int32_t blend_state = -1;           // -1 unset, 0 off, 1 on
    int32_t depth_state = -1;           // -1 unset, 0 off
    int32_t cull_state  = -1;           // -1 unset, 0 off
    int32_t mode_2d     = 0;            // 1 while the 2D projection is set up
    int32_t target      = -1;           // -1 unset, 0 the window
    std::vector<float> batch_positions; // two floats per vertex, window pixels
    std::vector<float> batch_texcoords; // two floats per vertex
    std::vector<uint32_t> pad_scratch;  // padded copy for drivers that refuse the image size
};
// The -1 defaults equal no value the helpers below compare with, so the first draw sets each of
// those settings. A bound_image of 0 works the same way, as hardware_img_get accepts no handle
// below 1.
batch_layer_state layer;

// Doubles p until it reaches n: 5 gives 8, 8 stays 8, and 1 or less gives 1.
int32_t power_of_two_at_least(int32_t n) {
    int32_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

void select_window_target() {
    if (layer.target == 0) return;
    flush_hardware_batch();
    renderer_backend.select_window_target(renderer().fbo_available);
    layer.target = 0;
}

void enter_2d() {
    if (layer.mode_2d) return;
    flush_hardware_batch();
    renderer_backend.enter_2d(renderer().window_width, renderer().window_height);
    layer.mode_2d     = 1;
    layer.blend_state = 1; // entering the mode switches blending on
}

void bind_image(int32_t handle, hardware_img* img) {
    if (layer.bound_image == handle) return;
    flush_hardware_batch();
    renderer_backend.texture_bind(img->texture);
    layer.bound_image = handle;
    if (!renderer().fbo_available) {
        // Without framebuffer objects the driver may have lost them: set them again.
        img->mag_filter_state = -1;
        img->min_filter_state = -1;
    }
}

void set_filters(hardware_img* img, int32_t smooth) {
    int32_t mag = smooth ? 1 : 0;
    // A mipmapped texture (kind 2) is minified smoothly even when smooth is 0; magnification
    // follows smooth alone.
    int32_t min = smooth || img->texture_kind == 2 ? 1 : 0;
    if (img->mag_filter_state == mag && img->min_filter_state == min) return;
    flush_hardware_batch();
    renderer_backend.texture_filters(mag, min);
    img->mag_filter_state = mag;
    img->min_filter_state = min;
}

void set_blend(int32_t on) {
    if (layer.blend_state == on) return;
    flush_hardware_batch();
    renderer_backend.blending(on, renderer().fbo_available);
    layer.blend_state = on;
}

void set_fixed_state(hardware_img* img) {
    if (layer.depth_state != 0) {
        flush_hardware_batch();
        renderer_backend.depth_test(0);
        layer.depth_state = 0;
    }
    if (layer.cull_state != 0) {
        flush_hardware_batch();
        renderer_backend.face_culling(0);
        layer.cull_state = 0;
    }
    if (img->wrap_state != 0) {
        flush_hardware_batch();
        renderer_backend.texture_wrap(0);
        img->wrap_state = 0;
    }
}

// Appends two triangles covering window pixels x1..x2, y1..y2 with the given texture corners.
void append_quad(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float u1, float v1, float u2,
                 float v2) {
    // The ends are inclusive, so the far edge lies one pixel further on: pixels 0 to 7 give l = 0
    // and r = 8.
    const float l = static_cast<float>(x1), r = static_cast<float>(x2 + 1);
    const float t = static_cast<float>(y1), b = static_cast<float>(y2 + 1);
    const float pos[12] = {l, t, r, t, l, b, l, b, r, t, r, b};
    // The corners must come in the same order as in pos: top left, top right, bottom left, then
    // bottom left, top right, bottom right.
    const float tex[12] = {u1, v1, u2, v1, u1, v2, u1, v2, u2, v1, u2, v2};
    layer.batch_positions.insert(layer.batch_positions.end(), pos, pos + 12);
    layer.batch_texcoords.insert(layer.batch_texcoords.end(), tex, tex + 12);
}

// Binds and configures the source for a draw; null when the image does not exist.
hardware_img* prepare_source(int32_t source, int32_t blend, int32_t smooth) {
    hardware_img* img = hardware_img_get(source);
    if (!img) return nullptr;
    // The order matters: enter_2d switches blending on, so set_blend has to follow it for blend 0
    // to hold, and the filter and wrap settings apply to the texture bind_image has bound.
    select_window_target();
    enter_2d();
    bind_image(source, img);
    set_filters(img, smooth);
    set_blend(blend ? 1 : 0);
    set_fixed_state(img);
    return img;
}

// Texture coordinates are fractions of the texture, not of the image: an image 5 wide, padded to
// 8, ends at 5 / 8. For kind 0 create_hardware_img does not fill in the texture size, so the
// image's own size is used.
void texture_size(const hardware_img* img, float& tw, float& th) {
    tw = static_cast<float>(img->texture_kind != 0 ? img->texture_width : img->width);
    th = static_cast<float>(img->texture_kind != 0 ? img->texture_height : img->height);
}

} // namespace

// The result is either pixels itself or layer.pad_scratch, so the caller must not free it, and the
// scratch copy holds only until the next padding or hardware_images_forget_gl_state.
const uint32_t* pad_to_power_of_two(int32_t width, int32_t height, const uint32_t* pixels,
                                    int32_t& padded_width, int32_t& padded_height) {
    const int32_t tw = power_of_two_at_least(width);
    const int32_t th = power_of_two_at_least(height);
    padded_width     = tw;
    padded_height    = th;
    if (tw == width && th == height) return pixels;
    const size_t words = static_cast<size_t>(tw) * th;
    // The buffer is not cleared between calls, so texels beyond the added column and row may still
    // hold an earlier image.
    if (layer.pad_scratch.size() < words) layer.pad_scratch.resize(words);
    uint32_t* out = layer.pad_scratch.data();
    for (int32_t y = 0; y < height; y++) {
        std::memcpy(out + static_cast<size_t>(y) * tw, pixels + static_cast<size_t>(y) * width,
                    static_cast<size_t>(width) * 4);
        // Repeating the last column lets smooth filtering at the right edge blend with the same
        // colour instead of leftovers: in a 5 x 3 image padded to 8 x 4, pixel 4 of each row also
        // goes into column 5.
        if (tw > width) out[static_cast<size_t>(y) * tw + width] = pixels[(y + 1) * width - 1];
    }
    if (th > height) {
        // The added row takes the added column along, which fills the corner: at 5 x 3, row 3 gets
        // 6 words of row 2.
        const int32_t copy = tw > width ? width + 1 : width;
        std::memcpy(out + static_cast<size_t>(height) * tw,
                    out + static_cast<size_t>(height - 1) * tw, static_cast<size_t>(copy) * 4);
    }
    return out;
}

void hardware_images_forget_gl_state() {
    layer = {};
}

void hardware_images_forget_2d_mode() {
    // Queued quads can stay: enter_2d flushes them before it sets the new projection.
    layer.mode_2d = 0;
}

int32_t create_hardware_img(int32_t width, int32_t height, const uint32_t* pixels) {
    int64_t handle = handle_list_add(handle_lists().hardware_image_list);
    auto* img =
        static_cast<hardware_img*>(handle_list_get(handle_lists().hardware_image_list, handle));
    if (!img) return 0;
    img->width            = width;
    img->height           = height;
    img->texture_kind     = 0;
    img->mag_filter_state = -1;
    img->min_filter_state = -1;
    img->wrap_state       = -1;
    img->valid            = 1;

    flush_hardware_batch();
    img->texture = renderer_backend.texture_create();
    // Tries the exact size, then padding, then mipmaps; texture_kind records the way taken, and
    // update_hardware_img accepts only the first.
    if (!renderer_backend.texture_upload(width, height, pixels)) {
        int32_t tw = 0, th = 0;
        const uint32_t* padded = pad_to_power_of_two(width, height, pixels, tw, th);
        if (renderer_backend.texture_upload(tw, th, padded)) {
            img->texture_kind   = 1;
            img->texture_width  = tw;
            img->texture_height = th;
        } else {
            uint32_t error = renderer_backend.texture_build_mipmaps(width, height, pixels);
            if (error != 0) {
                alert("gluBuild2DMipmaps failed");
                alert_number(error);
            }
            img->texture_kind   = 2;
            // GLU may scale the picture, but it still fills the whole texture, so the image's own
            // size gives the right fractions.
            img->texture_width  = width;
            img->texture_height = height;
        }
    }
    layer.bound_image = 0; // the next draw binds again
    return static_cast<int32_t>(handle);
}

bool update_hardware_img(int32_t handle, const uint32_t* pixels, int32_t width, int32_t height,
                         int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    hardware_img* img = hardware_img_get(handle);
    // A padded texture also holds copies of its edge pixels, and a mipmapped one its smaller
    // levels; replacing a rectangle alone would leave those stale.
    if (!img || !renderer_backend.texture_update || img->texture == 0 || img->texture_kind != 0 ||
        img->width != width || img->height != height || x1 < 0 || y1 < 0 || x2 >= width ||
        y2 >= height || x2 < x1 || y2 < y1) {
        return false;
    }
    // bind_image cannot be relied on for this, as it returns without flushing when the image is
    // already bound.
    flush_hardware_batch(); // queued draws of this texture show its old pixels
    bind_image(handle, img);
    return renderer_backend.texture_update(x1, y1, x2 - x1 + 1, y2 - y1 + 1, width, pixels);
}

hardware_img* hardware_img_get(int32_t handle) {
    if (handle <= 0 || handle_lists().hardware_image_list == nullptr) return nullptr;
    return static_cast<hardware_img*>(handle_list_get(handle_lists().hardware_image_list, handle));
}

void free_hardware_img(int32_t handle) {
    hardware_img* img = hardware_img_get(handle);
    if (!img) {
        alert("free_hardware_img: image does not exist");
        return;
    }
    // Queued quads may still use this texture, so they are drawn before it is deleted.
    flush_hardware_batch();
    if (img->framebuffer != 0 || img->depth_buffer != 0) {
        renderer_backend.framebuffer_delete(img->framebuffer, img->depth_buffer);
    }
    if (img->texture != 0) renderer_backend.texture_delete(img->texture);
    std::free(img->source_pixels);
    img->source_pixels = nullptr;
    img->valid         = 0;
    // Otherwise a later image with the same handle number would pass for already bound.
    if (layer.bound_image == handle) layer.bound_image = 0;
    handle_list_remove(handle_lists().hardware_image_list, handle);
}

void draw_hardware_img(int32_t dest_x1, int32_t dest_y1, int32_t dest_x2, int32_t dest_y2,
                       int32_t source, int32_t target, int32_t src_x1, int32_t src_y1,
                       int32_t src_x2, int32_t src_y2, int32_t blend, int32_t smooth) {
    if (target != 0) return; // only the window is a target in this system
    if (dest_x2 < dest_x1) {
        // Both pairs turn together, which keeps the mirroring: destination 9 to 0 from source 0 to
        // 9 becomes destination 0 to 9 from source 9 to 0.
        std::swap(dest_x1, dest_x2);
        std::swap(src_x1, src_x2);
    }
    if (dest_y2 < dest_y1) {
        std::swap(dest_y1, dest_y2);
        std::swap(src_y1, src_y2);
    }
    hardware_img* img = prepare_source(source, blend, smooth);
    if (!img) return;

    const int32_t x1 = static_cast<int32_t>(std::nearbyint(dest_x1 * renderer().picture.scale_x)) +
                       renderer().picture.left;
    // Adding 0.99 before the cut rounds a broken width up: at scale 1.5, three columns need 4.5
    // pixels and get 5 (5.49 cut), while at scale 1 they stay 3 (3.99 cut).
    const int32_t w =
        static_cast<int32_t>(0.99f + (dest_x2 - dest_x1 + 1) * renderer().picture.scale_x);
    const int32_t y1 = static_cast<int32_t>(std::nearbyint(dest_y1 * renderer().picture.scale_y)) +
                       renderer().picture.top;
    const int32_t h =
        static_cast<int32_t>(0.99f + (dest_y2 - dest_y1 + 1) * renderer().picture.scale_y);

    float tw, th;
    texture_size(img, tw, th);
    // The source corners follow the destination ends, so a swapped pair mirrors the picture.
    const float u1 = src_x1 <= src_x2 ? (src_x1 + 0.01f) / tw : (src_x1 + 0.99f) / tw;
    // The corners lie 0.01 texel inside the source rectangle, so sharp sampling stays off the
    // neighbouring texels: columns 0 to 7 of a texture 8 wide run from 0.01 / 8 to 7.99 / 8, and 7
    // to 0 the other way round.
    const float u2 = src_x1 <= src_x2 ? (src_x2 + 0.99f) / tw : (src_x2 + 0.01f) / tw;
    const float v1 = src_y1 <= src_y2 ? (src_y1 + 0.01f) / th : (src_y1 + 0.99f) / th;
    const float v2 = src_y1 <= src_y2 ? (src_y2 + 0.99f) / th : (src_y2 + 0.01f) / th;
    // append_quad takes inclusive ends, hence the - 1: x1 = 0 and w = 5 cover pixels 0 to 4.
    append_quad(x1, y1, x1 + w - 1, y1 + h - 1, u1, v1, u2, v2);
}

void draw_hardware_img_window(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t source,
                              int32_t blend, int32_t smooth) {
    // A reversed rectangle draws nothing here, whereas draw_hardware_img mirrors it.
    if (x2 < x1 || y2 < y1) return;
    hardware_img* img = prepare_source(source, blend, smooth);
    if (!img) return;
    float tw, th;
    texture_size(img, tw, th);
    append_quad(x1, y1, x2, y2, 0.01f / tw, 0.01f / th, (img->width - 0.01f) / tw,
                (img->height - 0.01f) / th);
}

void clear_window_target() {
    select_window_target();
    // select_window_target does not flush when the window is already the target; quads left queued
    // would then be drawn over the cleared picture.
    flush_hardware_batch();
    renderer_backend.clear();
}

void flush_hardware_batch() {
    if (layer.batch_positions.empty()) return;
    // The count is in vertices of two floats each: one quad's 12 floats make 6.
    renderer_backend.draw_triangles(layer.batch_positions.data(), layer.batch_texcoords.data(),
                                    static_cast<int32_t>(layer.batch_positions.size() / 2));
    layer.batch_positions.clear();
    layer.batch_texcoords.clear();
}

} // namespace vorlix
