/*
 * Reads window properties through Xlib, copies them into standard containers and frees what Xlib
 * allocated. window_longs does the reading, chunk by chunk, and window_cardinals narrows its items
 * to 32 bits.
 */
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

std::vector<unsigned long> window_longs(Display* display, unsigned long window,
                                        unsigned long property, unsigned long type) {
    std::vector<unsigned long> items;
    long offset = 0; // in 32-bit units
    for (;;) {
        Atom actual;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The chunk length 65536 counts 32-bit units, so a property of 100000 items takes two
        // rounds, the second from offset 65536.
        if (XGetWindowProperty(display, window, property, offset, 65536, False, type, &actual,
                               &format, &count, &after, &data) != Success) {
            return {};
        }
        // A missing property or one of another type fails here, as actual then differs from the
        // type asked for.
        const bool usable = data != nullptr && actual == type && format == 32;
        if (usable) {
            // Xlib hands out format 32 data as longs, 64 bits wide on LP64 systems, though offset
            // still counts 32-bit units.
            const auto* longs = reinterpret_cast<const unsigned long*>(data);
            items.insert(items.end(), longs, longs + count);
        }
        if (data) XFree(data);
        if (!usable) return {};
        if (after == 0) return items;
        offset += static_cast<long>(count);
    }
}

std::vector<uint32_t> window_cardinals(x_session& x, unsigned long window,
                                       const std::string& property) {
    const std::vector<unsigned long> items = window_longs(
        x.display, window, XInternAtom(x.display, property.c_str(), False), XA_CARDINAL);
    return std::vector<uint32_t>(items.begin(), items.end()); // the 32 bits each item holds
}

} // namespace vorlix
