#include "platform/imaging/decoders.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

#include "platform/imaging/codecs/decoder_internal.h"

namespace kestrin::imaging {

namespace {

using decoding::DecoderRow;

// One a format of platform/imaging/codec_list.h; the signatures do not
// overlap, so the order they are sniffed in does not matter.
#define KESTRIN_DECODER_ROW(format, ...) DecoderRow {ImageFormat::format, decoding::Sniff##format, decoding::Decode##format},
constexpr std::array kDecoders {KESTRIN_CODECS(KESTRIN_DECODER_ROW)};
#undef KESTRIN_DECODER_ROW

const DecoderRow* FindDecoder(std::span<const std::uint8_t> header)
{
    for (const DecoderRow& row : kDecoders)
        if (row.sniff(header))
            return &row;
    return nullptr;
}

std::atomic<MetafileRenderer> g_metafileRenderer {nullptr};

// A metafile the in-process decoder gave up on goes to the renderer, at the
// size the decoder would have drawn it.
Result<Bitmap> RenderMetafile(const decoding::Input& input, ImageFormat format, Status failure)
{
    const MetafileRenderer renderer = g_metafileRenderer.load();
    if (!renderer || failure == Status::OutOfMemory || failure == Status::ValueOverflow)
        return failure;
    const auto size = MetafilePixelSize(input.bytes);
    if (!size)
        return failure;
    // A file whose records cannot draw anything is not worth an office.
    if (!decoding::MetafileMayHoldPicture(input.bytes, format))
        return failure == Status::NotImplemented ? Status::UnknownImageFormat : failure;
    // A WMF is drawn framed on its drawing, as the platform plays it.
    const std::optional<std::vector<std::uint8_t>> framed =
        format == ImageFormat::Wmf ? decoding::FrameWmfOnDrawing(input.bytes) : std::nullopt;
    Result<Bitmap> rendered = renderer(framed ? std::span<const std::uint8_t>(*framed) : input.bytes, format,
                                       size->first, size->second);
    return rendered ? std::move(rendered) : Result<Bitmap>(failure);
}

Result<Bitmap> Decode(const decoding::Input& input)
{
    const DecoderRow* row = FindDecoder(input.bytes);
    if (!row)
        return Status::UnknownImageFormat;
    try {
        Result<Bitmap> decoded = row->decode(input);
        if (!decoded && (row->id == ImageFormat::Emf || row->id == ImageFormat::Wmf))
            return RenderMetafile(input, row->id, decoded.error());
        return decoded;
    } catch (const std::bad_alloc&) {
        return Status::OutOfMemory;
    }
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::optional<std::pair<int, int>> MetafilePixelSize(std::span<const std::uint8_t> bytes)
{
    if (decoding::SniffEmf(bytes))
        return decoding::EmfPixelSize(bytes);
    return decoding::WmfPixelSize(bytes);
}

void SetMetafileRenderer(MetafileRenderer renderer)
{
    g_metafileRenderer.store(renderer);
}

std::string_view ImageFormatName(ImageFormat format)
{
#define KESTRIN_FORMAT_NAME(format, name, ...) \
    case ImageFormat::format:                  \
        return name;
    switch (format) { KESTRIN_CODECS(KESTRIN_FORMAT_NAME) }
#undef KESTRIN_FORMAT_NAME
    return "unknown";
}

std::optional<ImageFormat> SniffImageFormat(std::span<const std::uint8_t> header)
{
    const DecoderRow* row = FindDecoder(header);
    if (!row)
        return std::nullopt;
    return row->id;
}

namespace {

// The whole file in memory, shared so that a frame source can keep it.
Result<std::shared_ptr<std::vector<std::uint8_t>>> ReadWholeFile(const std::string& path)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return errno == EACCES ? Status::AccessDenied : Status::FileNotFound;
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    // The size is a hint only (the file may change while it is read).
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
        const long size = std::ftell(file.get());
        if (size > 0)
            bytes->reserve(static_cast<std::size_t>(size));
        std::rewind(file.get());
    }
    std::uint8_t chunk[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
        bytes->insert(bytes->end(), chunk, chunk + got);
    if (std::ferror(file.get()))
        return Status::SystemError;
    return bytes;
}

}  // namespace

Result<Bitmap> DecodeFile(const std::string& path)
{
    try {
        auto bytes = ReadWholeFile(path);
        if (!bytes)
            return bytes.error();
        const decoding::Input input {**bytes, *bytes};
        return Decode(input);
    } catch (const std::bad_alloc&) {
        return Status::OutOfMemory;
    }
}

Result<int> CountFrames(const std::string& path)
{
    try {
        auto bytes = ReadWholeFile(path);
        if (!bytes)
            return bytes.error();
        const decoding::Input input {**bytes, *bytes};
        if (SniffImageFormat(input.bytes) == ImageFormat::Tiff)
            return decoding::CountTiffPages(input);
        const Result<Bitmap> decoded = Decode(input);
        if (!decoded)
            return decoded.error();
        return decoded->FrameCount();
    } catch (const std::bad_alloc&) {
        return Status::OutOfMemory;
    }
}

namespace {

// True when the file starts as a TIFF; false when it does not or cannot be read.
bool StartsAsTiff(const std::string& path)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return false;
    std::array<std::uint8_t, 4096> header {};
    const std::size_t got = std::fread(header.data(), 1, header.size(), file.get());
    const DecoderRow* row = FindDecoder(std::span<const std::uint8_t>(header.data(), got));
    return row && row->id == ImageFormat::Tiff;
}

}  // namespace

Result<Bitmap> DecodeFileInPlace(const std::string& path)
{
    try {
        if (StartsAsTiff(path))
            return decoding::DecodeTiffInFile(path);
    } catch (const std::bad_alloc&) {
        return Status::OutOfMemory;
    }
    return DecodeFile(path);
}

Result<int> CountFramesInPlace(const std::string& path)
{
    try {
        if (StartsAsTiff(path))
            return decoding::CountTiffPagesInFile(path);
    } catch (const std::bad_alloc&) {
        return Status::OutOfMemory;
    }
    return CountFrames(path);
}

Result<Bitmap> DecodeMemory(std::span<const std::uint8_t> bytes)
{
    return Decode(decoding::Input {bytes, nullptr});
}

}  // namespace kestrin::imaging
