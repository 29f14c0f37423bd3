/*
 * Draws straight-alpha ARGB pixels source-over onto bitmaps of several formats. BlendSpan chooses
 * a loop by the target's format, and both the coverage fill and the scaled image draw turn their
 * input into spans of pixels and pass them to it. The scaled draw clips first, then copies and
 * adjusts the overlay, then either blends its rows directly or resamples them. Flattening over
 * white takes a separate path that writes a new opaque bitmap and leaves its input alone. Nothing
 * is kept between calls.
 */
#include "platform/imaging/compositing.h"

#include "platform/imaging/filter_taps.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/imaging/pixel_convert.h"
#include "platform/imaging/resampler.h"

namespace kestrin::imaging {

namespace {

// x / 255 rounded to nearest, exact for 0 <= x <= 65535.
constexpr unsigned Divide255(unsigned x)
{
    // Adding 128 makes the result round to nearest, and x >> 8 corrects for dividing by 256
    // instead of 255: 127 gives 255 >> 8 = 0, while 128 gives (256 + 1) >> 8 = 1.
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// Source-over of straight-alpha colours; both results straight.
Argb BlendStraight(Argb source, Argb destination)
{
    const unsigned sa = AlphaOf(source);
    if (sa == 255)
        return source;
    // Leaving here also keeps the total below above zero, because a source alpha of at least 1
    // weighs at least 255.
    if (sa == 0)
        return destination;
    const unsigned da = AlphaOf(destination);
    const unsigned inverse = 255 - sa;
    // Over an opaque destination the two weights add up to 255, so the result stays opaque and
    // each sum is at most 65025, within the range of Divide255.
    if (da == 255) {
        return MakeArgb(255, std::uint8_t(Divide255(RedOf(source) * sa + RedOf(destination) * inverse)),
                        std::uint8_t(Divide255(GreenOf(source) * sa + GreenOf(destination) * inverse)),
                        std::uint8_t(Divide255(BlueOf(source) * sa + BlueOf(destination) * inverse)));
    }
    // Alpha and premultiplied colours in units of 1/65025.
    const unsigned weightSource = sa * 255;
    // With both alphas 128 the weights are 32640 and 128 * 127 = 16256, total 48896. The result
    // alpha is 192, and a source channel of 255 over 0 becomes 170.
    const unsigned weightDestination = da * inverse;
    const unsigned total = weightSource + weightDestination;
    const auto channel = [&](unsigned s, unsigned d) {
        // Dividing by the total undoes the premultiplication, and half the total rounds to
        // nearest. The total is at most 65025, so the numerator stays far below 32 bits.
        return std::uint8_t((s * weightSource + d * weightDestination + total / 2) / total);
    };
    return MakeArgb(std::uint8_t((total + 127) / 255), channel(RedOf(source), RedOf(destination)),
                    channel(GreenOf(source), GreenOf(destination)), channel(BlueOf(source), BlueOf(destination)));
}

// Opaque targets of B, G, R bytes (24 or 32 bits a pixel).
template <int Bytes>
void BlendOpaqueBytes(std::uint8_t* p, int count, const Argb* source)
{
    for (int i = 0; i < count; ++i, p += Bytes) {
        const Argb s = source[i];
        const unsigned sa = AlphaOf(s);
        if (sa == 0)
            continue;
        // Only three bytes are written here and in the blend below, so the fourth byte of a 32-bit
        // pixel keeps its old value.
        if (sa == 255) {
            p[0] = BlueOf(s);
            p[1] = GreenOf(s);
            p[2] = RedOf(s);
            continue;
        }
        const unsigned inverse = 255 - sa;
        p[0] = std::uint8_t(Divide255(BlueOf(s) * sa + p[0] * inverse));
        p[1] = std::uint8_t(Divide255(GreenOf(s) * sa + p[1] * inverse));
        p[2] = std::uint8_t(Divide255(RedOf(s) * sa + p[2] * inverse));
    }
}

void BlendArgb32(std::uint8_t* p, int count, const Argb* source)
{
    for (int i = 0; i < count; ++i, p += 4) {
        const Argb s = source[i];
        const unsigned sa = AlphaOf(s);
        if (sa == 0)
            continue;
        // The bytes lie in memory as B, G, R, A, hence the reversed order when the old pixel is
        // rebuilt.
        const Argb out = sa == 255 ? s : BlendStraight(s, MakeArgb(p[3], p[2], p[1], p[0]));
        p[0] = BlueOf(out);
        p[1] = GreenOf(out);
        p[2] = RedOf(out);
        p[3] = AlphaOf(out);
    }
}

// The stored colour already carries its alpha, so only the source colour is multiplied by sa.
// White of alpha 128 over a stored 64 with alpha 64 gives 160 for both colour and alpha. Since
// both use the same rounding, a colour that was at most its alpha stays so.
void BlendPargb32(std::uint8_t* p, int count, const Argb* source)
{
    for (int i = 0; i < count; ++i, p += 4) {
        const Argb s = source[i];
        const unsigned sa = AlphaOf(s);
        if (sa == 0)
            continue;
        const unsigned inverse = 255 - sa;
        p[0] = std::uint8_t(Divide255(BlueOf(s) * sa + p[0] * inverse));
        p[1] = std::uint8_t(Divide255(GreenOf(s) * sa + p[1] * inverse));
        p[2] = std::uint8_t(Divide255(RedOf(s) * sa + p[2] * inverse));
        p[3] = std::uint8_t(Divide255(sa * 255 + p[3] * inverse));
    }
}

// Every other drawable format, one pixel at a time through the shared
// conversions; untouched pixels are not rewritten, so formats with more than
// 8 bits a channel keep their precision where nothing is drawn.
void BlendGeneric(Bitmap& target, int x, int y, int count, const Argb* source)
{
    std::uint8_t* row = target.Row(y);
    for (int i = 0; i < count; ++i) {
        const Argb s = source[i];
        if (AlphaOf(s) == 0)
            continue;
        Argb out = s;
        // An opaque source replaces the pixel whatever was there, so the old value is read only
        // for partial alpha.
        if (AlphaOf(s) != 255) {
            Argb old = 0;
            detail::ReadArgbRow(target, y, x + i, 1, &old);
            out = BlendStraight(s, old);
        }
        detail::WriteArgbRow(target.Format(), row, x + i, 1, &out);
    }
}

}  // namespace

// Neither x, y nor the end of the span is checked against the bitmap, so callers must clip first.
void BlendSpan(Bitmap& target, int x, int y, int count, const Argb* source)
{
    if (count <= 0 || target.IsEmpty())
        return;
    std::uint8_t* row = target.Row(y);
    switch (target.Format()) {
    case PixelFormat::Rgb24: BlendOpaqueBytes<3>(row + 3 * std::size_t(x), count, source); break;
    case PixelFormat::Rgb32: BlendOpaqueBytes<4>(row + 4 * std::size_t(x), count, source); break;
    case PixelFormat::Argb32: BlendArgb32(row + 4 * std::size_t(x), count, source); break;
    case PixelFormat::Pargb32: BlendPargb32(row + 4 * std::size_t(x), count, source); break;
    default:
        // A format that cannot be drawn on is left unchanged without an error; callers that must
        // report it check beforehand.
        if (CanOpenDrawingSurface(target.Format()))
            BlendGeneric(target, x, y, count, source);
        break;
    }
}

// The colour's alpha is scaled by each coverage byte: alpha 128 under coverage 128 gives 64.
// Working through a fixed stack buffer avoids an allocation, so 300 pixels go out as spans of 256
// and 44.
void BlendCoverageSpan(Bitmap& target, int x, int y, int count, const std::uint8_t* coverage, Argb colour)
{
    constexpr int kChunk = 256;
    Argb pixels[kChunk];
    const unsigned alpha = AlphaOf(colour);
    const Argb rgb = colour & 0x00FFFFFFu;
    for (int start = 0; start < count; start += kChunk) {
        const int n = std::min(kChunk, count - start);
        for (int i = 0; i < n; ++i)
            pixels[i] = rgb | (Argb(Divide255(alpha * coverage[start + i])) << 24);
        BlendSpan(target, x + start, y, n, pixels);
    }
}

Status DrawImageScaled(Bitmap& target, const Bitmap& overlay, Rect destination, const ColorAdjustment* adjustment)
{
    if (target.IsEmpty() || overlay.IsEmpty() || destination.width < 1 || destination.height < 1)
        return Status::Ok;
    if (!CanOpenDrawingSurface(target.Format()))
        return Status::InvalidParameter;
    // The visible part of the destination, in 64 bits so far-off rectangles
    // cannot overflow.
    const std::int64_t left = destination.left;
    const std::int64_t top = destination.top;
    const std::int64_t x0 = std::max<std::int64_t>(0, left);
    const std::int64_t y0 = std::max<std::int64_t>(0, top);
    // For a target 100 wide, a destination at left -20 with width 50 gives x0 = 0 and x1 = 30, so
    // 30 columns are visible, starting at destination column x0 - left = 20.
    const std::int64_t x1 = std::min<std::int64_t>(target.Width(), left + destination.width);
    const std::int64_t y1 = std::min<std::int64_t>(target.Height(), top + destination.height);
    if (x0 >= x1 || y0 >= y1)
        return Status::Ok;
    const int visibleWidth = int(x1 - x0);
    const int visibleHeight = int(y1 - y0);

    const int sourceWidth = overlay.Width();
    const int sourceHeight = overlay.Height();
    // The whole overlay is copied before the first write, so the adjustment never alters the
    // overlay and drawing a bitmap onto itself does not read pixels already blended.
    std::vector<Argb> source;
    try {
        source.resize(static_cast<std::size_t>(sourceWidth) * static_cast<std::size_t>(sourceHeight));
    } catch (const std::bad_alloc&) {
        return Status::OutOfMemory;
    }
    const auto sourceRow = [&](int y) { return source.data() + static_cast<std::size_t>(y) * std::size_t(sourceWidth); };
    for (int y = 0; y < sourceHeight; ++y)
        detail::ReadArgbRow(overlay, y, 0, sourceWidth, sourceRow(y));
    // The adjustment runs before scaling, so the filter mixes adjusted colours.
    if (adjustment)
        adjustment->Apply(source.data(), source.size());

    try {
        // At equal size each source pixel meets one target pixel, so no filtering is needed; a top
        // of -5 starts at source row 5.
        if (destination.width == sourceWidth && destination.height == sourceHeight) {
            for (int y = 0; y < visibleHeight; ++y) {
                const Argb* row = sourceRow(int(y0 - top) + y);
                BlendSpan(target, int(x0), int(y0) + y, visibleWidth, row + (x0 - left));
            }
            return Status::Ok;
        }

        // Vertically first: each target row is a weighted sum of a few source
        // rows (premultiplied B, G, R, A floats, alpha folded into each tap's
        // weight), then filtered across. Only one row of the source's width
        // is kept, whatever the scale.
        ResampleOptions options;
        options.order = ResampleOrder::DownFirst;
        options.alpha = ResampleAlpha::PerTap;
        // BlendSpan multiplies by alpha itself, so premultiplied output would have alpha applied
        // twice.
        options.output = ResampleOutput::Straight;
        options.rounding = ResampleRounding::HalfUp;
        options.colourAtMostAlpha = true;
        // The taps get the full sizes plus the visible offset and count, so clipping does not
        // change the scale.
        const Status status = Resample(
            ResampleSource::Words(source.data(), static_cast<std::size_t>(sourceWidth), sourceWidth, sourceHeight),
            ComputeFilterTaps(sourceWidth, destination.width, x0 - left, visibleWidth),
            ComputeFilterTaps(sourceHeight, destination.height, y0 - top, visibleHeight), options,
            ResampleTarget::To([&](int y, const std::uint8_t* pixels) {
                // Here y counts from the first visible row, not from the destination's top.
                BlendSpan(target, int(x0), int(y0) + y, visibleWidth, reinterpret_cast<const Argb*>(pixels));
            }));
        if (status != Status::Ok)
            return status;
    } catch (const std::bad_alloc&) {
        return Status::OutOfMemory;
    }
    return Status::Ok;
}

Result<Bitmap> FlattenOverWhite(const Bitmap& image, Rect area, PixelFormat format)
{
    // The right and bottom limits are tested by subtraction, because left + width could overflow
    // an int.
    if (image.IsEmpty() || area.width < 1 || area.height < 1 || area.left < 0 || area.top < 0 ||
        area.left > image.Width() - area.width || area.top > image.Height() - area.height ||
        (format != PixelFormat::Rgb24 && format != PixelFormat::Rgb32))
        return Status::InvalidParameter;
    // Over white an opaque picture is itself.
    if (image.Format() == PixelFormat::Rgb24 && format == PixelFormat::Rgb24) {
        auto created = Bitmap::Create(area.width, area.height, format);
        if (!created)
            return created.error();
        Bitmap picture = std::move(created).value();
        for (int y = 0; y < area.height; ++y)
            std::memcpy(picture.Row(y), image.Row(area.top + y) + std::size_t(area.left) * 3, std::size_t(area.width) * 3);
        picture.SetResolution(image.DpiX(), image.DpiY());
        return picture;
    }
    // Straight alpha is read in place; any other format through a copy.
    const bool inPlace = image.Format() == PixelFormat::Argb32;
    // When reading in place, the empty bitmap only lets the error check below pass.
    Result<Bitmap> argb = inPlace ? Result<Bitmap>(Bitmap()) : image.CopyRect(area, PixelFormat::Argb32);
    if (!argb)
        return argb.error();
    auto created = Bitmap::Create(area.width, area.height, format);
    if (!created)
        return created.error();
    Bitmap picture = std::move(created).value();
    const int step = format == PixelFormat::Rgb24 ? 3 : 4;
    for (int y = 0; y < area.height; ++y) {
        // The copy holds just the area and starts at its own origin, while the image itself needs
        // the area's offsets.
        const std::uint8_t* in = inPlace ? image.Row(area.top + y) + std::size_t(area.left) * 4 : argb->Row(y);
        std::uint8_t* out = picture.Row(y);
        for (int x = 0; x < area.width; ++x, in += 4, out += step) {
            // Source over white: c * a + 255 * (255 - a), both rows B, G, R first.
            const unsigned alpha = in[3];
            // Both shortcuts give what the formula would; for partial alpha, 127 rounds to
            // nearest, so channel 100 at alpha 128 gives 45312 / 255 = 177.
            if (alpha == 255) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            } else if (alpha == 0) {
                out[0] = out[1] = out[2] = 0xFF;
            } else {
                for (int channel = 0; channel < 3; ++channel)
                    out[channel] =
                        static_cast<std::uint8_t>((in[channel] * alpha + 255u * (255u - alpha) + 127u) / 255u);
            }
            // With three bytes a pixel, out[3] would belong to the next pixel or lie past the
            // row's pixels.
            if (step == 4)
                out[3] = 0xFF;
        }
    }
    picture.SetResolution(image.DpiX(), image.DpiY());
    return picture;
}

}  // namespace kestrin::imaging
