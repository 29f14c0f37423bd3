// JPEG writer over libjpeg-turbo. 16-bit grey and indexed images whose palette
// holds only greys are written as one-component greyscale; everything else as
// YCbCr from 8-bit RGB, alpha dropped (the colour channels are kept as they
// are; premultiplied values are divided out first). kEncoderQuality is read as
// a signed 32-bit number and clamped to 0..100 (default 75, the library's);
// the resolution goes into the JFIF header in dots per inch.
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <new>

#include "platform/imaging/codecs/encoder_internal.h"
#include "platform/imaging/parallel_rows.h"

namespace kestrin::imaging::encoding {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void OnJpegMessage(j_common_ptr, int) {}

std::uint16_t DensityOf(double dpi)
{
    if (!(dpi >= 1))
        return 96;
    return static_cast<std::uint16_t>(std::min(65535l, std::lround(dpi)));
}

enum class JpegInput : std::uint8_t { Grey, Bgr, Bgrx, Rgbx };

// Hosts hand the quality over as a signed number in an unsigned slot, so -5
// arrives as 0xFFFFFFFB; read it back as signed before clamping.
int QualityFromParameter(std::uint32_t value)
{
    return std::clamp(static_cast<std::int32_t>(value), 0, 100);
}

// Compresses rows [top, top + rows) of the bitmap as a whole JPEG file of
// that height, into `stream` or (when it is null) into memory.
bool Compress(const Bitmap& bitmap, JpegInput input, int quality, int top, int rows, std::FILE* stream,
              std::vector<std::uint8_t>* memory)
{
    const int width = bitmap.Width();
    // Everything with a destructor is made before setjmp, so a longjmp from
    // libjpeg skips no C++ object.
    const RowReader reader(bitmap);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * 4);
    std::vector<std::uint8_t> grey(input == JpegInput::Grey ? static_cast<std::size_t>(width) : 0);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;

    jpeg_compress_struct info {};
    ErrorManager errors {};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnJpegError;
    errors.base.emit_message = OnJpegMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&info);
    if (stream)
        jpeg_stdio_dest(&info, stream);
    else
        jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(rows);
    switch (input) {
    case JpegInput::Grey: info.input_components = 1; info.in_color_space = JCS_GRAYSCALE; break;
    case JpegInput::Bgr: info.input_components = 3; info.in_color_space = JCS_EXT_BGR; break;
    case JpegInput::Bgrx: info.input_components = 4; info.in_color_space = JCS_EXT_BGRX; break;
    case JpegInput::Rgbx: info.input_components = 4; info.in_color_space = JCS_EXT_RGBX; break;
    }
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.write_JFIF_header = TRUE;
    info.density_unit = 1;
    info.X_density = DensityOf(bitmap.DpiX());
    info.Y_density = DensityOf(bitmap.DpiY());
    jpeg_start_compress(&info, TRUE);
    for (int y = top; y < top + rows; ++y) {
        JSAMPROW row = nullptr;
        switch (input) {
        case JpegInput::Bgr:
        case JpegInput::Bgrx:
            row = const_cast<JSAMPROW>(bitmap.Row(y));
            break;
        case JpegInput::Rgbx:
            reader.Rgba8(y, rgba.data());
            row = rgba.data();
            break;
        case JpegInput::Grey:
            reader.Rgba8(y, rgba.data());
            for (int x = 0; x < width; ++x)
                grey[x] = rgba[4 * static_cast<std::size_t>(x)];
            row = grey.data();
            break;
        }
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    if (memory) {
        try {
            memory->assign(buffer, buffer + size);
        } catch (const std::bad_alloc&) {
            std::free(buffer);
            return false;
        }
    }
    std::free(buffer);
    return true;
}

// Where the parts of a JPEG file of one scan lie.
struct JpegParts {
    std::size_t frameHeader = 0;  // the SOF marker
    std::size_t scanHeader = 0;   // the SOS marker
    std::size_t entropy = 0;      // first byte after the SOS segment
    std::size_t end = 0;          // the EOI marker
    int maxH = 1;
    int maxV = 1;
};

bool FindParts(const std::vector<std::uint8_t>& file, JpegParts& parts)
{
    const std::size_t size = file.size();
    if (size < 8 || file[0] != 0xFF || file[1] != 0xD8 || file[size - 2] != 0xFF || file[size - 1] != 0xD9)
        return false;
    std::size_t position = 2;
    bool frame = false;
    while (position + 4 <= size) {
        if (file[position] != 0xFF)
            return false;
        const std::uint8_t marker = file[position + 1];
        const std::size_t length = (std::size_t {file[position + 2]} << 8) | file[position + 3];
        if (position + 2 + length > size)
            return false;
        if (marker == 0xC0 || marker == 0xC1) {
            frame = true;
            parts.frameHeader = position;
            const std::size_t components = length >= 8 ? file[position + 9] : 0;
            if (length < 8 + 3 * components)
                return false;
            for (std::size_t c = 0; c < components; ++c) {
                const std::uint8_t factors = file[position + 11 + 3 * c];
                parts.maxH = std::max(parts.maxH, factors >> 4);
                parts.maxV = std::max(parts.maxV, factors & 15);
            }
        } else if (marker == 0xDA) {
            parts.scanHeader = position;
            parts.entropy = position + 2 + length;
            parts.end = size - 2;
            return frame && parts.entropy <= parts.end;
        }
        position += 2 + length;
    }
    return false;
}

// Bands of this many rows (a whole number of MCU rows for every sampling
// the library's defaults use) are compressed on their own, several at a time.
constexpr int kBandRows = 256;

// Each band becomes a JPEG of its own with the same settings; their entropy-
// coded data are joined by restart markers under the first one's headers
// (the height made the whole image's, a restart interval of one band added).
// A restart resets exactly what a new image resets, and the sampling works
// within MCU rows, so every block holds the coefficients a single pass
// would give it: the image decodes to the same pixels.
// False (nothing written) when the layout does not allow it.
bool CompressBandsInParallel(const Bitmap& bitmap, JpegInput input, int quality, std::FILE* stream, Status* status)
{
    const int height = bitmap.Height();
    const int bands = (height + kBandRows - 1) / kBandRows;
    const int batchSize = UsableProcessorCount() * 2;
    std::vector<std::vector<std::uint8_t>> batch;
    bool headerWritten = false;
    for (int firstBand = 0; firstBand < bands; firstBand += batchSize) {
        const int count = std::min(batchSize, bands - firstBand);
        batch.assign(static_cast<std::size_t>(count), {});
        std::vector<char> ok(static_cast<std::size_t>(count), 0);
        ParallelForRanges(static_cast<std::size_t>(count), 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                const int top = (firstBand + static_cast<int>(i)) * kBandRows;
                ok[i] = Compress(bitmap, input, quality, top, std::min(kBandRows, height - top), nullptr, &batch[i]);
            }
        });
        for (int i = 0; i < count; ++i) {
            const auto index = static_cast<std::size_t>(i);
            JpegParts parts;
            if (!ok[index] || !FindParts(batch[index], parts)) {
                *status = Status::OutOfMemory;
                return headerWritten;
            }
            const std::vector<std::uint8_t>& file = batch[index];
            if (!headerWritten) {
                const int mcuWidth = 8 * parts.maxH;
                const int mcuHeight = 8 * parts.maxV;
                const std::uint64_t interval = static_cast<std::uint64_t>((bitmap.Width() + mcuWidth - 1) / mcuWidth)
                    * static_cast<std::uint64_t>(kBandRows / mcuHeight);
                if (kBandRows % mcuHeight != 0 || interval == 0 || interval > 65535)
                    return false;
                std::vector<std::uint8_t> header(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(parts.scanHeader));
                header[parts.frameHeader + 5] = static_cast<std::uint8_t>(height >> 8);
                header[parts.frameHeader + 6] = static_cast<std::uint8_t>(height);
                const std::uint8_t restart[6] = {0xFF, 0xDD, 0x00, 0x04, static_cast<std::uint8_t>(interval >> 8),
                                                 static_cast<std::uint8_t>(interval)};
                header.insert(header.end(), restart, restart + 6);
                header.insert(header.end(), file.begin() + static_cast<std::ptrdiff_t>(parts.scanHeader),
                              file.begin() + static_cast<std::ptrdiff_t>(parts.entropy));
                std::fwrite(header.data(), 1, header.size(), stream);
                headerWritten = true;
            }
            std::fwrite(file.data() + parts.entropy, 1, parts.end - parts.entropy, stream);
            const int band = firstBand + i;
            if (band + 1 < bands) {
                const std::uint8_t marker[2] = {0xFF, static_cast<std::uint8_t>(0xD0 + band % 8)};
                std::fwrite(marker, 1, 2, stream);
            } else {
                const std::uint8_t eoi[2] = {0xFF, 0xD9};
                std::fwrite(eoi, 1, 2, stream);
            }
            std::vector<std::uint8_t>().swap(batch[index]);
        }
    }
    *status = Status::Ok;
    return true;
}

}  // namespace

Status EncodeJpeg(const Bitmap& bitmap, int descriptor, std::span<const EncoderParameter> parameters)
{
    if (bitmap.IsEmpty())
        return Status::InvalidParameter;
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
        return Status::ValueOverflow;
    const std::optional<std::uint32_t> qualityValue = FindParameter(parameters, kEncoderQuality);
    const int quality = qualityValue ? QualityFromParameter(*qualityValue) : 75;

    const PixelFormat format = bitmap.Format();
    JpegInput input = JpegInput::Rgbx;
    if (format == PixelFormat::Gray16 || (IsIndexed(format) && IsGreyPalette(FullPalette(bitmap))))
        input = JpegInput::Grey;
    else if (format == PixelFormat::Rgb24)
        input = JpegInput::Bgr;
    else if (format == PixelFormat::Rgb32 || format == PixelFormat::Argb32)
        input = JpegInput::Bgrx;

    Result<Stream> stream = OpenStream(descriptor);
    if (!stream)
        return stream.error();
    const bool large = height >= 2 * kBandRows
        && static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) >= (1u << 20);
    if (large && UsableProcessorCount() >= 2) {
        Status status = Status::Ok;
        try {
            if (CompressBandsInParallel(bitmap, input, quality, stream->get(), &status)) {
                const Status closed = CloseStream(std::move(*stream));
                return status != Status::Ok ? status : closed;
            }
        } catch (const std::bad_alloc&) {
            // The failure to report is the memory; closing only releases the file.
            (void)CloseStream(std::move(*stream));
            return Status::OutOfMemory;
        }
    }
    if (!Compress(bitmap, input, quality, 0, height, stream->get(), nullptr)) {
        (void)CloseStream(std::move(*stream));  // the write already failed; closing only releases the file
        return Status::SystemError;
    }
    return CloseStream(std::move(*stream));
}

}  // namespace kestrin::imaging::encoding
