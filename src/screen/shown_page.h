// The page the display shows (display_image: a page, not a picture): the text page the display
// thread draws and the window thread reads for a marking with the mouse.
#pragma once

#include <atomic>
#include <cstdint>

#include "screen/page_record.h"

namespace vorlix {

// Written by the program thread (release: the record is complete before it is shown), read by
// the display thread and the window thread (acquire). Null until the image table is set up.
extern std::atomic<image_record*> display_image;
// Its table index (the page's handle is its negation). Written by the program thread.
extern std::atomic<int32_t> display_image_index;

} // namespace vorlix
