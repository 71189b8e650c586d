/*
 * Copies a runtime string's text into a std::string and hands that to the window as its title
 * request.
 */
#include "statements/window_title.h"

#include <string>

#include "core/shared_flags.h"
#include "render/window_requests.h"

namespace vorlix {

void set_window_title(string_desc* text) {
    if (error_pending.load() != 0 || text == nullptr) return;
    // A length of zero or below gives an empty title.
    request_window_title(std::string(reinterpret_cast<const char*>(text->text),
                                     static_cast<size_t>(text->length > 0 ? text->length : 0)));
}

} // namespace vorlix
