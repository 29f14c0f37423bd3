/*
 * Saves bitmaps through a table of encoders built at compile time from the codec list and looked
 * up by class identifier or MIME type. A save checks its arguments first, then lets the encoder
 * write into a temporary file and commits that file last, so a failure on the way returns without
 * a commit. Multi-frame output starts in BeginMultiFrame, which writes the first frame and passes
 * the open file and its TIFF writer to an object that takes further frames until Finish. The
 * encoding namespace holds the shared helpers: errno translation, stdio streams over a descriptor,
 * parameter lookup, palettes, and a row reader that turns the stored pixel formats into
 * straight-alpha RGBA.
 */
#include "platform/imaging/encoders.h"

#include "platform/imaging/codec_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <random>

#include "platform/imaging/codecs/encoder_internal.h"

namespace kestrin::imaging {

namespace {

using EncodeFunction = Status (*)(const Bitmap&, int, std::span<const EncoderParameter>);

struct EncoderRow {
    EncoderInfo info;
    EncodeFunction encode;
    // BeginMultiFrame answers NotImplemented when this is false; SaveToFile does not look at it.
    bool multiFrame;
};

// Every built-in encoder's class identifier ends the same way.
constexpr std::uint16_t kEncoderIdData2 = 0x1a04;
constexpr std::uint16_t kEncoderIdData3 = 0x11d3;
#define KESTRIN_ENCODER_ID_TAIL {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}

// The installed encoders: the rows of platform/imaging/codec_list.h that have
// one, in the order the platform lists them.
#define KESTRIN_ENCODER_ROW_None(...)
#define KESTRIN_ENCODER_ROW_Single(format, name, id, mime, files) \
    EncoderRow {{{id, kEncoderIdData2, kEncoderIdData3, KESTRIN_ENCODER_ID_TAIL}, name, mime, files}, encoding::Encode##format, false},
#define KESTRIN_ENCODER_ROW_Multi(format, name, id, mime, files) \
    EncoderRow {{{id, kEncoderIdData2, kEncoderIdData3, KESTRIN_ENCODER_ID_TAIL}, name, mime, files}, encoding::Encode##format, true},
// The codec list's encoder column (None, Single or Multi) is pasted onto the macro name to choose
// the row's form. None expands to nothing, so such a format takes no element and the deduced array
// size counts encoders only.
#define KESTRIN_ENCODER_ROW(format, name, extensions, encoder, id, mime, files, ...) \
    KESTRIN_ENCODER_ROW_##encoder(format, name, id, mime, files)
constexpr std::array kEncoders {KESTRIN_CODECS(KESTRIN_ENCODER_ROW)};
#undef KESTRIN_ENCODER_ROW
#undef KESTRIN_ENCODER_ROW_Multi
#undef KESTRIN_ENCODER_ROW_Single
#undef KESTRIN_ENCODER_ROW_None
#undef KESTRIN_ENCODER_ID_TAIL

// Copies the public part of each row into an array of its own, because InstalledEncoders hands out
// a contiguous span of EncoderInfo. The order is that of kEncoders, so an index from FindEncoder
// is also valid in that span.
constexpr std::array<EncoderInfo, kEncoders.size()> MakeInfoList()
{
    std::array<EncoderInfo, kEncoders.size()> list {};
    for (std::size_t i = 0; i < kEncoders.size(); ++i)
        list[i] = kEncoders[i].info;
    return list;
}
constexpr std::array<EncoderInfo, kEncoders.size()> kEncoderInfos = MakeInfoList();

const EncoderRow* FindEncoderRow(const Guid& classId)
{
    for (const EncoderRow& row : kEncoders) {
        if (row.info.classId == classId)
            return &row;
    }
    return nullptr;
}

// With no required value the save flag must be absent; otherwise it must be present and equal.
// SaveToFile uses the first form, the multi-frame calls the second.
Status CheckSaveFlag(std::span<const EncoderParameter> parameters, std::optional<EncoderValue> required)
{
    const std::optional<std::uint32_t> flag = encoding::FindParameter(parameters, kEncoderSaveFlag);
    if (!required)
        return flag ? Status::InvalidParameter : Status::Ok;
    // An empty optional compares unequal to any value, so a missing flag is refused like a wrong
    // one.
    return flag == static_cast<std::uint32_t>(*required) ? Status::Ok : Status::InvalidParameter;
}

// Frames go into the temporary file one directory at a time; the target
// appears only when Finish has closed the file.
class TiffMultiFrameWriter final : public MultiFrameWriter {
public:
    TiffMultiFrameWriter(encoding::TemporaryFile file, std::unique_ptr<encoding::TiffFileWriter> writer)
        : m_file(std::move(file)), m_writer(std::move(writer))
    {
    }

    ~TiffMultiFrameWriter() override
    {
        // Abandoned output (no EncodeFlush): nothing is left to report to.
        if (m_writer)
            (void)m_writer->Close();
    }

    // The checks come before the writer is touched, so a call they refuse costs nothing and the
    // next frame can still be appended.
    Status Append(const Bitmap& frame, std::span<const EncoderParameter> parameters) override
    {
        if (!m_writer)
            return Status::WrongState;
        if (frame.IsEmpty())
            return Status::InvalidParameter;
        if (const Status status = CheckSaveFlag(parameters, EncoderValue::FrameDimensionPage); status != Status::Ok)
            return status;
        // A refused frame (InvalidParameter) leaves the file as it was; any
        // other failure may have left half a directory, so the file is lost.
        const Status status = m_writer->WriteFrame(frame, parameters);
        if (status != Status::Ok && status != Status::InvalidParameter)
            Abandon();
        return status;
    }

    // A wrong flag returns before anything is closed, so Finish can be called again with the right
    // one.
    Status Finish(std::span<const EncoderParameter> parameters) override
    {
        if (!m_writer)
            return Status::WrongState;
        if (const Status status = CheckSaveFlag(parameters, EncoderValue::Flush); status != Status::Ok)
            return status;
        Status status = m_writer->Close();
        // The writer is dropped whether or not closing worked: a second Finish or a later Append
        // then gets WrongState, and a file that failed to close is never committed.
        m_writer.reset();
        if (status == Status::Ok)
            status = m_file.Commit();
        return status;
    }

private:
    // After a failed write the file cannot be completed: later calls report
    // WrongState and the temporary file goes away with the writer.
    void Abandon()
    {
        (void)m_writer->Close();  // the write's failure is the one already reported
        m_writer.reset();
    }

    // Declared before m_writer, so it is destroyed after it: the TIFF writer was opened on this
    // file's descriptor.
    encoding::TemporaryFile m_file;
    // Null once Finish has closed the file or a write has failed; Append and Finish test this as
    // their closed state.
    std::unique_ptr<encoding::TiffFileWriter> m_writer;
};

}  // namespace

std::span<const EncoderInfo> InstalledEncoders()
{
    return kEncoderInfos;
}

// Returns the position in InstalledEncoders, or -1 when no encoder has this MIME type. `classId`
// may be null and is left untouched when nothing matches.
int FindEncoder(std::string_view mimeType, Guid* classId)
{
    for (std::size_t i = 0; i < kEncoders.size(); ++i) {
        if (kEncoders[i].info.mimeType == mimeType) {
            if (classId)
                *classId = kEncoders[i].info.classId;
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Every argument is checked before the temporary file is created, so a refused call does not reach
// the disk.
Status SaveToFile(const Bitmap& bitmap, const std::string& path, const Guid& encoderClassId,
                  std::span<const EncoderParameter> parameters)
{
    const EncoderRow* encoder = FindEncoderRow(encoderClassId);
    if (!encoder)
        return Status::UnknownImageFormat;
    if (bitmap.IsEmpty() || path.empty())
        return Status::InvalidParameter;
    if (const Status status = CheckSaveFlag(parameters, std::nullopt); status != Status::Ok)
        return status;

    Result<encoding::TemporaryFile> file = encoding::TemporaryFile::Create(path);
    if (!file)
        return file.error();
    if (const Status status = encoder->encode(bitmap, file->Descriptor(), parameters); status != Status::Ok)
        return status;
    return file->Commit();
}

// Starts a sequence told apart by the save flag: MultiFrame here, FrameDimensionPage for each
// Append, Flush for Finish. A step with another flag, or none, gets InvalidParameter.
Result<std::unique_ptr<MultiFrameWriter>> BeginMultiFrame(const Bitmap& first, const std::string& path,
                                                          const Guid& encoderClassId,
                                                          std::span<const EncoderParameter> parameters)
{
    const EncoderRow* encoder = FindEncoderRow(encoderClassId);
    if (!encoder)
        return Status::UnknownImageFormat;
    if (!encoder->multiFrame)
        return Status::NotImplemented;
    if (first.IsEmpty() || path.empty())
        return Status::InvalidParameter;
    if (const Status status = CheckSaveFlag(parameters, EncoderValue::MultiFrame); status != Status::Ok)
        return status;

    Result<encoding::TemporaryFile> file = encoding::TemporaryFile::Create(path);
    if (!file)
        return file.error();
    // This opens the TIFF writer whatever the row's format is, so a second format marked Multi in
    // the codec list would need a choice of writer here.
    Result<std::unique_ptr<encoding::TiffFileWriter>> writer =
        encoding::OpenTiffFileWriter(file->Descriptor(), file->Path());
    if (!writer)
        return writer.error();
    // Unlike in Append, a refused first frame also ends the output: no writer object is returned,
    // and the temporary file is dropped uncommitted.
    if (const Status status = (*writer)->WriteFrame(first, parameters); status != Status::Ok) {
        (void)(*writer)->Close();  // the frame's failure is the one to report
        return status;
    }
    // Moving the TemporaryFile moves its pointer to the AtomicFile, not the AtomicFile itself, so
    // the descriptor the TIFF writer already holds stays valid.
    return std::unique_ptr<MultiFrameWriter>(
        std::make_unique<TiffMultiFrameWriter>(std::move(*file), std::move(*writer)));
}

namespace encoding {

// Zero maps to Ok, so a caller that knows something failed must not pass an unset errno;
// CloseStream substitutes EIO for that reason. Codes not listed, such as ENOSPC, become
// SystemError.
Status StatusFromErrno(int error)
{
    switch (error) {
    case 0: return Status::Ok;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return Status::AccessDenied;
    case ENOENT:
    case ENOTDIR: return Status::FileNotFound;
    case ENOMEM: return Status::OutOfMemory;
    case EFBIG: return Status::ValueOverflow;
    default: return Status::SystemError;
    }
}

Result<TemporaryFile> TemporaryFile::Create(const std::string& target)
{
    // A trailing slash names a directory, not a file. The empty test must come first, since back()
    // on an empty string is undefined.
    if (target.empty() || target.back() == '/')
        return Status::InvalidParameter;
    auto file = std::make_unique<AtomicFile>(target);
    if (!file->Ok())
        return StatusFromErrno(file->Error());
    return TemporaryFile(std::move(file));
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept = default;
TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept = default;
TemporaryFile::~TemporaryFile() = default;

Status TemporaryFile::Commit()
{
    // The pointer is null after a move, and a file can be committed only once; both cases are
    // WrongState.
    if (!m_file || m_file->Committed())
        return Status::WrongState;
    if (!m_file->Commit())
        return StatusFromErrno(m_file->Error());
    return Status::Ok;
}

// Drops the result of fclose, so this suits abandoned streams only. Output that matters goes
// through CloseStream, which reports late write errors.
void StreamCloser::operator()(std::FILE* stream) const
{
    std::fclose(stream);
}

Result<Stream> OpenStream(int descriptor)
{
    // fclose closes the descriptor under its stream. Working on a duplicate keeps the caller's
    // descriptor open, which the temporary file still needs for its commit.
    const int duplicate = ::dup(descriptor);
    if (duplicate < 0)
        return StatusFromErrno(errno);
    std::FILE* stream = ::fdopen(duplicate, "wb");
    if (!stream) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        ::close(duplicate);
        return StatusFromErrno(error);
    }
    return Stream(stream);
}

Status CloseStream(Stream stream)
{
    // Ownership leaves the smart pointer here, so the fclose below is the only one.
    std::FILE* raw = stream.release();
    errno = 0;
    // fflush catches errors in data still buffered, and ferror those of earlier writes that a
    // later successful flush would hide.
    const bool writeFailed = std::fflush(raw) != 0 || std::ferror(raw) != 0;
    const int writeError = errno;
    errno = 0;
    // Runs even after a failed write, or the stream and its descriptor would leak. The write's
    // error was saved above and takes precedence over one from closing.
    const bool closeFailed = std::fclose(raw) != 0;
    // ferror sets no errno: if an earlier write failed but the flush succeeds, writeError is 0,
    // and without EIO the failure would be returned as Ok.
    if (writeFailed)
        return StatusFromErrno(writeError ? writeError : EIO);
    if (closeFailed)
        return StatusFromErrno(errno ? errno : EIO);
    return Status::Ok;
}

// When an identifier occurs twice, the first entry wins.
std::optional<std::uint32_t> FindParameter(std::span<const EncoderParameter> parameters, const Guid& id)
{
    for (const EncoderParameter& parameter : parameters) {
        if (parameter.id == id)
            return parameter.value;
    }
    return std::nullopt;
}

// Meant for indexed formats: the result has 2^bits entries (2, 16 or 256), so no index read from
// pixel data can fall outside it. Entries the bitmap's palette lacks are opaque black, and surplus
// ones are ignored.
std::vector<Argb> FullPalette(const Bitmap& bitmap)
{
    const std::size_t size = std::size_t {1} << BitsPerPixel(bitmap.Format());
    const std::vector<Argb>& own = bitmap.Palette();
    std::vector<Argb> palette(size, MakeArgb(255, 0, 0, 0));
    if (own.empty()) {
        for (std::size_t i = 0; i < size; ++i) {
            // An even ramp from black to white: at 4 bits, index 5 gives 5 * 255 / 15 = 85; at 1
            // bit the two levels are 0 and 255.
            const auto level = static_cast<std::uint8_t>(i * 255 / (size - 1));
            palette[i] = MakeArgb(255, level, level, level);
        }
        return palette;
    }
    for (std::size_t i = 0; i < size && i < own.size(); ++i)
        palette[i] = own[i];
    return palette;
}

// Alpha is not considered, and an empty palette counts as grey.
bool IsGreyPalette(const std::vector<Argb>& palette)
{
    for (const Argb colour : palette) {
        if (RedOf(colour) != GreenOf(colour) || GreenOf(colour) != BlueOf(colour))
            return false;
    }
    return true;
}

namespace {

// Little-endian, assembled from bytes, so neither the row's alignment nor the host's byte order
// matters.
std::uint16_t Load16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Scales 0..65535 to 0..255, rounded to nearest: 32768 gives 128. It exactly undoes the widening
// by 257 in Rgba16.
std::uint8_t Reduce16(std::uint32_t value)
{
    return static_cast<std::uint8_t>((value * 255 + 32767) / 65535);
}

// Repeats the top bits in the low ones so that full scale is reached: 31 gives 248 | 7 = 255,
// where a plain shift would stop at 248. The value must be at most 31.
std::uint8_t Expand5(std::uint32_t value)
{
    return static_cast<std::uint8_t>((value << 3) | (value >> 2));
}

// As Expand5 for six bits: 63 gives 252 | 3 = 255, and 32 gives 130.
std::uint8_t Expand6(std::uint32_t value)
{
    return static_cast<std::uint8_t>((value << 2) | (value >> 4));
}

// c / (alpha / max), rounded and kept within max.
std::uint32_t Unpremultiply(std::uint32_t channel, std::uint32_t alpha, std::uint32_t max)
{
    // Avoids dividing by zero; a fully transparent premultiplied pixel comes out as black with
    // alpha 0.
    if (alpha == 0)
        return 0;
    // Adding half of alpha rounds to nearest: channel 64 at alpha 128 and max 255 gives 16384 /
    // 128 = 128. A channel larger than its alpha, such as 200 at alpha 100, would give 510 and is
    // cut to max.
    const std::uint64_t value = (static_cast<std::uint64_t>(channel) * max + alpha / 2) / alpha;
    return static_cast<std::uint32_t>(value > max ? max : value);
}

// The converters of Rgba8, one per storage layout, each with its own loop
// over `width` pixels of `row` into R, G, B, A bytes at `out`.

void Put(std::uint8_t*& out, std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
{
    out[0] = static_cast<std::uint8_t>(r);
    out[1] = static_cast<std::uint8_t>(g);
    out[2] = static_cast<std::uint8_t>(b);
    out[3] = static_cast<std::uint8_t>(a);
    // `out` is a reference to the caller's pointer, so each call leaves it at the next pixel.
    out += 4;
}

void PutColour(std::uint8_t*& out, Argb c)
{
    Put(out, RedOf(c), GreenOf(c), BlueOf(c), AlphaOf(c));
}

// 1, 4 or 8 bits a pixel through a palette of all 2^bits entries.
template <int Bits>
void IndexedToRgba8(const std::uint8_t* row, int width, const Argb* palette, std::uint8_t* out)
{
    for (int x = 0; x < width; ++x) {
        // The leftmost pixel sits in the highest bits. At 1 bit, x = 10 reads byte 1 shifted right
        // by 5; at 4 bits, x = 3 reads the low half of byte 1.
        if constexpr (Bits == 1)
            PutColour(out, palette[(row[x >> 3] >> (7 - (x & 7))) & 1]);
        else if constexpr (Bits == 4)
            PutColour(out, palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15]);
        else
            PutColour(out, palette[row[x]]);
    }
}

void Gray16ToRgba8(const std::uint8_t* row, int width, std::uint8_t* out)
{
    for (int x = 0; x < width; ++x) {
        const std::uint8_t level = Reduce16(Load16(row + 2 * x));
        Put(out, level, level, level, 255);
    }
}

void Rgb1555ToRgba8(const std::uint8_t* row, int width, bool alpha, std::uint8_t* out)
{
    for (int x = 0; x < width; ++x) {
        const std::uint32_t v = Load16(row + 2 * x);
        // Without alpha the top bit is ignored. With it, a clear bit makes the pixel fully
        // transparent but its colour is still written.
        const bool opaque = !alpha || (v & 0x8000) != 0;
        Put(out, Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31), opaque ? 255 : 0);
    }
}

void Rgb565ToRgba8(const std::uint8_t* row, int width, std::uint8_t* out)
{
    for (int x = 0; x < width; ++x) {
        const std::uint32_t v = Load16(row + 2 * x);
        Put(out, Expand5((v >> 11) & 31), Expand6((v >> 5) & 63), Expand5(v & 31), 255);
    }
}

// B, G, R in 3 or 4 bytes, opaque.
template <int Bytes>
void BgrToRgba8(const std::uint8_t* row, int width, std::uint8_t* out)
{
    // With four bytes a pixel, the fourth is skipped, whatever it holds.
    for (int x = 0; x < width; ++x, row += Bytes)
        Put(out, row[2], row[1], row[0], 255);
}

void Argb32ToRgba8(const std::uint8_t* row, int width, std::uint8_t* out)
{
    for (int x = 0; x < width; ++x, row += 4)
        Put(out, row[2], row[1], row[0], row[3]);
}

void Pargb32ToRgba8(const std::uint8_t* row, int width, std::uint8_t* out)
{
    for (int x = 0; x < width; ++x, row += 4) {
        const std::uint32_t a = row[3];
        Put(out, Unpremultiply(row[2], a, 255), Unpremultiply(row[1], a, 255), Unpremultiply(row[0], a, 255), a);
    }
}

void Rgb48ToRgba8(const std::uint8_t* row, int width, std::uint8_t* out)
{
    for (int x = 0; x < width; ++x, row += 6)
        Put(out, Reduce16(Load16(row + 4)), Reduce16(Load16(row + 2)), Reduce16(Load16(row)), 255);
}

void Argb64ToRgba8(const std::uint8_t* row, int width, bool premultiplied, std::uint8_t* out)
{
    for (int x = 0; x < width; ++x, row += 8) {
        std::uint32_t a = Load16(row + 6);
        std::uint32_t r = Load16(row + 4);
        std::uint32_t g = Load16(row + 2);
        std::uint32_t b = Load16(row);
        // Dividing at 16 bits, before the reduction, keeps faint pixels accurate. Red 300 at alpha
        // 1000 becomes 19661 and then 77; reduced first, they would be 1 and 4, giving 64.
        if (premultiplied) {
            r = Unpremultiply(r, a, 65535);
            g = Unpremultiply(g, a, 65535);
            b = Unpremultiply(b, a, 65535);
        }
        Put(out, Reduce16(r), Reduce16(g), Reduce16(b), Reduce16(a));
    }
}

}  // namespace

RowReader::RowReader(const Bitmap& bitmap) : m_bitmap(bitmap)
{
    // Built once per reader, since Rgba8 looks pixels up in it without a range check; for other
    // formats it stays empty and unused.
    if (IsIndexed(bitmap.Format()))
        m_palette = FullPalette(bitmap);
}

// `out` must hold four bytes per pixel of the width. Premultiplied formats come out with straight
// alpha.
void RowReader::Rgba8(int y, std::uint8_t* out) const
{
    const int width = m_bitmap.Width();
    const std::uint8_t* row = m_bitmap.Row(y);
    switch (m_bitmap.Format()) {
    // Nothing is written, so `out` keeps its old contents.
    case PixelFormat::Undefined: return;
    case PixelFormat::Indexed1: return IndexedToRgba8<1>(row, width, m_palette.data(), out);
    case PixelFormat::Indexed4: return IndexedToRgba8<4>(row, width, m_palette.data(), out);
    case PixelFormat::Indexed8: return IndexedToRgba8<8>(row, width, m_palette.data(), out);
    case PixelFormat::Gray16: return Gray16ToRgba8(row, width, out);
    case PixelFormat::Rgb555: return Rgb1555ToRgba8(row, width, false, out);
    case PixelFormat::Argb1555: return Rgb1555ToRgba8(row, width, true, out);
    case PixelFormat::Rgb565: return Rgb565ToRgba8(row, width, out);
    case PixelFormat::Rgb24: return BgrToRgba8<3>(row, width, out);
    case PixelFormat::Rgb32: return BgrToRgba8<4>(row, width, out);
    case PixelFormat::Argb32: return Argb32ToRgba8(row, width, out);
    case PixelFormat::Pargb32: return Pargb32ToRgba8(row, width, out);
    case PixelFormat::Rgb48: return Rgb48ToRgba8(row, width, out);
    case PixelFormat::Argb64: return Argb64ToRgba8(row, width, false, out);
    case PixelFormat::Pargb64: return Argb64ToRgba8(row, width, true, out);
    }
}

// `out` must hold four 16-bit values per pixel of the width. Formats with 16-bit channels keep
// their full depth, and the rest go through Rgba8.
void RowReader::Rgba16(int y, std::uint16_t* out) const
{
    const int width = m_bitmap.Width();
    const std::uint8_t* row = m_bitmap.Row(y);
    switch (m_bitmap.Format()) {
    case PixelFormat::Gray16:
        for (int x = 0; x < width; ++x, out += 4) {
            const std::uint16_t level = Load16(row + 2 * x);
            out[0] = out[1] = out[2] = level;
            out[3] = 65535;
        }
        return;
    case PixelFormat::Rgb48:
        for (int x = 0; x < width; ++x, row += 6, out += 4) {
            out[0] = Load16(row + 4);
            out[1] = Load16(row + 2);
            out[2] = Load16(row);
            out[3] = 65535;
        }
        return;
    case PixelFormat::Argb64:
    case PixelFormat::Pargb64:
        for (int x = 0; x < width; ++x, row += 8, out += 4) {
            const std::uint32_t a = Load16(row + 6);
            std::uint32_t r = Load16(row + 4);
            std::uint32_t g = Load16(row + 2);
            std::uint32_t b = Load16(row);
            if (m_bitmap.Format() == PixelFormat::Pargb64) {
                r = Unpremultiply(r, a, 65535);
                g = Unpremultiply(g, a, 65535);
                b = Unpremultiply(b, a, 65535);
            }
            out[0] = static_cast<std::uint16_t>(r);
            out[1] = static_cast<std::uint16_t>(g);
            out[2] = static_cast<std::uint16_t>(b);
            out[3] = static_cast<std::uint16_t>(a);
        }
        return;
    default: {
        // The 8-bit formats widen exactly.
        std::vector<std::uint8_t> narrow(static_cast<std::size_t>(width) * 4);
        Rgba8(y, narrow.data());
        // 255 * 257 = 65535, so both ends of the range are kept. For an Undefined format Rgba8
        // leaves the zeroed buffer alone, and the row comes out as zeros.
        for (std::size_t i = 0; i < narrow.size(); ++i)
            out[i] = static_cast<std::uint16_t>(narrow[i] * 257);
        return;
    }
    }
}

}  // namespace encoding

}  // namespace kestrin::imaging
