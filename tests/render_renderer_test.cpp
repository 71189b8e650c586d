// The renderer against a recording backend: which frame is drawn and when, what is presented,
// picture placement and bars, full-screen requests, texture fallbacks and cached GL state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/display_state.h"
#include "core/handle_list.h"
#include "core/shared_flags.h"
#include "frames/frame_pool.h"
#include "platform/message_box.h"
#include "render/gl_textures.h"
#include "render/render_backend.h"
#include "render/renderer.h"
#include "render/window_requests.h"

using namespace vorlix;

namespace {

constexpr display_state window = display_state::window, stretched = display_state::stretched,
                        kept  = display_state::kept_aspect;
// Lets a table row or an expectation say that no display request is pending.
constexpr std::nullopt_t none = std::nullopt;

// What the backend was asked to do, one text per call.
struct recording {
    // A call's name followed by its arguments, as in "upload 640 400". The tests compare these
    // texts whole, so a changed name or argument order in recorder() must be changed in the
    // expectations too.
    std::vector<std::string> calls;
    // Two floats per vertex, six vertices per quad: one quad fills 12 entries, with its first
    // corner at 0 and 1 and the opposite one at 10 and 11.
    std::vector<float> positions; // of the last draw
    std::vector<float> texcoords;
    std::vector<std::vector<float>> quads; // x1, y1, x2, y2 (exclusive ends) of every quad drawn
    // Set by successful uploads and updates only; for an update it is the first pixel of the
    // updated rectangle, not of the frame.
    uint32_t first_uploaded_pixel = 0;
    // Counted down by one per attempt: 2 makes both the upload at the frame's own size and the
    // padded one after it fail.
    int uploads_failing           = 0;     // this many uploads fail from now on
    bool updates_failing          = false; // in-place texture updates fail
    bool refuse_odd_sizes         = false; // uploads of sizes other than powers of two fail
    // What building mipmaps returns; 0 means it worked.
    uint32_t mipmap_error         = 0;
    // Names count up from 1, so "delete 1" and "delete 2" tell which texture went, in order of
    // creation.
    uint32_t next_texture         = 1;
    // The size the window system says its buffer has (0 x 0: it cannot tell), and the bound of
    // a side it was given; whether it refuses the presents of a part.
    int32_t buffer_width = 0, buffer_height = 0, largest_side = 0;
    bool refusing_parts = false;
    std::vector<std::string> boxes;
};
// The backend's lambdas capture nothing and reach the running test's recording through this
// pointer. It is set in SetUp and null again after TearDown, so the recorder may be called only
// between the two.
recording* rec = nullptr;

// Puts a space before each value, so "upload" + join({640, 400}) reads "upload 640 400".
std::string join(std::initializer_list<long> values) {
    std::string s;
    for (long v : values) s += " " + std::to_string(v);
    return s;
}

// n & (n - 1) clears the lowest set bit, which leaves 0 only for a power of two: 512 & 511 is 0,
// but 640 & 639 is 512. Zero would pass that test and is ruled out first.
bool power_of_two(int32_t n) {
    return n > 0 && (n & (n - 1)) == 0;
}

// Entries that can fail write down the call before they decide its result, so a refused attempt
// still shows in calls. buffer_size is the exception: it adds no text, which keeps exact
// comparisons of whole call lists short.
render_backend recorder() {
    render_backend b{};
    b.texture_create = [] {
        rec->calls.push_back("create");
        return rec->next_texture++;
    };
    b.texture_upload = [](int32_t w, int32_t h, const uint32_t* pixels) {
        rec->calls.push_back("upload" + join({w, h}));
        // The countdown comes before the size check, so a failure ordered by a test uses up an
        // attempt whatever its size.
        if (rec->uploads_failing > 0) {
            rec->uploads_failing--;
            return false;
        }
        if (rec->refuse_odd_sizes && !(power_of_two(w) && power_of_two(h))) return false;
        rec->first_uploaded_pixel = pixels[0];
        return true;
    };
    b.texture_update = [](int32_t x, int32_t y, int32_t w, int32_t h, int32_t row_length,
                          const uint32_t* image) {
        rec->calls.push_back("update" + join({x, y, w, h}));
        if (rec->updates_failing) return false;
        // image is the whole frame, not the cut-out rectangle, and row_length is counted in
        // pixels. An update at (8, 16) of a 640 wide frame starts at pixel 16 * 640 + 8 = 10248.
        rec->first_uploaded_pixel = image[y * row_length + x];
        return true;
    };
    b.texture_build_mipmaps = [](int32_t w, int32_t h, const uint32_t*) {
        rec->calls.push_back("mipmaps" + join({w, h}));
        return rec->mipmap_error;
    };
    b.texture_delete     = [](uint32_t t) { rec->calls.push_back("delete" + join({long(t)})); };
    b.framebuffer_delete = [](uint32_t, uint32_t) { rec->calls.push_back("delete framebuffer"); };
    b.texture_bind       = [](uint32_t t) { rec->calls.push_back("bind" + join({long(t)})); };
    b.texture_filters    = [](int32_t mag, int32_t min) {
        rec->calls.push_back("filters" + join({mag, min}));
    };
    b.texture_wrap = [](int32_t r) { rec->calls.push_back("wrap" + join({r})); };
    b.blending     = [](int32_t on, int32_t) { rec->calls.push_back("blend" + join({on})); };
    b.depth_test   = [](int32_t on) { rec->calls.push_back("depth" + join({on})); };
    b.face_culling = [](int32_t on) { rec->calls.push_back("cull" + join({on})); };
    b.enter_2d     = [](int32_t w, int32_t h) { rec->calls.push_back("2d" + join({w, h})); };
    b.select_window_target = [](int32_t) { rec->calls.push_back("target"); };
    b.clear                = [] { rec->calls.push_back("clear"); };
    // n counts vertices, hence 2 * n floats. positions and texcoords are replaced by each draw,
    // while quads grows over all draws until it is cleared; its last entry is the quad drawn last.
    b.draw_triangles       = [](const float* p, const float* t, int32_t n) {
        rec->calls.push_back("draw" + join({n}));
        rec->positions.assign(p, p + 2 * n);
        rec->texcoords.assign(t, t + 2 * n);
        for (int32_t v = 0; v < n; v += 6) {
            // Floats 10 and 11 belong to the sixth vertex, the corner opposite the first, so two
            // vertices are enough to describe the quad.
            rec->quads.push_back({p[2 * v], p[2 * v + 1], p[2 * v + 10], p[2 * v + 11]});
        }
    };
    b.scissor = [](int32_t on, int32_t x, int32_t y, int32_t w, int32_t h) {
        // Switching off is recorded without the rectangle, so tests can look for one fixed text.
        rec->calls.push_back(on ? "scissor" + join({x, y, w, h}) : "scissor off");
    };
    b.swap_buffers   = [] { rec->calls.push_back("swap"); };
    b.present_region = [](int32_t x, int32_t y, int32_t w, int32_t h) {
        rec->calls.push_back("present" + join({x, y, w, h}));
        // False tells the renderer that this part did not reach the window.
        return !rec->refusing_parts;
    };
    b.buffer_size = [](int32_t largest_side, int32_t& w, int32_t& h) {
        rec->largest_side = largest_side;
        // A false return leaves w and h untouched; the renderer then has to go by the size of the
        // last reshape.
        if (rec->buffer_width == 0) return false;
        w = rec->buffer_width;
        h = rec->buffer_height;
        return true;
    };
    b.reshape_window = [](int32_t w, int32_t h) { rec->calls.push_back("reshape" + join({w, h})); };
    b.full_screen    = [] { rec->calls.push_back("full screen"); };
    b.post_redisplay = [] { rec->calls.push_back("post"); };
    return b;
}

// The renderer, the frame pool, the flags and the backend are globals. Each test starts them
// afresh here and plays both sides itself: publish() and publish_change() stand for the display
// thread, draw() for the window's display callback.
struct renderer_fixture : ::testing::Test {
    recording r;

    // Also called by hand for each row of a table whose rows must not see each other's state.
    void SetUp() override {
        rec = &r;
        handle_lists_create();
        renderer_reset_state();
        frame_pool_reset();
        renderer_set_window_resizable(true);
        renderer_set_fbo_available(true);
        program_paused.store(0);
        renderer_backend = recorder();
        // Answers every box at once and keeps its text, so a reported failure can be checked and
        // no test waits for a user.
        platform_set_message_box_hook([this](const box_request& b) {
            r.boxes.push_back(b.text);
            return box_answer::ok;
        });
    }
    void TearDown() override {
        platform_set_message_box_hook(nullptr);
        frame_pool_reset();
        // The backend is emptied together with rec, since its entries would otherwise follow a
        // null pointer.
        renderer_backend = {};
        rec              = nullptr;
    }

    // The display thread's side: one published frame whose pixels all hold colour.
    int32_t publish(uint32_t colour, int32_t w = 640, int32_t h = 400) {
        int32_t slot      = frame_pool_reserve(newest);
        software_frame& f = frame_pool[slot];
        // The slot may still own the buffer of an earlier frame. Buffers are released with free,
        // so the new one has to come from malloc.
        std::free(f.pixels);
        f.pixels   = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(w) * h * 4));
        // In bytes, unlike width and height: 640 x 400 gives 1024000.
        f.capacity = w * h * 4;
        f.width    = w;
        f.height   = h;
        for (int32_t i = 0; i < w * h; i++) f.pixels[i] = colour;
        // 0 names no base frame, so the renderer has to take the whole picture. Everything about
        // the frame is filled in before it is published, because publishing is what hands it to
        // the renderer.
        f.base_serial = 0;
        frame_pool_publish(slot);
        newest = slot;
        return slot;
    }
    int32_t newest = -1;

    // The display thread's side of an incremental frame: the newest frame with the inclusive
    // pixel rectangle (x1, y1)-(x2, y2) recoloured.
    int32_t publish_change(uint32_t colour, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        // Needs an earlier publish(), as newest starts at -1. Size, serial and pixels of the base
        // are copied out before a slot is reserved, so the new frame does not depend on what
        // happens to the base's slot.
        const software_frame& base = frame_pool[newest];
        const int32_t w = base.width, h = base.height;
        const int64_t base_serial = base.serial.load();
        std::vector<uint32_t> pixels(base.pixels, base.pixels + static_cast<size_t>(w) * h);
        int32_t slot      = frame_pool_reserve(newest);
        software_frame& f = frame_pool[slot];
        std::free(f.pixels);
        f.pixels   = static_cast<uint32_t*>(std::malloc(pixels.size() * 4));
        f.capacity = w * h * 4;
        f.width    = w;
        f.height   = h;
        std::copy(pixels.begin(), pixels.end(), f.pixels);
        for (int32_t y = y1; y <= y2; y++)
            for (int32_t x = x1; x <= x2; x++) f.pixels[y * w + x] = colour;
        // The serial ties the change to one exact frame. The renderer may present the rectangle
        // alone only if that frame is the one in the window.
        f.base_serial    = base_serial;
        f.changed_left   = x1;
        f.changed_top    = y1;
        f.changed_right  = x2;
        f.changed_bottom = y2;
        frame_pool_publish(slot);
        newest = slot;
        return slot;
    }

    // One display callback; returns the calls it made.
    std::vector<std::string> draw() {
        // Clears what the last callback recorded, so the result belongs to this one alone.
        // positions and texcoords are not cleared: after a callback without a draw they still hold
        // the earlier one.
        r.calls.clear();
        r.quads.clear();
        render_display();
        return r.calls;
    }
    // True only for a present of the whole window; one of a part is recorded as "present" and does
    // not count.
    bool swapped(const std::vector<std::string>& calls) {
        for (const auto& c : calls)
            if (c == "swap") return true;
        return false;
    }
    // Compares whole texts, so "delete 1" is not found in "delete 10".
    bool made(const std::vector<std::string>& calls, const std::string& call) {
        for (const auto& c : calls)
            if (c == call) return true;
        return false;
    }
};

} // namespace

namespace {

// A texture coordinate that falls strictly inside texel `texel` of a side `size` texels long.
bool inside_texel(float coordinate, int texel, int size) {
    // Both ends are excluded, because a coordinate on the border between two texels could sample
    // the neighbour. For texel 639 of 640 the range is 0.9984375 to 1, and 639.99 / 640 lies in
    // it.
    return coordinate > static_cast<float>(texel) / size &&
           coordinate < static_cast<float>(texel + 1) / size;
}

} // namespace

// right and bottom are inclusive, so right = left + width - 1. Kept aspect takes the smaller
// scale: 1920 x 1080 allows 3 and 2.7, so the picture is 640 * 2.7 = 1728 wide and starts at (1920
// - 1728) / 2 = 96. bars is 1 for bars at the sides, 2 for bars above and below, 0 for none.
// Smoothing applies only in full screen and only when the picture is scaled.
TEST(picture_placement, window_full_screen_and_kept_aspect) {
    struct row {
        display_state mode;
        bool smooth;
        int32_t ww, wh;
        picture_placement want;
        int32_t window_scale = 1;
    } rows[] = {
        {window, false, 640, 400, {0, 0, 639, 399, 640, 400, 1.0f, 1.0f, 0, 0}},
        {stretched,
         true,
         640,
         400,
         {0, 0, 639, 399, 640, 400, 1.0f, 1.0f, 0, 0}}, // 1:1 is never smoothed
        {stretched, false, 1920, 1080, {0, 0, 1919, 1079, 1920, 1080, 3.0f, 2.7f, 0, 0}},
        {stretched, true, 1920, 1080, {0, 0, 1919, 1079, 1920, 1080, 3.0f, 2.7f, 0, 1}},
        {kept, false, 1920, 1080, {96, 0, 1823, 1079, 1728, 1080, 2.7f, 2.7f, 1, 0}},
        {kept,
         false,
         1280,
         800,
         {0, 0, 1279, 799, 1280, 800, 2.0f, 2.0f, 0, 0}}, // same shape: no bars
        {kept, true, 1280, 1024, {0, 112, 1279, 911, 1280, 800, 2.0f, 2.0f, 2, 1}},
        {window,
         false,
         1000,
         700,
         {0, 0, 639, 399, 640, 400, 1.0f, 1.0f, 0, 0}}, // enlarged: top-left
        {window, true, 500, 300, {0, 0, 639, 399, 640, 400, 1.0f, 1.0f, 0, 0}}, // smaller: cut off
        // A window at a whole scale: each frame pixel a sharp square, from the top-left.
        {window, false, 1280, 800, {0, 0, 1279, 799, 1280, 800, 2.0f, 2.0f, 0, 0}, 2},
        {window, true, 1920, 1200, {0, 0, 1919, 1199, 1920, 1200, 3.0f, 3.0f, 0, 0}, 3},
        {window, false, 1500, 900, {0, 0, 1279, 799, 1280, 800, 2.0f, 2.0f, 0, 0}, 2}, // enlarged
        {window, false, 640, 400, {0, 0, 1279, 799, 1280, 800, 2.0f, 2.0f, 0, 0}, 2}, // shrunk: cut
                                                                                      // off
        {window, false, 640, 400, {0, 0, 639, 399, 640, 400, 1.0f, 1.0f, 0, 0}, 0}, // 0 counts as 1
        // Full screen does not use the window's scale.
        {stretched, false, 1920, 1080, {0, 0, 1919, 1079, 1920, 1080, 3.0f, 2.7f, 0, 0}, 2},
        {kept, false, 1920, 1080, {96, 0, 1823, 1079, 1728, 1080, 2.7f, 2.7f, 1, 0}, 3},
        {stretched, true, 640, 400, {0, 0, 639, 399, 640, 400, 1.0f, 1.0f, 0, 0}, 2},
    };
    for (const row& t : rows) {
        picture_placement p =
            place_picture({t.mode, t.smooth}, 640, 400, t.ww, t.wh, t.window_scale);
        const std::string at = std::to_string(display_state_word(t.mode)) + " " +
                               std::to_string(t.ww) + "x" + std::to_string(t.wh) + " at " +
                               std::to_string(t.window_scale);
        EXPECT_EQ(p.left, t.want.left) << at;
        EXPECT_EQ(p.top, t.want.top) << at;
        EXPECT_EQ(p.right, t.want.right) << at;
        EXPECT_EQ(p.bottom, t.want.bottom) << at;
        EXPECT_EQ(p.width, t.want.width) << at;
        EXPECT_EQ(p.height, t.want.height) << at;
        // Scales such as 2.7 have no exact float value, so they are compared with a tolerance; the
        // pixel values must match exactly.
        EXPECT_FLOAT_EQ(p.scale_x, t.want.scale_x) << at;
        EXPECT_FLOAT_EQ(p.scale_y, t.want.scale_y) << at;
        EXPECT_EQ(p.bars, t.want.bars) << at;
        EXPECT_EQ(p.smooth, t.want.smooth) << at;
    }
}

// Each bar is left, top, right, bottom, with inclusive ends. At the sides the first ends at 95,
// the picture covers 96 to 1823 and the second starts at 1824, so no column is left out or painted
// twice. Above and below, the same holds around rows 112 to 911.
TEST(picture_placement, bars_stay_outside_the_picture) {
    picture_placement side = place_picture({kept, false}, 640, 400, 1920, 1080, 1);
    bar_rects b            = picture_bars(side, 1920, 1080);
    EXPECT_EQ(std::vector<int32_t>(b.first, b.first + 4), (std::vector<int32_t>{0, 0, 95, 1079}));
    EXPECT_EQ(std::vector<int32_t>(b.second, b.second + 4),
              (std::vector<int32_t>{1824, 0, 1919, 1079}));
    picture_placement tall = place_picture({kept, false}, 640, 400, 1280, 1024, 1);
    b                      = picture_bars(tall, 1280, 1024);
    EXPECT_EQ(std::vector<int32_t>(b.first, b.first + 4), (std::vector<int32_t>{0, 0, 1279, 111}));
    EXPECT_EQ(std::vector<int32_t>(b.second, b.second + 4),
              (std::vector<int32_t>{0, 912, 1279, 1023}));
}

// Goes through the reasons to draw or not in turn: no frame, a first frame, the same frame again,
// and a pass that changed nothing.
TEST_F(renderer_fixture, draws_only_when_something_new_arrived) {
    EXPECT_TRUE(draw().empty()) << "no frame yet: nothing drawn";

    publish(0xFF0000AA);
    auto calls = draw();
    EXPECT_TRUE(made(calls, "upload 640 400"));
    EXPECT_TRUE(made(calls, "filters 0 0")) << "1:1 is drawn with nearest filtering";
    EXPECT_TRUE(swapped(calls));
    EXPECT_EQ(presents, 1);
    EXPECT_EQ(renderer().drawn_frame_serial, last_frame_serial.load());
    // One quad: six vertices of two floats.
    ASSERT_EQ(r.positions.size(), 12u);
    EXPECT_EQ(r.quads[0], (std::vector<float>{0, 0, 640, 400}));
    // Each edge of the picture samples inside its own edge texel, never beyond it.
    EXPECT_TRUE(inside_texel(r.texcoords[0], 0, 640)) << r.texcoords[0];
    EXPECT_TRUE(inside_texel(r.texcoords[1], 0, 400)) << r.texcoords[1];
    EXPECT_TRUE(inside_texel(r.texcoords[10], 639, 640)) << r.texcoords[10];
    EXPECT_TRUE(inside_texel(r.texcoords[11], 399, 400)) << r.texcoords[11];

    EXPECT_TRUE(draw().empty()) << "the same frame again: no draw, no swap";

    // The display thread found nothing changed: a new serial, but nothing new to show.
    int32_t slot = frame_pool_reserve(newest);
    // This moves the last serial on without a new picture, so a differing serial alone must not
    // count as a reason to draw.
    frame_pool_release_unchanged(slot);
    EXPECT_NE(last_frame_serial.load(), renderer().drawn_frame_serial);
    EXPECT_TRUE(draw().empty());
    EXPECT_EQ(presents, 1);
}

// A frame that was overtaken goes back to the pool without being drawn. The shown one keeps its
// slot until a newer frame replaces it, and only then becomes free.
TEST_F(renderer_fixture, of_two_waiting_frames_only_the_newer_is_shown) {
    int32_t older = publish(0xFF111111);
    int32_t newer = publish(0xFF222222);
    auto calls    = draw();
    EXPECT_EQ(r.first_uploaded_pixel, 0xFF222222u);
    EXPECT_EQ(frame_pool[older].state.load(), frame_free);
    EXPECT_EQ(frame_pool[newer].state.load(), frame_shown);
    EXPECT_TRUE(swapped(calls));

    int32_t third = publish(0xFF333333);
    calls         = draw();
    // The size is the same, so texture 1 is kept and its content replaced. The update covers the
    // whole frame because publish() names no base.
    EXPECT_TRUE(made(calls, "update 0 0 640 400")) << "the texture takes the whole new frame";
    EXPECT_FALSE(made(calls, "delete 1"));
    EXPECT_EQ(r.first_uploaded_pixel, 0xFF333333u);
    EXPECT_EQ(frame_pool[newer].state.load(), frame_free);
    EXPECT_EQ(frame_pool[third].state.load(), frame_shown);
}

// A frame the texture cannot take in place gets a texture of its own, as the first one did.
TEST_F(renderer_fixture, a_new_size_or_a_failed_update_makes_a_new_texture) {
    publish(0xFF111111);
    draw();
    publish(0xFF222222, 320, 200);
    auto calls = draw();
    EXPECT_TRUE(made(calls, "delete 1"));
    EXPECT_TRUE(made(calls, "upload 320 200"));
    // The attempt in place is still made and recorded; only after it fails is texture 2 deleted
    // and the frame uploaded to a new one.
    r.updates_failing = true;
    publish(0xFF333333, 320, 200);
    calls = draw();
    EXPECT_TRUE(made(calls, "update 0 0 320 200"));
    EXPECT_TRUE(made(calls, "delete 2"));
    EXPECT_TRUE(made(calls, "upload 320 200"));
    EXPECT_EQ(r.first_uploaded_pixel, 0xFF333333u);
}

// The changed pixels are scaled, rounded outwards and widened by two window pixels, then cut to
// the picture. For 80..87 at scale 3 the span is 240 to 264, giving 238..266; for rows 80..95 at
// 2.7 it is 216 to 259.2, giving 214..262. The smoothed row lies 3 pixels further out on each
// side. Too small a region would leave stale pixels at the edges of a change.
TEST(changed_region, covers_the_changed_texels_and_stays_inside_the_picture) {
    struct row {
        display_state mode;
        bool smooth;
        int32_t ww, wh;
        int32_t changed[4]; // frame pixels x1, y1, x2, y2
        window_region want;
        int32_t window_scale = 1;
    } rows[] = {
        // 1:1: the cell and two pixels around it.
        {window, false, 640, 400, {8, 16, 15, 31}, {6, 14, 18, 34}},
        // The top-left cell: the margin is cut at the window's edge.
        {window, false, 640, 400, {0, 0, 7, 15}, {0, 0, 10, 18}},
        // Stretched 3 x 2.7: the cell's span, rounded outwards, and two pixels.
        {stretched, false, 1920, 1080, {80, 80, 87, 95}, {238, 214, 266, 262}},
        // Smoothed: linear filtering reaches a texel further.
        {stretched, true, 1920, 1080, {80, 80, 87, 95}, {235, 211, 269, 265}},
        // Aspect kept: never into the bar on the left.
        {kept, false, 1920, 1080, {0, 0, 7, 15}, {96, 0, 120, 46}},
        // The bottom-right cell, full screen: cut at the picture's last pixel.
        {stretched, false, 1920, 1080, {632, 384, 639, 399}, {1894, 1034, 1919, 1079}},
        // A window at scale 2: the cell's 16 x 32 pixels and two around them.
        {window, false, 1280, 800, {8, 16, 15, 31}, {14, 30, 34, 66}, 2},
        {window, false, 1280, 800, {632, 384, 639, 399}, {1262, 766, 1279, 799}, 2},
    };
    for (const row& t : rows) {
        const picture_placement p =
            place_picture({t.mode, t.smooth}, 640, 400, t.ww, t.wh, t.window_scale);
        const window_region r =
            changed_region(p, t.changed[0], t.changed[1], t.changed[2], t.changed[3]);
        // Smoothing is part of the label, since two rows differ in nothing else but that and the
        // result.
        const std::string at = std::to_string(display_state_word(t.mode)) + "/" +
                               std::to_string(t.smooth) + " " + std::to_string(t.changed[0]) + "," +
                               std::to_string(t.changed[1]);
        EXPECT_EQ(r.left, t.want.left) << at;
        EXPECT_EQ(r.top, t.want.top) << at;
        EXPECT_EQ(r.right, t.want.right) << at;
        EXPECT_EQ(r.bottom, t.want.bottom) << at;
    }
}

// Change (8, 16)-(15, 31) becomes window region (6, 14)-(18, 34), which is 13 x 21 pixels. Its
// lowest row 34 is row 400 - 1 - 34 = 365 counted from the bottom.
TEST_F(renderer_fixture, a_frame_built_on_the_one_on_screen_presents_only_its_changes) {
    publish(0xFF000000);
    EXPECT_TRUE(swapped(draw()));

    publish_change(0xFFAAAAAA, 8, 16, 15, 31);
    auto calls = draw();
    EXPECT_FALSE(swapped(calls));
    // GL counts rows from the bottom: window rows 14..34 are 365..385.
    EXPECT_TRUE(made(calls, "scissor 6 365 13 21"));
    EXPECT_TRUE(made(calls, "present 6 365 13 21"));
    // The texture update uses frame pixels without the margin, counted from the top: only scissor
    // and present use GL's rows.
    EXPECT_TRUE(made(calls, "update 8 16 8 16")) << "the texture takes just the change";
    EXPECT_EQ(r.first_uploaded_pixel, 0xFFAAAAAAu);
    ASSERT_EQ(r.quads.size(), 1u);
    EXPECT_EQ(r.quads[0], (std::vector<float>{0, 0, 640, 400})) << "the same draw, clipped";
    auto at = [&](const char* call) {
        // A call that was not made gives calls.size(), so the order checks rely on the checks
        // above that the calls exist.
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    // The scissor has to be on before the clear, or the clear would wipe the whole buffer, and it
    // stays on until the draw is done.
    EXPECT_LT(at("scissor 6 365 13 21"), at("clear"));
    EXPECT_LT(at("draw 6"), at("scissor off"));
    EXPECT_LT(at("scissor off"), at("present 6 365 13 21"));
    // presents counts whole and partial ones together, partial_presents the latter alone.
    EXPECT_EQ(presents, 2);
    EXPECT_EQ(partial_presents, 1);

    // The next change builds on the one just presented: partial again.
    publish_change(0xFF555555, 16, 16, 23, 31);
    calls = draw();
    EXPECT_TRUE(made(calls, "present 14 365 13 21"));
    EXPECT_EQ(partial_presents, 2);
}

// After a reshape the driver may present the first draw at the old size: two whole draws
// follow each other before any change is presented in part.
TEST_F(renderer_fixture, a_reshape_is_followed_by_two_whole_draws) {
    // First brings the renderer to the state where changes go out in part. Without that, whole
    // draws after the reshape would prove nothing.
    publish(0xFF000000);
    draw();
    publish_change(0xFF111111, 0, 0, 7, 15);
    draw();
    ASSERT_EQ(partial_presents, 1);

    renderer_window_resized(1920, 1080);
    set_current_display_state(stretched);
    auto calls = draw();
    EXPECT_TRUE(swapped(calls));
    EXPECT_TRUE(made(calls, "post")) << "the second whole draw is asked for at once";
    // Built on the frame on screen, so only the recent reshape stands in the way of a partial
    // present.
    publish_change(0xFF222222, 8, 0, 15, 15);
    EXPECT_TRUE(swapped(draw())) << "a change right after the first draw is drawn whole";
    publish_change(0xFF333333, 16, 0, 23, 15);
    calls = draw();
    // The second whole draw has been made, so this change goes out in part again and the count
    // rises from 1 to 2.
    EXPECT_FALSE(swapped(calls));
    EXPECT_EQ(partial_presents, 2);
}

// Whenever the window might not show the frame a change was built on, the whole window is
// drawn and swapped.
TEST_F(renderer_fixture, anything_but_a_change_to_the_picture_on_screen_is_drawn_whole) {
    struct row {
        const char* why;
        std::function<void(renderer_fixture&)> between; // after the first frame is on screen
    } rows[] = {
        {"a change built on a frame never shown",
         [](renderer_fixture& f) { f.publish_change(0xFF111111, 0, 0, 7, 15); }},
        {"the window was exposed", [](renderer_fixture&) { renderer_force_redraw(); }},
        {"the window was resized", [](renderer_fixture&) { renderer_window_resized(800, 600); }},
        {"a change built on a frame drawn during Pause, never presented",
         [](renderer_fixture& f) {
             // A draw during Pause is not swapped. The renderer has then drawn a frame that the
             // window never showed, and a change built on it must not be presented alone.
             program_paused.store(1);
             f.publish_change(0xFF111111, 0, 0, 7, 15);
             f.draw();
             program_paused.store(0);
         }},
        {"smoothing was switched on", [](renderer_fixture&) { set_smooth_wanted(true); }},
        {"the driver cannot present a part",
         [](renderer_fixture&) { renderer_backend.present_region = nullptr; }},
    };
    for (const row& t : rows) {
        // The rows change globals, such as the backend's present_region, so each gets a fresh
        // set-up and its own TearDown.
        SetUp();
        renderer_window_resized(1920, 1080);
        set_current_display_state(stretched);
        publish(0xFF000000);
        ASSERT_TRUE(swapped(draw())) << t.why;
        // Uses up both whole draws that follow a reshape. Otherwise the reshape would force the
        // whole draw below and hide whether the row's own reason does.
        ASSERT_TRUE(swapped(draw())) << t.why << ": the second draw after the reshape";
        t.between(*this);
        publish_change(0xFFAAAAAA, 80, 80, 87, 95);
        auto calls = draw();
        EXPECT_TRUE(swapped(calls)) << t.why;
        // rfind with position 0 matches only at the start of the text, so this refuses a partial
        // present with any arguments.
        for (const auto& c : calls) EXPECT_NE(c.rfind("present", 0), 0u) << t.why << ": " << c;
        EXPECT_FALSE(made(calls, "scissor off")) << t.why;
        EXPECT_EQ(partial_presents, 0) << t.why;
        TearDown();
    }
    // The loop's last TearDown has already run; this gives the framework's own TearDown a set-up
    // fixture to take down.
    SetUp();
}

// Each side is bounded to 1..largest on its own and the shape is not kept: 20000 x 50 with a bound
// of 8192 becomes 8192 x 50.
TEST(window_size, a_size_the_drawing_cannot_take_is_bounded) {
    struct row {
        int32_t width, height, largest;
        window_size want;
    } rows[] = {
        {640, 400, 16384, {640, 400}},
        {1, 1, 16384, {1, 1}},
        {0, 0, 16384, {1, 1}},
        {-5, 300, 16384, {1, 300}},
        {32767, 32767, 16384, {16384, 16384}},
        {20000, 50, 8192, {8192, 50}},
    };
    for (const row& t : rows) {
        const window_size got = clamp_window_size(t.width, t.height, t.largest);
        EXPECT_EQ(got.width, t.want.width) << t.width << "x" << t.height;
        EXPECT_EQ(got.height, t.want.height) << t.width << "x" << t.height;
    }
}

// The reshape callback's size lags behind the server's: the frame goes into the buffer the window
// system made for the size it read, placed for that size, and no part presented reaches out of
// it.
TEST_F(renderer_fixture, the_frame_is_drawn_for_the_size_of_the_buffer_it_goes_into) {
    publish(0xFF000000);
    draw();
    publish_change(0xFF111111, 0, 0, 7, 15);
    draw();
    ASSERT_EQ(partial_presents, 1);

    // No renderer_window_resized call comes with it, so the renderer can learn the new size only
    // by asking the backend.
    r.buffer_width  = 100; // shrunk on the server, no reshape yet
    r.buffer_height = 50;
    publish_change(0xFF222222, 8, 0, 15, 15);
    auto calls = draw();
    EXPECT_EQ(r.largest_side, largest_window_side);
    EXPECT_TRUE(made(calls, "2d 100 50"));
    EXPECT_TRUE(swapped(calls)) << "a new size is drawn whole";
    EXPECT_EQ(renderer().window_width, 100);

    // A change inside the window: only the part in the window, rows counted from its bottom.
    publish_change(0xFF333333, 96, 40, 103, 55);
    calls = draw();
    // At 1:1 the change with its margin is (94, 38)-(106, 58). Cut to a 100 x 50 window it ends at
    // column 99 and row 49, which leaves 6 x 12 pixels starting at GL row 0.
    EXPECT_TRUE(made(calls, "present 94 0 6 12")) << ::testing::PrintToString(calls);
    // A change the window does not show: nothing is presented out of it.
    publish_change(0xFF444444, 200, 100, 207, 115);
    calls = draw();
    for (const auto& c : calls) EXPECT_NE(c.rfind("present", 0), 0u) << c;
    // With no visible part left, the frame is still taken and the window swapped whole.
    EXPECT_TRUE(swapped(calls));

    // A reshape with a size the buffer does not have changes nothing drawn.
    renderer_window_resized(0, 0);
    calls = draw();
    EXPECT_FALSE(made(calls, "2d 1 1"));
    EXPECT_EQ(renderer().window_width, 100);
    // Without an answer from the window system the reshape's own numbers count, bounded: 0 becomes
    // 1 and 32767 becomes 16384.
    r.buffer_width = 0; // the window system cannot tell: the reshape's size, bounded
    renderer_window_resized(0, 32767);
    calls = draw();
    EXPECT_TRUE(made(calls, "2d 1 16384")) << ::testing::PrintToString(calls);
}

TEST_F(renderer_fixture, a_part_the_server_refused_is_followed_by_a_whole_draw) {
    publish(0xFF000000);
    draw();
    r.refusing_parts = true;
    publish_change(0xFF111111, 0, 0, 7, 15);
    auto calls = draw();
    // (0, 0)-(7, 15) widens to (0, 0)-(10, 18) after the cut at the edge: 11 x 19 pixels from GL
    // row 400 - 1 - 18 = 381.
    EXPECT_TRUE(made(calls, "present 0 381 11 19"));
    // No new frame is coming, so the renderer has to ask for the next draw itself or the window
    // would keep the old picture.
    EXPECT_TRUE(made(calls, "post"));
    r.refusing_parts = false;
    calls            = draw();
    EXPECT_TRUE(swapped(calls)) << "the same frame, whole";
}

TEST_F(renderer_fixture, a_redraw_of_the_same_frame_changes_no_cached_state) {
    publish(0xFF0000AA);
    draw();
    renderer_force_redraw();
    // An exact comparison: a repeated bind, filter, blend, depth or 2D call would show up as an
    // extra entry. GL state that is already right must not be set again.
    EXPECT_EQ(draw(), (std::vector<std::string>{"clear", "draw 6", "swap"}));
    renderer_window_resized(640, 400);
    auto calls = draw();
    EXPECT_TRUE(made(calls, "2d 640 400")) << "a reshape sets the 2D mode up again";
    EXPECT_FALSE(made(calls, "upload 640 400")) << "the texture is kept";
    EXPECT_TRUE(swapped(calls));
}

TEST_F(renderer_fixture, a_paused_program_keeps_the_picture_on_screen) {
    publish(0xFF0000AA);
    program_paused.store(1);
    // The drawing itself still happens during Pause; only the swap is left out, so the window does
    // not change.
    auto calls = draw();
    EXPECT_TRUE(made(calls, "draw 6"));
    EXPECT_FALSE(swapped(calls));
    program_paused.store(0);
}

TEST_F(renderer_fixture, full_screen_waits_for_the_first_reshape_then_stretches) {
    // The request is made before any reshape has been reported. It must stay pending over a draw
    // rather than be dropped.
    request_full_screen(0, 0);
    EXPECT_EQ(pending_display_request(), stretched);
    publish(0xFF0000AA);
    auto calls = draw();
    EXPECT_FALSE(made(calls, "full screen")) << "held back until the window reported its size";
    EXPECT_EQ(pending_display_request(), stretched);

    renderer_window_resized(640, 400);
    calls = draw();
    EXPECT_TRUE(made(calls, "full screen"));
    // Once carried out, the request becomes the current state and is cleared, so it is not carried
    // out a second time.
    EXPECT_EQ(current_display_state(), stretched);
    EXPECT_EQ(pending_display_request(), none);

    renderer_window_resized(1920, 1080);
    calls = draw();
    EXPECT_FALSE(made(calls, "reshape 640 400")) << "full screen keeps its size";
    EXPECT_EQ(r.quads.back(), (std::vector<float>{0, 0, 1920, 1080}));
    EXPECT_TRUE(swapped(calls));

    // Alt+Enter's next states: stretched and smooth, then kept aspect (already full screen).
    set_smooth_wanted(true);
    renderer_force_redraw();
    calls = draw();
    EXPECT_TRUE(made(calls, "filters 1 1"));
    set_display_request(kept);
    set_smooth_wanted(false);
    calls = draw();
    // The window is already full screen: changing to kept aspect only changes the placement and
    // does not ask the window system again.
    EXPECT_FALSE(made(calls, "full screen"));
    EXPECT_EQ(current_display_state(), kept);
    // The picture comes first, then the left and the right bar. Ends are exclusive here: 1824 is
    // both the end of the picture and the start of the right bar.
    ASSERT_EQ(r.quads.size(), 3u) << "picture and two bars";
    EXPECT_EQ(r.quads[0], (std::vector<float>{96, 0, 1824, 1080}));
    EXPECT_EQ(r.quads[1], (std::vector<float>{0, 0, 96, 1080}));
    EXPECT_EQ(r.quads[2], (std::vector<float>{1824, 0, 1920, 1080}));

    // Back to the window: the frame size is asked for, and requests wait for its reshape.
    set_display_request(window);
    calls = draw();
    EXPECT_TRUE(made(calls, "reshape 640 400"));
    EXPECT_EQ(current_display_state(), window);
    // Stays set until the window reports a size, which keeps further requests waiting in the
    // meantime.
    EXPECT_EQ(renderer().resize_pending, 1);
}

TEST_F(renderer_fixture, the_window_follows_the_frame_size_only_when_it_changes) {
    publish(0xFF0000AA);
    draw();
    // Only the window's size differs from before, not the frame's, so the user's choice is
    // respected and the picture keeps its scale.
    renderer_window_resized(1000, 700); // the user enlarged the window
    auto calls = draw();
    EXPECT_FALSE(made(calls, "reshape 640 400"));
    EXPECT_EQ(r.quads.back(), (std::vector<float>{0, 0, 640, 400})) << "top-left at 1:1";

    renderer_set_window_resizable(false);
    renderer_force_redraw();
    calls = draw();
    EXPECT_TRUE(made(calls, "reshape 640 400")) << "a fixed window is pulled back";
    renderer_set_window_resizable(true);

    // Resizable again and enlarged: the frame's new size, not the window's, is now what brings the
    // reshape.
    renderer_window_resized(1000, 700);
    publish(0xFF0000AA, 320, 200);
    calls = draw();
    EXPECT_TRUE(made(calls, "reshape 320 200")) << "a new frame size resizes the window";
}

// A window for a dense screen: the frame drawn twice over, sharp, and every size the renderer
// asks of the window is the frame's at that scale.
TEST_F(renderer_fixture, a_scaled_window_is_drawn_sharp_and_asked_for_at_its_scale) {
    // Set before the first frame, so the renderer compares the window with 1280 x 800 and finds
    // nothing to ask for.
    renderer_set_window_scale(2);
    renderer_window_resized(1280, 800); // the window host opened it at the frame's size x 2
    publish(0xFF0000AA);
    auto calls = draw();
    EXPECT_FALSE(made(calls, "reshape 1280 800")) << "the window has the size already";
    EXPECT_TRUE(made(calls, "filters 0 0")) << "nearest filtering";
    EXPECT_EQ(r.quads.back(), (std::vector<float>{0, 0, 1280, 800}));
    draw(); // the reshape's second whole draw

    // A change presents its cell at the scale, 16 x 32 pixels and two around them: window rows
    // 30..66 are GL rows 733..769.
    publish_change(0xFFAAAAAA, 8, 16, 15, 31);
    calls = draw();
    // The cell covers columns 16..31 and rows 32..63 of the window. With the margin that is (14,
    // 30)-(34, 66), or 21 x 37 pixels, starting at GL row 800 - 1 - 66 = 733.
    EXPECT_TRUE(made(calls, "present 14 733 21 37"));

    renderer_set_window_resizable(false);
    renderer_window_resized(640, 400);
    calls = draw();
    EXPECT_TRUE(made(calls, "reshape 1280 800")) << "a fixed window is pulled back to scale";
    renderer_set_window_resizable(true);

    renderer_window_resized(1280, 800);
    set_display_request(stretched);
    draw();
    ASSERT_EQ(current_display_state(), stretched);
    // Full screen stretches to the whole 1920 x 1080; the window's scale of 2 matters again only
    // once the window comes back.
    renderer_window_resized(1920, 1080);
    calls = draw();
    EXPECT_EQ(r.quads.back(), (std::vector<float>{0, 0, 1920, 1080})) << "full screen as before";
    set_display_request(window);
    calls = draw();
    EXPECT_TRUE(made(calls, "reshape 1280 800")) << "leaving full screen returns to scale";

    renderer_window_resized(1280, 800);
    publish(0xFF0000AA, 320, 200);
    calls = draw();
    EXPECT_TRUE(made(calls, "reshape 640 400")) << "a new frame size, at the same scale";
}

TEST_F(renderer_fixture, textures_fall_back_to_padding_then_to_mipmaps) {
    // Follows the three ways to get a frame into a texture: at its own size, padded to powers of
    // two (texture_kind 1), and through mipmaps (texture_kind 2).
    r.refuse_odd_sizes = true;
    publish(0xFF0000AA);
    auto calls = draw();
    // The next powers of two above 640 and 400.
    EXPECT_TRUE(made(calls, "upload 1024 512"));
    hardware_img* img = hardware_img_get(renderer().software_screen_hardware_frame);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->texture_kind, 1);
    // The picture fills only part of the padded texture, so its right edge lies at about 0.625
    // instead of 1. Dividing by 640 would stretch the padding into view.
    EXPECT_FLOAT_EQ(r.texcoords[10], 639.99f / 1024) << "coordinates use the padded size";
    EXPECT_FLOAT_EQ(r.texcoords[11], 399.99f / 512);

    // One failure for the frame's own size and one for the padded size, which leaves only the
    // mipmaps.
    r.uploads_failing = 2;
    r.mipmap_error    = 1281;
    publish(0xFF00AA00);
    calls = draw();
    EXPECT_TRUE(made(calls, "mipmaps 640 400"));
    img = hardware_img_get(renderer().software_screen_hardware_frame);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->texture_kind, 2);
    EXPECT_TRUE(made(calls, "filters 0 1")) << "mipmaps minify linearly even when sharp";
    // The error is told in two boxes, the message and then the code, and the frame is presented
    // all the same.
    EXPECT_EQ(r.boxes, (std::vector<std::string>{"gluBuild2DMipmaps failed", "1281"}));
    EXPECT_TRUE(swapped(calls));
}

// Repeating the edge gives a sample that strays past the picture its own colour. In the 3 x 2
// image each row gets its third pixel once more: 1 2 3 becomes 1 2 3 3.
TEST(power_of_two_padding, repeats_the_last_column_and_row) {
    const uint32_t image[6] = {1, 2, 3, 4, 5, 6}; // 3 x 2
    int32_t tw = 0, th = 0;
    const uint32_t* padded = pad_to_power_of_two(3, 2, image, tw, th);
    EXPECT_EQ(tw, 4);
    EXPECT_EQ(th, 2);
    EXPECT_EQ(std::vector<uint32_t>(padded, padded + 8),
              (std::vector<uint32_t>{1, 2, 3, 3, 4, 5, 6, 6}));

    const uint32_t square[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}; // 3 x 3
    padded                   = pad_to_power_of_two(3, 3, square, tw, th);
    EXPECT_EQ(tw, 4);
    EXPECT_EQ(th, 4);
    // Entries 8 to 15 are the last two rows: the image's third row, padded, and its copy as the
    // fourth.
    EXPECT_EQ(std::vector<uint32_t>(padded + 8, padded + 16),
              (std::vector<uint32_t>{7, 8, 9, 9, 7, 8, 9, 9}));

    const uint32_t exact[8] = {};
    // Here the result is the caller's own image, not a new buffer, so code using the result must
    // not assume that it may change or free it.
    EXPECT_EQ(pad_to_power_of_two(4, 2, exact, tw, th), exact) << "nothing to pad: no copy";
}

TEST_F(renderer_fixture, a_mirrored_destination_mirrors_the_texture) {
    publish(0xFF0000AA);
    draw();
    r.calls.clear();
    // The left end of the destination, 639, is greater than its right end, 0, while the source
    // runs forwards: this is how a mirrored draw is asked for.
    draw_hardware_img(639, 0, 0, 399, renderer().software_screen_hardware_frame, 0, 0, 0, 639, 399,
                      0, 0);
    // draw_hardware_img only collects; the triangles reach the backend when the batch is flushed.
    flush_hardware_batch();
    ASSERT_EQ(r.positions.size(), 12u);
    // The corners are put in order, left first, and the mirroring moves into the texture
    // coordinates instead.
    EXPECT_FLOAT_EQ(r.positions[0], 0.0f);
    EXPECT_TRUE(inside_texel(r.texcoords[0], 639, 640)) << "the left edge shows the right column";
    EXPECT_TRUE(inside_texel(r.texcoords[2], 0, 640)) << "and the right edge the left one";
}

// SetUp has made new handle lists, so 77 names nothing. The call must report that in a box and
// return.
TEST_F(renderer_fixture, freeing_an_unknown_image_is_reported) {
    free_hardware_img(77);
    EXPECT_EQ(r.boxes, (std::vector<std::string>{"free_hardware_img: image does not exist"}));
}

// Methods 0 and 2 ask for stretched, 3 for kept aspect, 4 for the window; 1 and the unknown 7 ask
// for nothing. A mode that is already current makes no request either. The odd options, 1 and 3,
// switch smoothing on even when no request is made.
TEST(full_screen_statement, methods_map_to_modes) {
    struct row {
        int32_t method, options;
        display_state before;
        std::optional<display_state> request;
        bool smooth;
    } rows[] = {
        {0, 0, window, stretched, false}, {1, 0, window, none, false},
        {2, 1, window, stretched, true},  {3, 0, window, kept, false},
        {4, 3, window, none, true},       {4, 0, kept, window, false},
        {0, 0, stretched, none, false},   {7, 1, window, none, false},
    };
    for (const row& t : rows) {
        // Request and smoothing outlive a call, so each row starts from the defaults; the reset
        // after the loop does the same for later tests.
        reset_display_state();
        set_current_display_state(t.before);
        request_full_screen(t.method, t.options);
        EXPECT_EQ(pending_display_request(), t.request) << "method " << t.method;
        EXPECT_EQ(smooth_wanted(), t.smooth) << "method " << t.method;
    }
    reset_display_state();
}

// The period is 1000 / rate cut to whole milliseconds: 60 gives 16.67 and so 16. 5000 would give
// 0, which is raised to 1 so that the timer always has a period.
TEST(redisplay_timer_rate, re_arms_for_a_whole_period) {
    struct row {
        double rate;
        int32_t ms;
    } rows[] = {{60.0, 16}, {30.0, 33}, {200.0, 5}, {1000.0, 1}, {5000.0, 1}};
    for (const row& t : rows) {
        renderer_set_redisplay_rate(t.rate);
        EXPECT_EQ(redisplay_interval_ms(), t.ms) << t.rate;
    }
    // The rate is global, and the next test expects 16 ms.
    renderer_set_redisplay_rate(60.0);
}

TEST_F(renderer_fixture, the_timer_asks_for_a_redisplay_only_when_a_draw_is_due) {
    // The tick gives the same period whether or not it asks for a redisplay; a timer left unarmed
    // after a quiet tick would miss the next frame.
    auto tick = [&] {
        r.calls.clear();
        EXPECT_EQ(redisplay_tick(), 16) << "the timer is armed again for a whole period";
        return r.calls;
    };
    const std::vector<std::string> quiet{}, due{"post"};
    EXPECT_EQ(tick(), quiet) << "no frame yet";
    publish(0xFF000000);
    EXPECT_EQ(tick(), due) << "a new frame";
    draw();
    EXPECT_EQ(tick(), quiet) << "nothing new since the draw";
    renderer_force_redraw();
    EXPECT_EQ(tick(), due) << "exposed";
    draw();
    int32_t slot = frame_pool_reserve(newest);
    frame_pool_release_unchanged(slot);
    EXPECT_EQ(tick(), quiet) << "a pass that found nothing changed";
    request_full_screen(0, 0);
    // A request alone makes a draw due, since requests are carried out in the display callback
    // even when no new frame arrives.
    EXPECT_EQ(tick(), due) << "a full-screen request";
}
