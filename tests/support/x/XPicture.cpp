/*
 * Reads part of the root window with a single GetImage request and turns the raw bytes into a
 * QImage. The server's setup data and the root visual tell how large a pixel is, how rows are
 * padded, which byte comes first and which bits belong to which channel. Each pixel is put
 * together as an integer, split by the masks and scaled to 8 bits per channel. Nothing is kept
 * between calls, and what cannot be read or decoded ends in std::runtime_error, not in an empty
 * picture.
 */
#include "XPicture.h"

#include <bit>
#include <stdexcept>
#include <string>

namespace valdmoor::test {
namespace {

struct PixelFormat {
    int bitsPerPixel = 0;
    int scanlinePad = 0;
    bool lsbFirst = true;
    uint32_t masks[3] = {};  // red, green, blue
};

// The screen names its visual only by id; the masks are in the per-depth lists. The result points
// into the connection's setup data, so it must not be freed or outlive the connection.
const xcb_visualtype_t* RootVisual(const xcb_screen_t& screen) {
    for (auto depths = xcb_screen_allowed_depths_iterator(&screen); depths.rem;
         xcb_depth_next(&depths))
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem;
             xcb_visualtype_next(&visuals))
            if (visuals.data->visual_id == screen.root_visual) return visuals.data;
    return nullptr;
}

PixelFormat RootFormat(XConnection& x) {
    const xcb_setup_t* setup = xcb_get_setup(x.Get());
    PixelFormat format;
    format.lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    // Depth and bits per pixel differ: depth 24 is often stored in 32 bits. Without a matching
    // entry bitsPerPixel stays 0, and the check below throws.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == x.Screen().root_depth) {
            format.bitsPerPixel = f.data->bits_per_pixel;
            format.scanlinePad = f.data->scanline_pad;
        }
    const xcb_visualtype_t* visual = RootVisual(x.Screen());
    const int bpp = format.bitsPerPixel;
    if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR ||
        (bpp != 16 && bpp != 24 && bpp != 32))
        throw std::runtime_error("screenshots need a true-colour screen of 16, 24 or 32 bpp, not " +
                                 std::to_string(bpp));
    format.masks[0] = visual->red_mask;
    format.masks[1] = visual->green_mask;
    format.masks[2] = visual->blue_mask;
    return format;
}

uint32_t ReadPixel(const uint8_t* at, int bytes, bool lsbFirst) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        // The bytes 34 12 read LSB first and 12 34 read MSB first both give 0x1234.
        const int shift = lsbFirst ? 8 * i : 8 * (bytes - 1 - i);
        value |= static_cast<uint32_t>(at[i]) << shift;
    }
    return value;
}

// The channel under mask scaled to 0..255, so that a 5-bit 31 becomes 255.
int Channel(uint32_t pixel, uint32_t mask) {
    // countr_zero(0) is 32, and shifting a 32-bit value that far is undefined.
    if (mask == 0) return 0;
    const uint32_t value = (pixel & mask) >> std::countr_zero(mask);
    const uint32_t top = mask >> std::countr_zero(mask);
    // Adding top / 2 rounds to nearest: 16 of 31 gives (4080 + 15) / 31 = 132.
    return static_cast<int>((value * 255 + top / 2) / top);
}

}  // namespace

QImage GrabRoot(XConnection& x, int left, int top, int width, int height) {
    const xcb_screen_t& screen = x.Screen();
    if (width <= 0 || height <= 0 || left < 0 || top < 0 || left + width > screen.width_in_pixels ||
        top + height > screen.height_in_pixels)
        throw std::runtime_error("grab of " + std::to_string(width) + "x" + std::to_string(height) +
                                 " at " + std::to_string(left) + "," + std::to_string(top) +
                                 " is not inside the screen");
    const PixelFormat format = RootFormat(x);
    auto image =
        x.Ask(xcb_get_image(x.Get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.Root(),
                            static_cast<int16_t>(left), static_cast<int16_t>(top),
                            static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u),
              xcb_get_image_reply);
    if (!image) throw std::runtime_error("GetImage of the root window failed");
    const int rowBits = width * format.bitsPerPixel;
    // Rows are padded to whole units of scanlinePad bits: 3 pixels of 16 bits are 48 bits, padded
    // to 64 with a pad of 32, so 8 bytes.
    const int stride =
        (rowBits + format.scanlinePad - 1) / format.scanlinePad * format.scanlinePad / 8;
    if (xcb_get_image_data_length(image.get()) < stride * height)
        throw std::runtime_error("GetImage answered fewer bytes than the picture needs");
    const uint8_t* data = xcb_get_image_data(image.get());
    const int bytes = format.bitsPerPixel / 8;

    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
        QRgb* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int px = 0; px < width; ++px) {
            const uint32_t pixel = ReadPixel(row + px * bytes, bytes, format.lsbFirst);
            out[px] = qRgb(Channel(pixel, format.masks[0]), Channel(pixel, format.masks[1]),
                           Channel(pixel, format.masks[2]));
        }
    }
    return picture;
}

}  // namespace valdmoor::test
