#include "screen/fonts.h"

namespace vorlix {

int32_t font_width[font_handle_count];
int32_t font_height[font_handle_count];
int32_t font_flags[font_handle_count];
uint8_t glyphs_8x8[256 * 64];
uint8_t glyphs_8x16[256 * 128];
uint32_t palette_256[256];
uint32_t palette_64[64];
uint32_t palette_grey[18];
int32_t blink_enabled = 1;

void fonts_fill_metrics() {}
void fonts_fill_tables() {}

} // namespace vorlix
