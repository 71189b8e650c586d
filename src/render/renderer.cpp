#include "render/renderer.h"

#include <algorithm>
#include <optional>

#include "core/display_state.h"
#include "core/errors.h"
#include "core/shared_flags.h"
#include "core/timeline.h"
#include "frames/frame_pool.h"
#include "platform/platform.h"
#include "render/gl_textures.h"
#include "render/placement.h"
#include "render/render_backend.h"

namespace vorlix {

std::atomic<int64_t> presents{0};
std::atomic<int64_t> partial_presents{0};
render_backend renderer_backend = {};

namespace {

renderer_state state;

// The frame tracker's transitions: a reshape wants two whole draws (see renderer_window_resized),
// the draws after it take one each, and a forced draw is used up by the draw that takes it.
void note_reshape() {
    state.force_redraw      = 1;
    state.resized_draws_due = 2;
}
bool whole_draw_due() {
    return state.force_redraw != 0 || state.resized_draws_due > 0;
}
void note_whole_present() {
    if (state.resized_draws_due > 0 && --state.resized_draws_due > 0) {
        state.force_redraw = 1;
        renderer_backend.post_redisplay();
    }
}

bool same_placement(const picture_placement& a, const picture_placement& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom &&
           a.scale_x == b.scale_x && a.scale_y == b.scale_y && a.bars == b.bars &&
           a.smooth == b.smooth;
}

// A new frame that differs from the one on screen only inside its changed rectangle needs only
// that part of the window drawn and presented (cheaper by the ratio of the areas).
bool partial_present_fits(const software_frame& frame, window_region& region) {
    if (!renderer_backend.present_region || !renderer_backend.scissor) return false;
    if (frame.base_serial == 0 || frame.base_serial != state.on_screen.serial) return false;
    if (!same_placement(state.picture, state.on_screen.placement) ||
        state.window_width != state.on_screen.window_width ||
        state.window_height != state.on_screen.window_height) {
        return false;
    }
    region = changed_region(state.picture, frame.changed_left, frame.changed_top,
                            frame.changed_right, frame.changed_bottom);
    // A window smaller than the picture cuts it off: the part presented is only what lies in
    // the window (beyond it the buffer ends, and the server refuses a part reaching out).
    region.right  = std::min(region.right, state.window_width - 1);
    region.bottom = std::min(region.bottom, state.window_height - 1);
    return region.left <= region.right && region.top <= region.bottom;
}

// The frame is drawn for the size of the buffer it goes into, which the window system read
// from the server, when it can tell: the reshape callback's size may lag behind the server's.
// A new size wants the 2D mode set up again, and a whole draw (the window size no longer
// matches the one on screen).
// The size drawn for from now on; the one before it is kept as the size before the last change.
void take_window_size(window_size size) {
    state.previous_window_width  = state.window_width;
    state.previous_window_height = state.window_height;
    state.window_width           = size.width;
    state.window_height          = size.height;
    hardware_images_forget_2d_mode();
}

void take_buffer_size() {
    int32_t w = state.window_width, h = state.window_height;
    if (!renderer_backend.buffer_size ||
        !renderer_backend.buffer_size(state.largest_window_side, w, h)) {
        return;
    }
    const window_size size = clamp_window_size(w, h, state.largest_window_side);
    if (size.width == state.window_width && size.height == state.window_height) return;
    take_window_size(size);
}

void draw_bars() {
    if (state.black_hardware_img == 0) {
        const uint32_t black     = 0;
        state.black_hardware_img = create_hardware_img(1, 1, &black);
    }
    const bar_rects bars = picture_bars(state.picture, state.window_width, state.window_height);
    for (const int32_t* r : {bars.first, bars.second}) {
        draw_hardware_img_window(r[0], r[1], r[2], r[3], state.black_hardware_img, 0, 0);
    }
    flush_hardware_batch();
}

void carry_out_requests(int32_t frame_width, int32_t frame_height) {
    // The window's size for the frame: the frame's, at the window's scale.
    const int32_t window_width  = frame_width * state.window_scale;
    const int32_t window_height = frame_height * state.window_scale;
    if (current_display_state() == display_state::window && !pending_display_request()) {
        const bool size_changed =
            frame_width != state.last_frame_width || frame_height != state.last_frame_height;
        state.last_frame_width  = frame_width;
        state.last_frame_height = frame_height;
        const bool differs =
            window_width != state.window_width || window_height != state.window_height;
        if (differs && (state.window_fixed || size_changed)) {
            renderer_backend.reshape_window(window_width, window_height);
            renderer_backend.post_redisplay();
            state.resize_pending = 1;
        }
    }
    if (state.resize_pending) return;
    const std::optional<display_state> request = take_display_request();
    if (!request) return;
    if (*request == display_state::window) {
        if (is_full_screen(current_display_state())) {
            state.resize_pending = 1;
            // Leaving full screen restores the frame size, not the window size before it.
            renderer_backend.reshape_window(window_width, window_height);
            renderer_backend.post_redisplay();
        }
        set_current_display_state(display_state::window);
    } else {
        if (current_display_state() == display_state::window) renderer_backend.full_screen();
        set_current_display_state(*request);
    }
}

} // namespace

const renderer_state& renderer() {
    return state;
}

void renderer_reset_state() {
    state = {};
    hardware_images_forget_gl_state();
    presents.store(0);
    partial_presents.store(0);
    reset_display_state();
}

void renderer_set_window_resizable(bool resizable) {
    state.window_fixed = resizable ? 0 : 1;
}

void renderer_set_window_scale(int32_t scale) {
    state.window_scale = scale < 1 ? 1 : scale;
}

void renderer_set_fbo_available(bool available) {
    state.fbo_available = available ? 1 : 0;
}

void renderer_set_redisplay_rate(double per_second) {
    state.redisplay_rate = per_second;
}

void renderer_set_largest_viewport(int32_t side) {
    state.largest_window_side = std::clamp(side, 1, largest_window_side);
}

void renderer_force_redraw() {
    state.force_redraw = 1;
}

void render_display() {
    if (state.render_busy) return;
    state.render_busy     = 1;
    const frame_take take = frame_pool_take_newest();
    const bool requested  = pending_display_request().has_value();
    // An unchanged frame is not drawn again: nothing on screen would differ.
    if (take.slot < 0 || !(take.is_new || requested || state.force_redraw)) {
        state.render_busy = 0;
        return;
    }
    const bool whole            = whole_draw_due() || requested || !take.is_new;
    state.force_redraw          = 0;
    const software_frame& frame = frame_pool[take.slot];
    const int32_t fw            = frame.width;
    const int32_t fh            = frame.height;

    carry_out_requests(fw, fh);
    take_buffer_size();
    state.picture = place_picture({current_display_state(), smooth_wanted()}, fw, fh,
                                  state.window_width, state.window_height, state.window_scale);

    window_region region{};
    const bool partial = !whole && partial_present_fits(frame, region);
    const int32_t region_gl_y =
        state.window_height - 1 - region.bottom; // GL counts rows from the bottom
    const int32_t region_width  = region.right - region.left + 1;
    const int32_t region_height = region.bottom - region.top + 1;
    if (partial) {
        flush_hardware_batch();
        renderer_backend.scissor(1, region.left, region_gl_y, region_width, region_height);
    }
    clear_window_target();

    if (take.is_new && state.software_screen_hardware_frame != 0) {
        // The texture takes the new frame in place: only what changed since the frame it holds,
        // else the whole frame. A new texture per frame would cost an allocation and a full
        // upload each time.
        const bool on_held =
            frame.base_serial != 0 && frame.base_serial == state.texture_frame_serial;
        const bool updated =
            on_held ? update_hardware_img(state.software_screen_hardware_frame, frame.pixels, fw,
                                          fh, frame.changed_left, frame.changed_top,
                                          frame.changed_right, frame.changed_bottom)
                    : update_hardware_img(state.software_screen_hardware_frame, frame.pixels, fw,
                                          fh, 0, 0, fw - 1, fh - 1);
        if (!updated) {
            free_hardware_img(state.software_screen_hardware_frame);
            state.software_screen_hardware_frame = 0;
        }
    }
    if (state.software_screen_hardware_frame == 0) {
        state.software_screen_hardware_frame = create_hardware_img(fw, fh, frame.pixels);
    }
    state.texture_frame_serial =
        state.software_screen_hardware_frame != 0 ? frame.serial.load() : 0;
    if (state.software_screen_hardware_frame == 0) {
        alert("Invalid software_screen_hardware_frame!!");
    } else if (hardware_img* img = hardware_img_get(state.software_screen_hardware_frame); !img) {
        alert("Invalid software_screen_hardware_frame!");
    } else {
        draw_hardware_img(0, 0, fw - 1, fh - 1, state.software_screen_hardware_frame, 0, 0, 0,
                          img->width - 1, img->height - 1, 0, state.picture.smooth);
        flush_hardware_batch();
    }

    if (partial) {
        flush_hardware_batch();
        renderer_backend.scissor(0, 0, 0, 0, 0);
    } else if (state.picture.bars != 0) {
        draw_bars();
    }

    state.drawn_frame_serial = last_frame_serial.load();
    if (program_paused.load() == 0) {
        // Stamped as the present is asked for: the server may show it before the call returns.
        timeline_mark_once(vorlix_timeline.first_present);
        timeline_mark_after(vorlix_timeline.key_frame, vorlix_timeline.key_present);
        if (partial) {
            // A part the server refused leaves the window behind the frame: all of it goes
            // next. (A refused whole present waits for the next reshape or expose instead:
            // drawing it again at once could refuse again, for ever.)
            if (!renderer_backend.present_region(region.left, region_gl_y, region_width,
                                                 region_height)) {
                state.force_redraw = 1;
                renderer_backend.post_redisplay();
            }
            partial_presents++;
        } else {
            renderer_backend.swap_buffers();
            note_whole_present();
        }
        presents++;
        state.on_screen = {frame.serial.load(), state.picture, state.window_width,
                           state.window_height};
    }
    state.render_busy = 0;
}

int32_t redisplay_interval_ms() {
    const int32_t ms = static_cast<int32_t>(1000.0 / state.redisplay_rate);
    return ms < 1 ? 1 : ms;
}

bool redisplay_due() {
    return state.force_redraw != 0 || pending_display_request().has_value() ||
           pick_slot_for_render(frame_pool_snapshot()).is_new;
}

// No pause inside the timer: it would hold up the window thread's keys and draws and cost a
// second wake-up per period; the whole period goes to the timer instead. A redisplay that would
// find nothing to draw is not asked for: the window layer's redraw path costs more than this
// check.
int32_t redisplay_tick() {
    if (redisplay_due()) renderer_backend.post_redisplay();
    return redisplay_interval_ms();
}

void renderer_window_resized(int32_t width, int32_t height) {
    take_window_size(clamp_window_size(width, height, state.largest_window_side));
    state.resize_pending = 0;
    // The driver may notice the new size only at the swap after the next draw (when the
    // presents before were partial ones): the second whole draw is the first one surely right.
    note_reshape();
}

} // namespace vorlix
