// Scaled copies. The filter is the Catmull-Rom bicubic of filter_taps.h,
// applied by the resampler. Colours are filtered premultiplied by alpha, so
// transparent pixels do not bleed their colour into opaque neighbours, and
// the edges clamp (the border pixels repeat).
#include <algorithm>
#include <new>

#include "platform/imaging/bitmap.h"
#include "platform/imaging/filter_taps.h"
#include "platform/imaging/resampler.h"

namespace kestrin::imaging {

Result<Bitmap> Bitmap::ScaledCopy(int width, int height) const
{
    if (IsEmpty())
        return Bitmap();
    if (width <= 0 || height <= 0)
        return Status::InvalidParameter;
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaximumPixels)
        return Status::ValueOverflow;
    const bool alpha = HasAlpha(m_format) || (IsIndexed(m_format) && std::any_of(m_palette.begin(), m_palette.end(), [](Argb c) {
                                                    return AlphaOf(c) != 255;
                                                }));
    const PixelFormat targetFormat = alpha ? PixelFormat::Argb32 : PixelFormat::Rgb24;
    Result<Bitmap> created = Create(width, height, targetFormat);
    if (!created)
        return created.error();
    Bitmap target = std::move(created).value();
    try {
        // Across first (each source row filtered once, in a ring of rows),
        // colour premultiplied per pixel, rounded to nearest.
        ResampleOptions options;
        options.order = ResampleOrder::AcrossFirst;
        options.alpha = ResampleAlpha::PerPixel;
        options.output = alpha ? ResampleOutput::Straight : ResampleOutput::Colour;
        options.rounding = ResampleRounding::Nearest;
        const Status status = Resample(ResampleSource::Of(*this), ComputeFilterTaps(m_width, width),
                                       ComputeFilterTaps(m_height, height), options, ResampleTarget::Into(target));
        if (status != Status::Ok)
            return status;
    } catch (const std::bad_alloc&) {
        return Status::OutOfMemory;
    }
    target.m_dpiX = m_dpiX;
    target.m_dpiY = m_dpiY;
    return target;
}

}  // namespace kestrin::imaging
