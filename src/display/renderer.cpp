/*
 * Draws the newest software frame as one textured rectangle and presents the whole window or just
 * the part that changed. A timer tick asks for a redraw when there is a reason; the display
 * callback then takes a frame, settles window size and full-screen mode, places the picture,
 * refreshes the texture, draws and presents. Two serials limit the work: that of the frame in the
 * texture limits the upload, that of the frame last presented limits the present. A reshape
 * releases waiting full-screen requests and makes the next draws whole ones.
 */
#include "display/renderer.h"

#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "core/shared_flags.h"
#include "core/timeline.h"
#include "display/frame_pool.h"
#include "display/hardware_image.h"
#include "display/render_backend.h"
#include "display/window_host.h"
#include "platform/platform.h"

namespace vorlix {

renderer_state renderer;
std::atomic<int64_t> presents{0};
std::atomic<int64_t> partial_presents{0};
render_backend renderer_backend = {};

// Image handles go back to 0 without being freed, so this belongs before the first draw.
void renderer_reset_state() {
    renderer = {};
    gl_state = {};
    presents.store(0);
    partial_presents.store(0);
    fullscreen_mode.store(0);
    fullscreen_request.store(-1);
    fullscreen_linear.store(0);
}

// Mode 0 puts the frame at 1:1 in the top left corner, 1 stretches it over the window, 2 stretches
// it but keeps its proportions. The frame's width and height must not be 0, since both scales
// divide by them.
picture_placement place_picture(int32_t mode, int32_t linear, int32_t frame_width,
                                int32_t frame_height, int32_t win_width, int32_t win_height) {
    picture_placement p{};
    const bool stretch = mode != 0;
    const bool aspect  = mode == 2;
    p.smooth           = stretch ? linear : 0;
    p.left             = 0;
    p.top              = 0;
    p.right            = frame_width - 1;
    p.bottom           = frame_height - 1;
    if (win_width == frame_width && win_height == frame_height) {
        p.smooth = 0;
    } else if (stretch) {
        const float frame_aspect =
            static_cast<float>(frame_width) / static_cast<float>(frame_height);
        const float win_aspect = static_cast<float>(win_width) / static_cast<float>(win_height);
        p.right                = win_width - 1;
        p.bottom               = win_height - 1;
        if (aspect && win_aspect != frame_aspect) {
            if (win_aspect > frame_aspect) {
                // A 640 x 400 frame (aspect 1.6) in a 1920 x 1080 window gets w = 1728, left = 960
                // - 864 = 96 and right = 1823; both scales become 2.7.
                const int32_t w = static_cast<int32_t>(frame_aspect * win_height);
                p.left          = win_width / 2 - w / 2;
                p.right         = p.left + w - 1;
                p.bars          = 1;
            } else {
                const int32_t h = static_cast<int32_t>(win_width / frame_aspect);
                p.top           = win_height / 2 - h / 2;
                p.bottom        = p.top + h - 1;
                p.bars          = 2;
            }
        }
    }
    p.width   = p.right - p.left + 1;
    p.height  = p.bottom - p.top + 1;
    p.scale_x = static_cast<float>(p.width) / static_cast<float>(frame_width);
    p.scale_y = static_cast<float>(p.height) / static_cast<float>(frame_height);
    return p;
}

// Any value but bars == 1 takes the above-and-below form, so the caller rules out bars == 0 first.
bar_rects picture_bars(const picture_placement& p, int32_t win_width, int32_t win_height) {
    if (p.bars == 1) {
        return {{0, 0, p.left - 1, win_height - 1},
                {p.right + 1, 0, win_width - 1, win_height - 1}};
    }
    return {{0, 0, win_width - 1, p.top - 1}, {0, p.bottom + 1, win_width - 1, win_height - 1}};
}

window_region changed_region(const picture_placement& p, int32_t changed_left, int32_t changed_top,
                             int32_t changed_right, int32_t changed_bottom) {
    // Nearest filtering shows a texel within its mapped span; linear filtering lets it reach
    // half a texel further. Two pixels more cover the rounding of the texture coordinates.
    const float reach    = p.smooth ? std::max(p.scale_x, p.scale_y) : 0.0f;
    const int32_t margin = static_cast<int32_t>(std::ceil(reach)) + 2;
    window_region r;
    // Rounds outwards: the near edge down, the far edge up, taken from changed + 1 because the
    // last changed pixel has a width too. At scale 2.7, left 96 and margin 2, frame columns 8 to
    // 15 become 21 + 96 - 2 = 115 to 44 + 96 + 2 = 142.
    r.left   = static_cast<int32_t>(std::floor(changed_left * p.scale_x)) + p.left - margin;
    r.top    = static_cast<int32_t>(std::floor(changed_top * p.scale_y)) + p.top - margin;
    r.right  = static_cast<int32_t>(std::ceil((changed_right + 1) * p.scale_x)) + p.left + margin;
    r.bottom = static_cast<int32_t>(std::ceil((changed_bottom + 1) * p.scale_y)) + p.top + margin;
    // The clamp keeps the region off the bars, which a partial draw does not repaint; it can leave
    // the region empty, with left beyond right.
    r.left   = std::max(r.left, p.left);
    r.top    = std::max(r.top, p.top);
    r.right  = std::min(r.right, p.right);
    r.bottom = std::min(r.bottom, p.bottom);
    return r;
}

namespace {

// Exact float comparison works because equal inputs to place_picture give equal scales. Width and
// height follow from the edges.
bool same_placement(const picture_placement& a, const picture_placement& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom &&
           a.scale_x == b.scale_x && a.scale_y == b.scale_y && a.bars == b.bars &&
           a.smooth == b.smooth;
}

// A new frame that differs from the one on screen only inside its changed rectangle needs only
// that part of the window drawn and presented (cheaper by the ratio of the areas).
bool partial_present_fits(const software_frame& frame, window_region& region) {
    if (!renderer_backend.present_region || !renderer_backend.scissor) return false;
    // The changed rectangle is relative to the base frame, so it covers the difference only if
    // that very frame is on screen; after a skipped frame the serials differ. 0 is ruled out first
    // because on_screen.serial is also 0 before the first present.
    if (frame.base_serial == 0 || frame.base_serial != renderer.on_screen.serial) return false;
    if (!same_placement(renderer.picture, renderer.on_screen.placement) ||
        renderer.window_width != renderer.on_screen.window_width ||
        renderer.window_height != renderer.on_screen.window_height) {
        return false;
    }
    region = changed_region(renderer.picture, frame.changed_left, frame.changed_top,
                            frame.changed_right, frame.changed_bottom);
    return region.left <= region.right && region.top <= region.bottom;
}

void draw_bars() {
    if (renderer.black_hardware_img == 0) {
        const uint32_t black        = 0;
        renderer.black_hardware_img = create_hardware_img(1, 1, &black, 0);
    }
    const bar_rects bars =
        picture_bars(renderer.picture, renderer.window_width, renderer.window_height);
    for (const int32_t* r : {bars.first, bars.second}) {
        draw_hardware_img_window(r[0], r[1], r[2], r[3], renderer.black_hardware_img, 0, 0);
    }
    flush_hardware_batch();
}

// Runs before the picture is placed, since it can change fullscreen_mode. A new window size
// arrives later, through renderer_window_resized.
void carry_out_requests(int32_t frame_width, int32_t frame_height) {
    if (fullscreen_mode.load() == 0 && fullscreen_request.load() == -1) {
        const bool size_changed =
            frame_width != renderer.last_frame_width || frame_height != renderer.last_frame_height;
        renderer.last_frame_width  = frame_width;
        renderer.last_frame_height = frame_height;
        const bool differs =
            frame_width != renderer.window_width || frame_height != renderer.window_height;
        if (differs && (renderer.window_fixed || size_changed)) {
            renderer_backend.reshape_window(frame_width, frame_height);
            renderer_backend.post_redisplay();
            renderer.resize_pending = 1;
        }
    }
    // Returning before the exchange leaves the request in its word, to be picked up by a draw
    // after the reshape has cleared resize_pending.
    if (renderer.resize_pending) return;
    // Reading and clearing in one atomic step keeps a request stored meanwhile by another thread
    // from being lost.
    const int32_t request = fullscreen_request.exchange(-1);
    if (request == 0) {
        if (fullscreen_mode.load() != 0) {
            renderer.resize_pending = 1;
            // Leaving full screen restores the frame size, not the window size before it.
            renderer_backend.reshape_window(frame_width, frame_height);
            renderer_backend.post_redisplay();
        }
        fullscreen_mode.store(0);
    } else if (request == 1 || request == 2) {
        if (fullscreen_mode.load() == 0) renderer_backend.full_screen();
        fullscreen_mode.store(request);
    }
}

} // namespace

void render_display() {
    if (renderer.render_busy) return;
    renderer.render_busy  = 1;
    const frame_take take = frame_pool_take_newest();
    const bool requested  = fullscreen_request.load() != -1;
    // An unchanged frame is not drawn again: nothing on screen would differ.
    if (take.slot < 0 || !(take.is_new || requested || renderer.force_redraw)) {
        renderer.render_busy = 0;
        return;
    }
    // The changed rectangle describes a new frame against its base; it says nothing of what an
    // expose or a mode change did to the window, so those cases draw everything.
    const bool whole =
        renderer.force_redraw != 0 || requested || !take.is_new || renderer.resized_draws_due > 0;
    // Cleared ahead of the draw, because the present below may set it again.
    renderer.force_redraw       = 0;
    const software_frame& frame = frame_pool[take.slot];
    const int32_t fw            = frame.width;
    const int32_t fh            = frame.height;

    carry_out_requests(fw, fh);
    renderer.picture = place_picture(fullscreen_mode.load(), fullscreen_linear.load(), fw, fh,
                                     renderer.window_width, renderer.window_height);

    window_region region{};
    const bool partial = !whole && partial_present_fits(frame, region);
    // In a 400-row window a region ending at row 31 starts at GL row 368. These values mean
    // nothing unless partial is set.
    const int32_t gl_y =
        renderer.window_height - 1 - region.bottom; // GL counts rows from the bottom
    const int32_t rw = region.right - region.left + 1;
    const int32_t rh = region.bottom - region.top + 1;
    if (partial) {
        // Quads still batched belong to the unclipped state and must go out before the scissor
        // changes.
        flush_hardware_batch();
        renderer_backend.scissor(1, region.left, gl_y, rw, rh);
    }
    clear_window_target();

    // The texture has its own serial because a draw while the program is paused advances the
    // texture but not on_screen.
    if (take.is_new && renderer.software_screen_hardware_frame != 0) {
        // The texture takes the new frame in place: only what changed since the frame it holds,
        // else the whole frame. A new texture per frame would cost an allocation and a full
        // upload each time.
        const bool on_held =
            frame.base_serial != 0 && frame.base_serial == renderer.texture_frame_serial;
        const bool updated =
            on_held ? update_hardware_img(renderer.software_screen_hardware_frame, frame.pixels, fw,
                                          fh, frame.changed_left, frame.changed_top,
                                          frame.changed_right, frame.changed_bottom)
                    : update_hardware_img(renderer.software_screen_hardware_frame, frame.pixels, fw,
                                          fh, 0, 0, fw - 1, fh - 1);
        if (!updated) {
            free_hardware_img(renderer.software_screen_hardware_frame);
            renderer.software_screen_hardware_frame = 0;
        }
    }
    if (renderer.software_screen_hardware_frame == 0) {
        renderer.software_screen_hardware_frame = create_hardware_img(fw, fh, frame.pixels, 0);
    }
    // 0 after a failed creation keeps later frames from being treated as built on the texture.
    renderer.texture_frame_serial =
        renderer.software_screen_hardware_frame != 0 ? frame.serial.load() : 0;
    if (renderer.software_screen_hardware_frame == 0) {
        alert("Invalid software_screen_hardware_frame!!");
    } else if (hardware_img* img = hardware_img_get(renderer.software_screen_hardware_frame);
               !img) {
        alert("Invalid software_screen_hardware_frame!");
    } else {
        draw_hardware_img(0, 0, fw - 1, fh - 1, renderer.software_screen_hardware_frame, 0, 0, 0,
                          img->width - 1, img->height - 1, 0, renderer.picture.smooth);
        flush_hardware_batch();
    }

    // Batched quads must go out before the clip is lifted. The bars stay as the last whole draw
    // left them, since the region lies inside the picture.
    if (partial) {
        flush_hardware_batch();
        renderer_backend.scissor(0, 0, 0, 0, 0);
    } else if (renderer.picture.bars != 0) {
        draw_bars();
    }

    renderer.drawn_frame_serial = last_frame_serial.load();
    // While paused the picture is drawn but not shown, and on_screen keeps describing the last
    // present.
    if (program_paused.load() == 0) {
        // Stamped as the present is asked for: the server may show it before the call returns.
        timeline_mark_once(vorlix_timeline.first_present);
        timeline_mark_after(vorlix_timeline.key_frame, vorlix_timeline.key_present);
        if (partial) {
            renderer_backend.present_region(region.left, gl_y, rw, rh);
            partial_presents++;
        } else {
            renderer_backend.swap_buffers();
            // After a reshape the count is 2: the first swap lowers it to 1 and asks for another
            // whole draw, the second lowers it to 0 and partial presents may resume.
            if (renderer.resized_draws_due > 0 && --renderer.resized_draws_due > 0) {
                renderer.force_redraw = 1;
                renderer_backend.post_redisplay();
            }
        }
        presents++;
        renderer.on_screen = {frame.serial.load(), renderer.picture, renderer.window_width,
                              renderer.window_height};
    }
    renderer.render_busy = 0;
}

// The default 60 per second truncates to 16 ms; a rate above 1000 would truncate to 0 and is held
// at 1 ms.
int32_t redisplay_interval_ms() {
    const int32_t ms = static_cast<int32_t>(1000.0 / renderer.redisplay_rate);
    return ms < 1 ? 1 : ms;
}

bool redisplay_due() {
    return renderer.force_redraw != 0 || fullscreen_request.load() != -1 ||
           pick_slot_for_render(frame_pool_snapshot()).is_new;
}

// No pause inside the callback: it would hold up the window thread's keys and draws and cost
// a second wake-up per period; the whole period goes to the timer instead. A redisplay that
// would find nothing to draw is not asked for: the window layer's redraw path costs more than
// this check.
void redisplay_timer(int) {
    if (redisplay_due()) renderer_backend.post_redisplay();
    window_host_apply_title();
    window_host_follow_screen();
    // A freeglut timer fires once, so each tick must arm the next.
    renderer_backend.arm_timer(redisplay_interval_ms());
}

void request_full_screen(int32_t method, int32_t options) {
    static constexpr int32_t wanted_mode[5] = {1, 0, 1, 2, 0};
    if (method < 0 || method > 4) return;
    const int32_t wanted = wanted_mode[method];
    // The filter is stored before the request, so the draw that takes the request already sees it;
    // it is also stored when the mode stays the same.
    fullscreen_linear.store(options & 1);
    if (wanted != fullscreen_mode.load()) fullscreen_request.store(wanted);
}

void renderer_window_resized(int32_t width, int32_t height) {
    renderer.previous_window_width  = renderer.window_width;
    renderer.previous_window_height = renderer.window_height;
    renderer.window_width           = width;
    renderer.window_height          = height;
    renderer.resize_pending         = 0;
    renderer.force_redraw           = 1;
    // The driver may notice the new size only at the swap after the next draw (when the
    // presents before were partial ones): the second whole draw is the first one surely right.
    renderer.resized_draws_due = 2;
    gl_state.mode_2d           = 0;
}

} // namespace vorlix
