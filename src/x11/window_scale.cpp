#include "x11/window_scale.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace vorlix {

namespace {

// Far above any screen's fit, and small enough that frame size times it stays an int32_t.
constexpr int32_t scale_ceiling = 1024;

// The most of RESOURCE_MANAGER read, in 32-bit units (a desktop's is a few KiB).
constexpr long resources_read_units = 256 * 1024;

// GDK_SCALE's whole number, or 0 when it gives none.
int32_t gdk_scale_of(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    int32_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return 0;
        value = std::min(scale_ceiling, value * 10 + (*c - '0'));
    }
    return value;
}

// The Xft.dpi resource, or 0 when there is none or it is not a positive number.
double xft_dpi_of(const char* resources) {
    if (resources == nullptr || *resources == '\0') return 0.0;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (database == nullptr) return 0.0;
    char* type = nullptr;
    XrmValue value{};
    double dpi = 0.0;
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
        // Read no further than the value's size, whether or not a 0 ends it there; the number
        // in the C form whatever the locale.
        const char* first = value.addr;
        const char* last  = first + strnlen(first, value.size);
        while (last > first && (last[-1] == ' ' || last[-1] == '\t')) --last;
        double at                         = 0.0;
        const std::from_chars_result read = std::from_chars(first, last, at);
        if (read.ec == std::errc() && read.ptr == last && std::isfinite(at) && at > 0.0) dpi = at;
    }
    XrmDestroyDatabase(database);
    return dpi;
}

// round(dpi / 96), at least 1; saturates far above any screen's fit.
int32_t scale_of_dpi(double dpi) {
    if (!(dpi > 0.0) || !std::isfinite(dpi)) return 1;
    const double rounded = std::floor(dpi / 96.0 + 0.5);
    if (rounded < 1.0) return 1;
    return rounded >= scale_ceiling ? scale_ceiling : static_cast<int32_t>(rounded);
}

// The largest scale of at most wanted at which the frame fits the screen; at least 1.
int32_t fitted_scale(int32_t wanted, int32_t frame_width, int32_t frame_height,
                     int32_t screen_width, int32_t screen_height) {
    if (wanted <= 1 || frame_width <= 0 || frame_height <= 0) return 1;
    const int32_t fit = std::min(screen_width / frame_width, screen_height / frame_height);
    return std::clamp(fit, 1, wanted);
}

} // namespace

int32_t window_scale_for(const window_scale_inputs& in) {
    int32_t wanted = gdk_scale_of(in.gdk_scale);
    if (wanted == 0) wanted = scale_of_dpi(xft_dpi_of(in.resources));
    return fitted_scale(wanted, in.frame_width, in.frame_height, in.screen_width, in.screen_height);
}

int32_t x11_window_scale(Display* display, int32_t frame_width, int32_t frame_height) {
    if (display == nullptr) return 1;
    const Window root = DefaultRootWindow(display);
    // Read afresh: the copy Xlib took when the connection opened may be older than an xrdb.
    Atom type           = None;
    int format          = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string resources;
    if (XGetWindowProperty(display, root, XA_RESOURCE_MANAGER, 0, resources_read_units, False,
                           XA_STRING, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && type == XA_STRING && format == 8) {
        resources.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr) XFree(data);

    Window ignored_root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(display, root, &ignored_root, &x, &y, &width, &height, &border, &depth)) {
        width = height = 0;
    }
    window_scale_inputs in{};
    in.gdk_scale     = std::getenv("GDK_SCALE");
    in.resources     = resources.c_str();
    in.screen_width  = static_cast<int32_t>(width);
    in.screen_height = static_cast<int32_t>(height);
    in.frame_width   = frame_width;
    in.frame_height  = frame_height;
    return window_scale_for(in);
}

} // namespace vorlix
