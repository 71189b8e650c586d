#include "x11/window_scale.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vorlix {

namespace {

// Far above any screen's fit, and small enough that frame size times it stays an int32_t.
constexpr int32_t scale_ceiling = 1024;

// The most of RESOURCE_MANAGER read, in 32-bit units (a desktop's is a few KiB).
constexpr long resources_read_units = 256 * 1024;

} // namespace

int32_t gdk_scale_of(const char* text) {
    if (text == nullptr || *text == '\0') return 0;
    int32_t value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return 0;
        value = std::min(scale_ceiling, value * 10 + (*c - '0'));
    }
    return value;
}

double xft_dpi_of(const char* resources) {
    if (resources == nullptr || *resources == '\0') return 0.0;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    if (database == nullptr) return 0.0;
    char* type = nullptr;
    XrmValue value{};
    double dpi = 0.0;
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
        // The value as the resource manager keeps it: not always terminated at its size.
        const std::string text(value.addr, strnlen(value.addr, value.size));
        char* end       = nullptr;
        const double at = std::strtod(text.c_str(), &end);
        while (end != nullptr && (*end == ' ' || *end == '\t')) ++end;
        const bool whole_text = end != text.c_str() && end != nullptr && *end == '\0';
        if (whole_text && std::isfinite(at) && at > 0.0) dpi = at;
    }
    XrmDestroyDatabase(database);
    return dpi;
}

int32_t scale_of_dpi(double dpi) {
    if (!(dpi > 0.0) || !std::isfinite(dpi)) return 1;
    const double rounded = std::floor(dpi / 96.0 + 0.5);
    if (rounded < 1.0) return 1;
    return rounded >= scale_ceiling ? scale_ceiling : static_cast<int32_t>(rounded);
}

int32_t fitted_scale(int32_t wanted, int32_t frame_width, int32_t frame_height,
                     int32_t screen_width, int32_t screen_height) {
    if (wanted <= 1 || frame_width <= 0 || frame_height <= 0) return 1;
    const int32_t fit = std::min(screen_width / frame_width, screen_height / frame_height);
    return std::clamp(fit, 1, wanted);
}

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
