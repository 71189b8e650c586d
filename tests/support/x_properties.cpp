#include "support/x_properties.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vorlix {

window_class_hint window_class(x_session& x, unsigned long window) {
    window_class_hint hint;
    XClassHint read{};
    if (XGetClassHint(x.display, window, &read)) {
        if (read.res_name) hint.instance = read.res_name;
        if (read.res_class) hint.class_name = read.res_class;
    }
    if (read.res_name) XFree(read.res_name);
    if (read.res_class) XFree(read.res_class);
    return hint;
}

std::vector<uint32_t> window_cardinals(x_session& x, unsigned long window,
                                       const std::string& property) {
    const Atom name = XInternAtom(x.display, property.c_str(), False);
    std::vector<uint32_t> words;
    long offset = 0; // in 32-bit units
    for (;;) {
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x.display, window, name, offset, 65536, False, XA_CARDINAL, &type,
                               &format, &count, &after, &data) != Success) {
            return {};
        }
        const bool usable = data != nullptr && type == XA_CARDINAL && format == 32;
        // Xlib hands 32-bit items out as longs.
        if (usable) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i)
                words.push_back(static_cast<uint32_t>(items[i]));
        }
        if (data) XFree(data);
        if (!usable) return {};
        if (after == 0) return words;
        offset += static_cast<long>(count);
    }
}

} // namespace vorlix
