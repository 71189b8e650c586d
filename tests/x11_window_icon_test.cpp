// The window's icon (_NET_WM_ICON) and the installed PNGs that tools/make_icon.py makes are
// one picture, and its ink sits in the middle of every size.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "x11/window_icon.h"

using namespace vorlix;

namespace {

struct icon_image {
    // The width, which serves as the height too: the icons are taken to be square.
    uint32_t size = 0;
    std::vector<uint32_t> pixels; // 0xAARRGGBB, row by row
};

// The cardinals are one flat list: each image is a width, a height and then its pixels. A 16 x 16
// image takes 2 + 256 = 258 words, and the next one starts right behind it.
std::vector<icon_image> window_icons() {
    const std::vector<uint32_t> words = window_icon_cardinals();
    std::vector<icon_image> images;
    for (size_t at = 0; at + 2 <= words.size();) {
        icon_image image{words[at], {}};
        const size_t count = size_t{words[at]} * words[at + 1];
        image.pixels.assign(words.begin() + static_cast<long>(at + 2),
                            words.begin() + static_cast<long>(at + 2 + count));
        images.push_back(image);
        at += 2 + count;
    }
    return images;
}

// Without the casts to uint8_t, a byte of 0x80 or more would be sign-extended where char is signed
// and spoil the higher bytes.
uint32_t big_endian(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}

// The pixels of an indexed-colour PNG as make_icon.py writes it (stored deflate blocks, no
// filter); "" on success, else what the file does not match.
std::string read_icon_png(const std::string& path, icon_image& image) {
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return "no PNG";
    uint32_t width = 0, depth = 0;
    std::vector<uint32_t> palette;
    std::string zlib;
    // Length, kind and checksum take four bytes each around the body, hence the step of 12 +
    // length. The checksum is not compared.
    for (size_t at = 8; at + 8 <= file.size();) {
        const uint32_t length  = big_endian(file, at);
        const std::string kind = file.substr(at + 4, 4), body = file.substr(at + 8, length);
        if (kind == "IHDR") {
            width = big_endian(body, 0);
            depth = uint8_t(body[8]);
            if (uint8_t(body[9]) != 3) return "not indexed colour";
        } else if (kind == "PLTE") {
            // A zero byte in front makes each RGB triple a four-byte number, and the alpha is then
            // set to opaque: 12 34 56 becomes 0xFF123456.
            for (size_t i = 0; i + 3 <= body.size(); i += 3)
                palette.push_back(0xFF000000u |
                                  big_endian(std::string(1, '\0') + body.substr(i, 3), 0));
        } else if (kind == "IDAT") {
            // The IDAT bodies are pieces of one zlib stream, so they are joined before any block
            // is read.
            zlib += body;
        }
        at += 12 + length;
    }
    std::string raw;
    for (size_t at = 2; at + 5 <= zlib.size();) { // past the zlib header
        if ((uint8_t(zlib[at]) & 6) != 0) return "a compressed deflate block";
        // The block length is little-endian, unlike the numbers of the PNG itself. Its complement
        // follows, which makes five bytes before the data.
        const size_t length = uint8_t(zlib[at + 1]) | size_t(uint8_t(zlib[at + 2])) << 8;
        raw += zlib.substr(at + 5, length);
        // The lowest bit marks the last block; what follows it is the stream's checksum, not
        // another block.
        if ((uint8_t(zlib[at]) & 1) != 0) break;
        at += 5 + length;
    }
    // Rounded up to whole bytes: 16 pixels of 4 bits take 8 bytes. Each row in raw has one more in
    // front, its filter type.
    const size_t row_bytes = (size_t{width} * depth + 7) / 8;
    image                  = {width, {}};
    for (uint32_t y = 0; y < width; ++y) {
        const size_t row = y * (row_bytes + 1);
        if (row + row_bytes >= raw.size() + 1 || raw[row] != 0) return "a filtered or short row";
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t byte  = uint8_t(raw[row + 1 + x * depth / 8]);
            // The leftmost pixel sits in the highest bits: at depth 4 the byte 0x2A holds index 2,
            // then index 10.
            const uint32_t bits = byte >> (8 - depth - x * depth % 8) & ((1u << depth) - 1);
            if (bits >= palette.size()) return "an index past the palette";
            image.pixels.push_back(palette[bits]);
        }
    }
    return "";
}

} // namespace

TEST(window_icon, is_the_picture_of_the_installed_icons_at_each_of_its_sizes) {
    const std::vector<icon_image> icons = window_icons();
    // Without this, an empty list would skip the loop and pass.
    ASSERT_EQ(icons.size(), 4u);
    for (const icon_image& icon : icons) {
        const std::string folder = std::to_string(icon.size) + "x" + std::to_string(icon.size);
        const std::string path =
            std::string(VORLIX_SOURCE_DIR) + "/desktop/icons/" + folder + "/vorlix.png";
        icon_image png;
        ASSERT_EQ(read_icon_png(path, png), "") << path;
        EXPECT_EQ(png.size, icon.size) << path;
        EXPECT_EQ(png.pixels, icon.pixels) << path;
    }
}

// Equal margins left and right, and above and below, at every size: one pixel of the 16 x 16
// design may differ, since the ink's width in design pixels is odd or even as the glyphs are.
TEST(window_icon, its_ink_is_centred_at_every_size) {
    for (const icon_image& icon : window_icons()) {
        // The top left corner is taken as background, and every pixel of another colour counts as
        // ink.
        const uint32_t background = icon.pixels.front();
        // The bounds start inside out so that the first ink pixel sets them all. Without ink, left
        // stays at the size, which the assertion below catches.
        uint32_t left = icon.size, right = 0, top = icon.size, bottom = 0;
        for (uint32_t y = 0; y < icon.size; ++y) {
            for (uint32_t x = 0; x < icon.size; ++x) {
                if (icon.pixels[y * icon.size + x] == background) continue;
                left   = std::min(left, x);
                right  = std::max(right, x);
                top    = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        ASSERT_LT(left, icon.size) << icon.size << ": no ink";
        // One design pixel at this size, such as 3 for a 48-pixel icon.
        const int64_t pixel    = icon.size / 16;
        // Right margin minus left, signed because either may be larger. At size 48, ink from 6 to
        // 38 leaves 9 and 6, and the difference of 3 just passes.
        const int64_t sideways = int64_t(icon.size - 1 - right) - int64_t(left);
        const int64_t upright  = int64_t(icon.size - 1 - bottom) - int64_t(top);
        EXPECT_GT(left, 0u) << icon.size << ": the ink touches the left edge";
        EXPECT_LE(std::abs(sideways), pixel)
            << icon.size << ": ink from " << left << " to " << right;
        EXPECT_LE(std::abs(upright), pixel)
            << icon.size << ": ink from " << top << " to " << bottom;
    }
}
