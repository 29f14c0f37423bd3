// The direct path filters vertically first: each output row is a weighted
// sum of a few source rows (a long, simple loop over bytes), then that float
// row is filtered horizontally into the output bytes. No intermediate image
// is kept, so memory stays at a few rows.
#include "editing/resample.h"

#include "platform/imaging/filter_taps.h"
#include "platform/imaging/resampler.h"

#include <new>

namespace kestrin::editing {

imaging::Result<imaging::Bitmap> Resample(const imaging::Bitmap& image, int width, int height)
{
    const imaging::PixelFormat format = image.Format();
    if (image.IsEmpty() || (format != imaging::PixelFormat::Rgb24 && format != imaging::PixelFormat::Rgb32))
        return image.ScaledCopy(width, height);
    if (width < 1 || height < 1)
        return imaging::Status::InvalidParameter;
    auto created = imaging::Bitmap::Create(width, height, imaging::PixelFormat::Rgb24);
    if (!created)
        return created.error();
    imaging::Bitmap target = std::move(*created);
    target.SetResolution(image.DpiX(), image.DpiY());
    try {
        imaging::ResampleOptions options;
        options.order = imaging::ResampleOrder::DownFirst;
        options.alpha = imaging::ResampleAlpha::None;
        options.output = imaging::ResampleOutput::Colour;
        options.rounding = imaging::ResampleRounding::HalfUp;
        const imaging::Status status = imaging::Resample(
            imaging::ResampleSource::Of(image), imaging::ComputeFilterTaps(image.Width(), width),
            imaging::ComputeFilterTaps(image.Height(), height), options, imaging::ResampleTarget::Into(target));
        if (status != imaging::Status::Ok)
            return status;
    } catch (const std::bad_alloc&) {
        return imaging::Status::OutOfMemory;
    }
    return target;
}

}  // namespace kestrin::editing
