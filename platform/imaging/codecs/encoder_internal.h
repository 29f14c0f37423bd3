// Private to the encoders: the temporary file every save writes into, pixel
// rows converted to a common layout, parameter lookup, and the entry point of
// each format's encoder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/encoders.h"
#include "platform/imaging/status.h"

namespace kestrin::imaging::encoding {

// The status that explains a failed system call with this errno value.
Status StatusFromErrno(int error);

// A new file in the target's folder that becomes the target only on Commit
// (an AtomicFile). Until it is committed the target is untouched, and
// destroying an uncommitted file removes it.
class TemporaryFile {
public:
    static Result<TemporaryFile> Create(const std::string& target);

    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    // Open for reading and writing until Commit or destruction. Encoders work
    // on duplicates of it (dup), so closing their streams leaves it open.
    int Descriptor() const { return m_file ? m_file->Descriptor() : -1; }
    const std::string& Path() const { return m_file->TemporaryPath(); }

    // Syncs and closes the file and renames it over the target.
    Status Commit();

private:
    explicit TemporaryFile(std::unique_ptr<AtomicFile> file) : m_file(std::move(file)) {}

    std::unique_ptr<AtomicFile> m_file;
};

// A buffered stream over a duplicate of the descriptor.
struct StreamCloser {
    void operator()(std::FILE* stream) const;
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;
Result<Stream> OpenStream(int descriptor);
// Flushes and closes the stream; any write error on the way gives a status.
Status CloseStream(Stream stream);

// The value of the first parameter with that identifier.
std::optional<std::uint32_t> FindParameter(std::span<const EncoderParameter> parameters, const Guid& id);

// The palette of an indexed bitmap with exactly 2, 16 or 256 entries: its own
// entries, then opaque black for entries it does not define (a grey ramp when
// it has no palette at all).
std::vector<Argb> FullPalette(const Bitmap& bitmap);

// True when every colour of the palette is a grey (red = green = blue).
bool IsGreyPalette(const std::vector<Argb>& palette);

// Reads rows of any pixel format as straight-alpha R, G, B, A. 8-bit output
// reduces 16-bit channels with rounding; 16-bit output widens 8-bit channels
// exactly (v * 257). Premultiplied formats are divided out.
class RowReader {
public:
    explicit RowReader(const Bitmap& bitmap);
    // width * 4 bytes: R, G, B, A.
    void Rgba8(int y, std::uint8_t* out) const;
    // width * 4 values: R, G, B, A.
    void Rgba16(int y, std::uint16_t* out) const;

private:
    const Bitmap& m_bitmap;
    std::vector<Argb> m_palette;
};

// Each format's encoder writes the whole file into the descriptor (through
// duplicates of it) and checks its own parameters.
Status EncodeBmp(const Bitmap& bitmap, int descriptor, std::span<const EncoderParameter> parameters);
Status EncodePng(const Bitmap& bitmap, int descriptor, std::span<const EncoderParameter> parameters);
Status EncodeJpeg(const Bitmap& bitmap, int descriptor, std::span<const EncoderParameter> parameters);
Status EncodeGif(const Bitmap& bitmap, int descriptor, std::span<const EncoderParameter> parameters);
Status EncodeTiff(const Bitmap& bitmap, int descriptor, std::span<const EncoderParameter> parameters);

// A TIFF file open for one directory after another.
class TiffFileWriter {
public:
    virtual ~TiffFileWriter() = default;
    // Writes one directory: compression from kEncoderCompression (when
    // absent, LZW for the first frame and the first frame's compression for
    // later ones where the frame allows it), the bitmap's resolution and its
    // descriptive property items.
    virtual Status WriteFrame(const Bitmap& frame, std::span<const EncoderParameter> parameters) = 0;
    // Closes the file; nothing can be written afterwards.
    virtual Status Close() = 0;
};
Result<std::unique_ptr<TiffFileWriter>> OpenTiffFileWriter(int descriptor, const std::string& name);

}  // namespace kestrin::imaging::encoding
