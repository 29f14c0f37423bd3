// How one TIFF page becomes a PDF image object: the plan (filter, bits per
// component, colour space, data reader, stream encoding) and the readers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/tiff_page.h"

namespace kestrin::pdf {

enum class DataReader {
    RawStrips,        // the strips' stored bytes, bit-reversed for FillOrder 2
    DecodedStrips,    // the strips as libtiff decodes them
    ExpandedSamples,  // scanlines widened to one byte per sample
    Rgba,             // libtiff's RGBA raster, bottom row last, alpha dropped
    StoredPicture,    // libtiff's RGBA raster in stored row order, as grey or RGB
};

enum class StreamEncoding { Raw, Flate };
enum class ColourSpace { DeviceCmyk, DeviceGray, DeviceRgb, Indexed };
enum class ImageFilter { CcittFax, Flate };

// What WriteImageObject reads of the current page beyond the page record.
struct PageTraits {
    std::uint16_t compression = 0;
    bool softwareMarksPackBits = false;  // the one writer whose G4 pages are decoded
    std::uint32_t group3Options = 0;
    std::uint16_t extraSamples = 0;
    std::uint16_t planarConfig = 1;
    bool tiled = false;
    std::uint32_t stripCount = 0;
    bool hasColorMap = false;
};

struct ImagePlan {
    std::uint16_t key = 0;  // the compression the plan was chosen by
    ImageFilter filter = ImageFilter::Flate;
    int ccittK = 0;
    bool blackIs1 = false;
    // The /Decode array's two values, when the plan has one.
    bool hasDecode = false;
    int decode0 = 0;
    int decode1 = 1;
    int bitsPerComponent = 8;
    ColourSpace colourSpace = ColourSpace::DeviceGray;
    DataReader reader = DataReader::DecodedStrips;
    StreamEncoding encoding = StreamEncoding::Flate;
};

PageTraits ReadPageTraits(const TiffPageInfo& page);

// The plan the page's compression and photometric interpretation call for.
ImagePlan PlanByCompression(const TiffPageInfo& page, const PageTraits& traits);
// Whether that plan shows the picture the page holds. Pages it would turn
// into a wrong picture (16-bit samples, planes, tiles, subsampled YCbCr,
// multi-strip CCITT data, ...) are written from libtiff's decoding instead.
bool ShowsStoredPicture(const ImagePlan& plan, const TiffPageInfo& page, const PageTraits& traits);
ImagePlan PlanStoredPicture(const TiffPageInfo& page);
// The plan WriteImageObject follows.
ImagePlan PlanImage(const TiffPageInfo& page, const PageTraits& traits);

// The image dictionary's filter lines of the plan (its /Decode array too);
// none for an uncompressed Flate plan.
std::string FilterLines(const ImagePlan& plan, const TiffPageInfo& page, bool compressStreams);

// Number of sample values, 2 to the power bitsPerSample (saturating).
std::uint64_t SampleValueCount(std::uint16_t bitsPerSample);

// The colour space entry, from "/ColorSpace" through its line end.
std::string ColourSpaceText(const ImagePlan& plan, const TiffPageInfo& page);

// Bytes of a stream, or the error that kept them from being made.
using Bytes = Result<std::vector<std::uint8_t>, PdfError>;

// The pixels of the page in stored row order, top row first, each pixel as
// grey (one byte) or red, green, blue (three bytes). ImageObject when
// libtiff cannot decode the page or it needs more memory than the limits.
Bytes ReadStoredPicture(TIFF* tiff, std::uint32_t width, std::uint32_t height, bool grey, const ImageLimits& limits);

// The bytes of the current page's image stream as the plan reads and
// encodes them (they may be empty when a reader found nothing to read);
// ImageObject when the page cannot be written, or CompressionFailed when
// the encoder failed.
Bytes ReadImageStream(const TiffPageInfo& page, const ImagePlan& plan);

}  // namespace kestrin::pdf
