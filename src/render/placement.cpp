/*
 * Turns frame and window sizes into the rectangles that the renderer draws, clears and presents.
 * The rectangle from place_picture feeds both picture_bars, which fills what it leaves free, and
 * changed_region, which maps frame pixels through its scales and offset. Rectangles include their
 * right and bottom pixels, hence the many +1 and -1 terms. No state is kept between calls.
 */
#include "render/placement.h"

#include <algorithm>
#include <cmath>

namespace vorlix {

window_size clamp_window_size(int32_t width, int32_t height, int32_t largest_side) {
    // std::clamp needs its upper bound to be no less than its lower one, so a limit of 0 or below
    // becomes 1.
    const int32_t largest = std::max(largest_side, 1);
    return {std::clamp(width, 1, largest), std::clamp(height, 1, largest)};
}

picture_placement place_picture(display_choice shown, int32_t frame_width, int32_t frame_height,
                                int32_t win_width, int32_t win_height, int32_t window_scale) {
    picture_placement p{};
    const bool stretch  = is_full_screen(shown.state);
    const bool aspect   = shown.state == display_state::kept_aspect;
    const int32_t scale = stretch || window_scale < 1 ? 1 : window_scale;
    p.smooth            = stretch && shown.smooth ? 1 : 0;
    p.left              = 0;
    p.top               = 0;
    p.right             = frame_width * scale - 1;
    p.bottom            = frame_height * scale - 1;
    // At equal sizes filtering could only blur the picture, so it goes off even in full screen.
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
                // A 640 x 400 frame in a 1920 x 1080 window gives w = 1.6 * 1080 = 1728, left =
                // 960 - 864 = 96 and right = 1823.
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
    // Size and scales come from the final whole-pixel rectangle, so they include its rounding.
    p.width   = p.right - p.left + 1;
    p.height  = p.bottom - p.top + 1;
    p.scale_x = static_cast<float>(p.width) / static_cast<float>(frame_width);
    p.scale_y = static_cast<float>(p.height) / static_cast<float>(frame_height);
    return p;
}

bar_rects picture_bars(const picture_placement& p, int32_t win_width, int32_t win_height) {
    if (p.bars == 1) {
        return {{0, 0, p.left - 1, win_height - 1},
                {p.right + 1, 0, win_width - 1, win_height - 1}};
    }
    // Any value but 1 lands here; the renderer asks for bars only when p.bars is not 0.
    return {{0, 0, win_width - 1, p.top - 1}, {0, p.bottom + 1, win_width - 1, win_height - 1}};
}

window_region changed_region(const picture_placement& p, int32_t changed_left, int32_t changed_top,
                             int32_t changed_right, int32_t changed_bottom) {
    // Nearest filtering shows a texel within its mapped span; linear filtering lets it reach
    // half a texel further. Two pixels more cover the rounding of the texture coordinates.
    const float reach    = p.smooth ? std::max(p.scale_x, p.scale_y) : 0.0f;
    // Smoothed at scale 2.7 the margin is 3 + 2 = 5 pixels; unsmoothed it is 2.
    const int32_t margin = static_cast<int32_t>(std::ceil(reach)) + 2;
    window_region r;
    r.left   = static_cast<int32_t>(std::floor(changed_left * p.scale_x)) + p.left - margin;
    r.top    = static_cast<int32_t>(std::floor(changed_top * p.scale_y)) + p.top - margin;
    // The + 1 takes the far edge of the last changed pixel: at scale 2, pixel 5 ends at 12.
    r.right  = static_cast<int32_t>(std::ceil((changed_right + 1) * p.scale_x)) + p.left + margin;
    r.bottom = static_cast<int32_t>(std::ceil((changed_bottom + 1) * p.scale_y)) + p.top + margin;
    // The margin must not reach into the bars: a partial draw clears this region but does not
    // redraw them.
    r.left   = std::max(r.left, p.left);
    r.top    = std::max(r.top, p.top);
    r.right  = std::min(r.right, p.right);
    r.bottom = std::min(r.bottom, p.bottom);
    return r;
}

} // namespace vorlix
