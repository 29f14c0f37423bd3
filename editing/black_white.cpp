/*
 * Reduces an image to one bit per pixel with a fixed threshold, one row at a time. Rows of a
 * 24-bit source are read in place, while other formats are first converted row by row into a
 * temporary 24-bit buffer, so a single loop packs both. The result keeps the size and resolution
 * of the source, which is not modified. Failures to create the bitmap or to read a row come back
 * as a status, and the partly filled result is discarded.
 */
#include "editing/black_white.h"

#include <algorithm>
#include <new>
#include <vector>

namespace kestrin::editing {

imaging::Result<imaging::Bitmap> ToBlackWhite(const imaging::Bitmap& image)
{
    // An empty source counts as success, not as an error, and returns before a bitmap of no size
    // would be requested.
    if (image.IsEmpty())
        return imaging::Bitmap();
    const int width = image.Width();
    const int height = image.Height();
    auto created = imaging::Bitmap::Create(width, height, imaging::PixelFormat::Indexed1);
    if (!created)
        return created.error();
    imaging::Bitmap result = std::move(*created);
    // The order is part of the packing below: a set bit means index 1, white. Swapping the two
    // entries would invert the picture.
    result.SetPalette({imaging::MakeArgb(255, 0, 0, 0), imaging::MakeArgb(255, 255, 255, 255)});
    // The pixel count is unchanged, so carrying over the DPI keeps the physical size the same.
    result.SetResolution(image.DpiX(), image.DpiY());
    const bool direct = image.Format() == imaging::PixelFormat::Rgb24;
    for (int y = 0; y < height; ++y) {
        // Declared outside the branch because rgb points into it until the row has been packed.
        std::vector<std::uint8_t> converted;
        const std::uint8_t* rgb = nullptr;
        if (direct) {
            // The pointer is fetched anew for each row, so any padding at the end of a source row
            // is skipped.
            rgb = image.Row(y);
        } else {
            // Reading a single row keeps the buffer to about three bytes per pixel of width. An
            // allocation failure is turned into a status, so callers get it through the Result and
            // not as an exception.
            try {
                converted = image.ReadRgb24({0, y, width, 1});
            } catch (const std::bad_alloc&) {
                return imaging::Status::OutOfMemory;
            }
            // The packing loop reads three bytes per pixel without further checks, so a shorter
            // buffer must stop here: a row 10 pixels wide needs 30 bytes.
            if (converted.size() < static_cast<std::size_t>(width) * 3)
                return imaging::Status::Failed;
            rgb = converted.data();
        }
        std::uint8_t* out = result.Row(y);
        // Eight pixels a byte, without branches (photographs make the test
        // unpredictable).
        for (int x = 0; x < width; x += 8) {
            // The last byte may cover fewer than eight pixels: at width 10 the counts are 8 and
            // then 2, which keeps the reads inside the row.
            const int count = std::min(8, width - x);
            // Starting from zero leaves the unused low bits of a partial last byte at 0.
            unsigned byte = 0;
            // rgb is not reset between bytes; it moves on three bytes per pixel and so runs
            // through the whole row alongside x.
            for (int bit = 0; bit < count; ++bit, rgb += 3) {
                // Bytes B, G, R.
                const unsigned white = unsigned(rgb[0] > 128) & unsigned(rgb[1] > 128) & unsigned(rgb[2] > 128);
                // White, black, white at the start of a byte set bits 7 and 5, giving 0xA0. A
                // pixel with channels 200, 129 and 128 stays black, because 128 is not above the
                // threshold.
                byte |= white << (7 - bit);
            }
            // x advances in steps of eight, so x >> 3 is the byte index: pixels 8 to 15 go into
            // byte 1.
            out[x >> 3] = std::uint8_t(byte);
        }
    }
    return result;
}

}  // namespace kestrin::editing
