// Enhanced metafile recording with libUEMF. The file holds one drawing: the
// whole bitmap as an EMR_STRETCHDIBITS of a bottom-up DIB at (0, 0) and its
// pixel size, in MM_TEXT logical units (one unit a pixel). Opaque images are
// stored as 24-bit DIBs, images with alpha as 32-bit B, G, R, A. The header's
// bounds are the drawing in pixels, its frame the same rectangle in 0.01 mm at
// 96 dpi, against a reference device of 1920 x 1440 pixels = 508 x 381 mm
// (exactly 96 dpi). An empty bitmap gives a header with empty bounds
// (0, 0, -1, -1) and the end record.
#include <uemf.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/imaging/codecs/encoder_internal.h"
#include "platform/imaging/encoders.h"

namespace kestrin::imaging {

namespace {

constexpr double kReferenceDpi = 96.0;
constexpr std::int32_t kDevicePixelsX = 1920;
constexpr std::int32_t kDevicePixelsY = 1440;
constexpr std::int32_t kDeviceMillimetresX = 508;
constexpr std::int32_t kDeviceMillimetresY = 381;

// The records of the file, each appended as libUEMF built it.
class RecordBuffer {
public:
    // Takes ownership of a record returned by a libUEMF _set function.
    bool Append(char* record)
    {
        if (!record)
            return false;
        U_EMR header;
        std::memcpy(&header, record, sizeof header);
        m_bytes.insert(m_bytes.end(), record, record + header.nSize);
        std::free(record);
        ++m_records;
        return true;
    }

    std::size_t Size() const { return m_bytes.size(); }
    std::uint32_t Records() const { return m_records; }
    std::vector<char>& Bytes() { return m_bytes; }

private:
    std::vector<char> m_bytes;
    std::uint32_t m_records = 0;
};

std::int32_t HundredthsOfMillimetre(int pixels)
{
    return static_cast<std::int32_t>(std::lround(pixels * 2540.0 / kReferenceDpi));
}

// The bitmap's pixels as a bottom-up DIB of 24 or 32 bits, rows padded to 32 bits.
std::vector<char> DibPixels(const Bitmap& bitmap, int bitCount)
{
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    const std::size_t bytesPerPixel = static_cast<std::size_t>(bitCount) / 8;
    const std::size_t rowBytes = ((bytesPerPixel * width + 3) / 4) * 4;
    std::vector<char> pixels(rowBytes * height, 0);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * 4);
    const encoding::RowReader reader(bitmap);
    for (int y = 0; y < height; ++y) {
        reader.Rgba8(y, rgba.data());
        char* out = pixels.data() + rowBytes * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* in = rgba.data() + 4 * static_cast<std::size_t>(x);
            char* pixel = out + bytesPerPixel * x;
            pixel[0] = static_cast<char>(in[2]);
            pixel[1] = static_cast<char>(in[1]);
            pixel[2] = static_cast<char>(in[0]);
            if (bytesPerPixel == 4)
                pixel[3] = static_cast<char>(in[3]);
        }
    }
    return pixels;
}

Status AppendDrawing(const Bitmap& bitmap, RecordBuffer& records, const U_RECTL& bounds)
{
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    const int bitCount = HasAlpha(bitmap.Format()) ? 32 : 24;
    const std::uint64_t dibBytes =
        ((static_cast<std::uint64_t>(bitCount / 8) * width + 3) / 4) * 4 * static_cast<std::uint64_t>(height);
    if (dibBytes > std::numeric_limits<std::int32_t>::max() - 4096u)
        return Status::ValueOverflow;
    std::vector<char> pixels = DibPixels(bitmap, bitCount);

    U_BITMAPINFO info {};
    info.bmiHeader = bitmapinfoheader_set(width, height, 1, static_cast<std::uint16_t>(bitCount), U_BI_RGB,
                                          static_cast<std::uint32_t>(pixels.size()), 3780, 3780, 0, 0);
    const U_POINTL origin = point32_set(0, 0);
    const U_POINTL size = point32_set(width, height);
    char* record = U_EMRSTRETCHDIBITS_set(bounds, origin, size, origin, size, U_DIB_RGB_COLORS, U_SRCCOPY, &info,
                                          static_cast<std::uint32_t>(pixels.size()), pixels.data());
    return records.Append(record) ? Status::Ok : Status::OutOfMemory;
}

}  // namespace

Status SaveAsMetafile(const Bitmap& bitmap, const std::string& path)
{
    if (path.empty())
        return Status::InvalidParameter;

    const bool empty = bitmap.IsEmpty() || bitmap.Width() <= 0 || bitmap.Height() <= 0;
    const U_RECTL bounds = empty ? U_RECTL {0, 0, -1, -1} : U_RECTL {0, 0, bitmap.Width() - 1, bitmap.Height() - 1};
    const U_RECTL frame = empty ? U_RECTL {0, 0, -1, -1}
                                : U_RECTL {0, 0, HundredthsOfMillimetre(bitmap.Width()) - 1,
                                           HundredthsOfMillimetre(bitmap.Height()) - 1};

    RecordBuffer records;
    if (!records.Append(U_EMRHEADER_set(bounds, frame, nullptr, 0, nullptr,
                                        sizel_set(kDevicePixelsX, kDevicePixelsY),
                                        sizel_set(kDeviceMillimetresX, kDeviceMillimetresY), 0)))
        return Status::OutOfMemory;
    if (!empty) {
        if (const Status status = AppendDrawing(bitmap, records, bounds); status != Status::Ok)
            return status;
    }
    // libUEMF sets the end record's last field (nSizeLast) to the record's size
    // plus the bytes its tracking record has seen; the format wants the
    // record's own size there, so the tracking record counts none.
    EMFTRACK tracking {};
    tracking.used = 0;
    if (!records.Append(U_EMREOF_set(0, nullptr, &tracking)))
        return Status::OutOfMemory;

    U_EMRHEADER header;
    std::memcpy(&header, records.Bytes().data(), sizeof header);
    header.nBytes = static_cast<std::uint32_t>(records.Size());
    header.nRecords = records.Records();
    header.nHandles = 1;  // only the reserved entry: the drawing creates no objects
    header.nPalEntries = 0;
    std::memcpy(records.Bytes().data(), &header, sizeof header);

    Result<encoding::TemporaryFile> file = encoding::TemporaryFile::Create(path);
    if (!file)
        return file.error();
    Result<encoding::Stream> stream = encoding::OpenStream(file->Descriptor());
    if (!stream)
        return stream.error();
    std::fwrite(records.Bytes().data(), 1, records.Size(), stream->get());
    if (const Status status = encoding::CloseStream(std::move(*stream)); status != Status::Ok)
        return status;
    return file->Commit();
}

}  // namespace kestrin::imaging
