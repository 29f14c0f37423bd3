// Quarter turns and mirroring in place, for every pixel format. Whole-byte
// pixels move as blocks of bytes (a template per pixel size, in cache-sized
// tiles for the turns); 1- and 4-bit pixels move one index at a time.
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/imaging/bitmap.h"
#include "platform/imaging/pixel_convert.h"

namespace kestrin::imaging {

namespace {

// Tile side in pixels. A turn reads down source columns while writing along target rows; staying
// within 64 by 64 pixels keeps the source rows in use few enough to be still cached for the next
// target row.
constexpr int kTile = 64;

// A view that does not own the pixels; they have to stay alive and unchanged until the turn is
// done.
struct SourcePlane {
    const std::uint8_t* data;
    std::size_t stride;
};

// Pixel (x, y) of the source lands at target(mapX, mapY); the map is
// expressed as where each target pixel reads from.
template <std::size_t Bytes, bool Clockwise>
void TurnBytes(SourcePlane source, int sourceWidth, int sourceHeight, std::uint8_t* target, std::size_t targetStride)
{
    // A turn exchanges the sides. A source 3 wide and 2 high gives a target 2 wide and 3 high,
    // whose pixel (0, 0) reads source (0, 1), the bottom left, when clockwise, and (2, 0), the top
    // right, otherwise.
    const int targetWidth = sourceHeight;
    const int targetHeight = sourceWidth;
    for (int ty0 = 0; ty0 < targetHeight; ty0 += kTile) {
        // Trims the last tile: a side of 100 is covered as 0 to 63 and 64 to 99.
        const int ty1 = std::min(ty0 + kTile, targetHeight);
        for (int tx0 = 0; tx0 < targetWidth; tx0 += kTile) {
            const int tx1 = std::min(tx0 + kTile, targetWidth);
            for (int ty = ty0; ty < ty1; ++ty) {
                std::uint8_t* out = target + static_cast<std::size_t>(ty) * targetStride + Bytes * std::size_t(tx0);
                for (int tx = tx0; tx < tx1; ++tx, out += Bytes) {
                    // Clockwise: target (tx, ty) shows source (ty, H-1-tx);
                    // counter-clockwise: source (W-1-ty, tx).
                    const int sx = Clockwise ? ty : sourceWidth - 1 - ty;
                    const int sy = Clockwise ? sourceHeight - 1 - tx : tx;
                    std::memcpy(out, source.data + static_cast<std::size_t>(sy) * source.stride + Bytes * std::size_t(sx),
                                Bytes);
                }
            }
        }
    }
}

// The same mapping as TurnBytes for pixels smaller than a byte. Neighbours share a byte, so each
// index is unpacked and packed again instead of being copied.
template <bool Clockwise>
void TurnIndexed(SourcePlane source, int bits, int sourceWidth, int sourceHeight, std::uint8_t* target,
                 std::size_t targetStride)
{
    const int targetWidth = sourceHeight;
    const int targetHeight = sourceWidth;
    for (int ty = 0; ty < targetHeight; ++ty) {
        std::uint8_t* out = target + static_cast<std::size_t>(ty) * targetStride;
        for (int tx = 0; tx < targetWidth; ++tx) {
            const int sx = Clockwise ? ty : sourceWidth - 1 - ty;
            const int sy = Clockwise ? sourceHeight - 1 - tx : tx;
            detail::WriteIndex(out, tx, bits,
                               detail::ReadIndex(source.data + static_cast<std::size_t>(sy) * source.stride, sx, bits));
        }
    }
}

// Turns the format's run-time bit depth into a compile-time pixel size, so the inner copy has a
// fixed length. A depth not listed leaves the target untouched.
template <bool Clockwise>
void Turn(PixelFormat format, SourcePlane source, int width, int height, std::uint8_t* target, std::size_t targetStride)
{
    switch (BitsPerPixel(format)) {
    case 1: TurnIndexed<Clockwise>(source, 1, width, height, target, targetStride); break;
    case 4: TurnIndexed<Clockwise>(source, 4, width, height, target, targetStride); break;
    case 8: TurnBytes<1, Clockwise>(source, width, height, target, targetStride); break;
    case 16: TurnBytes<2, Clockwise>(source, width, height, target, targetStride); break;
    case 24: TurnBytes<3, Clockwise>(source, width, height, target, targetStride); break;
    case 32: TurnBytes<4, Clockwise>(source, width, height, target, targetStride); break;
    case 48: TurnBytes<6, Clockwise>(source, width, height, target, targetStride); break;
    case 64: TurnBytes<8, Clockwise>(source, width, height, target, targetStride); break;
    default: break;
    }
}

// Swaps pixels from both ends inwards, keeping the byte order within each pixel. With a width of 5
// it swaps 0 with 4 and 1 with 3, and pixel 2 stays. The width must be at least 1.
template <std::size_t Bytes>
void MirrorRowBytes(std::uint8_t* row, int width)
{
    std::uint8_t* left = row;
    std::uint8_t* right = row + Bytes * std::size_t(width - 1);
    std::uint8_t scratch[Bytes];
    while (left < right) {
        std::memcpy(scratch, left, Bytes);
        std::memcpy(left, right, Bytes);
        std::memcpy(right, scratch, Bytes);
        left += Bytes;
        right -= Bytes;
    }
}

void MirrorRow(PixelFormat format, std::uint8_t* row, int width)
{
    const int bits = BitsPerPixel(format);
    switch (bits) {
    case 1:
    case 4:
        for (int left = 0, right = width - 1; left < right; ++left, --right) {
            // The left index is saved first, since the next write replaces it.
            const unsigned a = detail::ReadIndex(row, left, bits);
            detail::WriteIndex(row, left, bits, detail::ReadIndex(row, right, bits));
            detail::WriteIndex(row, right, bits, a);
        }
        break;
    case 8: std::reverse(row, row + width); break;
    case 16: MirrorRowBytes<2>(row, width); break;
    case 24: MirrorRowBytes<3>(row, width); break;
    case 32: MirrorRowBytes<4>(row, width); break;
    case 48: MirrorRowBytes<6>(row, width); break;
    case 64: MirrorRowBytes<8>(row, width); break;
    default: break;
    }
}

}  // namespace

// Mirroring and the half turn rework the bitmap's own rows; quarter turns build a new buffer and
// swap it in, because the row length changes.
Status Bitmap::ApplyRotateFlip(RotateFlip operation)
{
    if (IsEmpty() || operation == RotateFlip::RotateNoneFlipNone)
        return Status::Ok;
    // Called ahead of the allocations below, so it has run even when the result is OutOfMemory.
    Changed();
    // Pixels shared with a copy become this bitmap's own before they change.
    if (operation != RotateFlip::Rotate90FlipNone && operation != RotateFlip::Rotate270FlipNone) {
        // Quarter turns skip this copy: they only read the old pixels, and a bitmap sharing those
        // keeps them. For the others, running out of memory shows up here, before a row has moved.
        try {
            (void)MutableData();  // only its unsharing is wanted here
        } catch (const std::bad_alloc&) {
            return Status::OutOfMemory;
        }
    }
    switch (operation) {
    case RotateFlip::RotateNoneFlipNone: return Status::Ok;
    case RotateFlip::RotateNoneFlipX:
        for (int y = 0; y < m_height; ++y)
            MirrorRow(m_format, Row(y), m_width);
        return Status::Ok;
    case RotateFlip::RotateNoneFlipY:
        // Whole strides are swapped, padding included. The middle row of an odd height is already
        // in place.
        for (int top = 0, bottom = m_height - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(Row(top), Row(top) + m_stride, Row(bottom));
        return Status::Ok;
    case RotateFlip::Rotate180FlipNone:
        // Flipping both ways turns by a half: mirror each row while swapping
        // it with its partner from the bottom.
        for (int top = 0, bottom = m_height - 1; top <= bottom; ++top, --bottom) {
            // With an odd height the two indices meet in the middle. std::swap_ranges must not be
            // given overlapping ranges, so that row is not swapped with itself.
            if (top != bottom)
                std::swap_ranges(Row(top), Row(top) + m_stride, Row(bottom));
            MirrorRow(m_format, Row(top), m_width);
            // Mirroring the middle row a second time would undo the first.
            if (top != bottom)
                MirrorRow(m_format, Row(bottom), m_width);
        }
        return Status::Ok;
    case RotateFlip::Rotate90FlipNone:
    case RotateFlip::Rotate270FlipNone: {
        // A turned row holds as many pixels as the bitmap was high, and there are as many rows as
        // it was wide.
        const std::size_t stride = MinimumStride(m_format, m_height);
        std::vector<std::uint8_t> turned;
        try {
            // New elements are zero, so row padding that the turn does not write has a defined
            // value.
            turned.resize(stride * static_cast<std::size_t>(m_width));
        } catch (const std::bad_alloc&) {
            return Status::OutOfMemory;
        }
        const SourcePlane source {Data(), m_stride};
        // Three quarters clockwise is one quarter counter-clockwise, hence the false instantiation
        // for the other case.
        if (operation == RotateFlip::Rotate90FlipNone)
            Turn<true>(m_format, source, m_width, m_height, turned.data(), stride);
        else
            Turn<false>(m_format, source, m_width, m_height, turned.data(), stride);
        // Creating the shared buffer can fail too. The members change only after it succeeds, so a
        // failure leaves pixels, stride and size matching each other. The move avoids copying the
        // pixels again.
        try {
            m_pixels = std::make_shared<std::vector<std::uint8_t>>(std::move(turned));
        } catch (const std::bad_alloc&) {
            return Status::OutOfMemory;
        }
        m_stride = stride;
        std::swap(m_width, m_height);
        // The resolutions follow their axes: 300 by 150 dpi becomes 150 by 300, which keeps the
        // physical size right.
        std::swap(m_dpiX, m_dpiY);
        return Status::Ok;
    }
    }
    // Reached only for a value outside the listed operations; no pixel has been moved by then.
    return Status::InvalidParameter;
}

}  // namespace kestrin::imaging
