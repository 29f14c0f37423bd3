// GIF through giflib: the first frame, on a canvas of the logical screen size.
//
// Pixel format: Indexed8 with the frame's colour table (local, else global),
// padded to 256 entries; the graphic-control transparent index has alpha 0.
// Canvas pixels outside the frame take the transparent index when there is
// one, else the background index.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "platform/imaging/codecs/decoder_internal.h"
#include "platform/imaging/decode_limits.h"

namespace kestrin::imaging::decoding {

namespace {

struct Source {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

int ReadBytes(GifFileType* gif, GifByteType* out, int length)
{
    auto* source = static_cast<Source*>(gif->UserData);
    const std::size_t count = std::min<std::size_t>(std::size_t(std::max(length, 0)), source->bytes.size() - source->at);
    std::memcpy(out, source->bytes.data() + source->at, count);
    source->at += count;
    return int(count);
}

struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// Reads the records up to the first frame's descriptor; the result is the
// transparent index its graphic control gives, -1 for none.
Result<int> ReadToFirstFrame(GifFileType* gif)
{
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK)
            return Status::UnknownImageFormat;
        if (type == TERMINATE_RECORD_TYPE)
            return Status::UnknownImageFormat;  // no frame at all
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK)
                return Status::UnknownImageFormat;
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1))
                transparent = block[4];
            // Every extension ends with an empty block; the count is bounded by the data.
            while (block) {
                if (DGifGetExtensionNext(gif, &block) != GIF_OK)
                    return Status::UnknownImageFormat;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif) != GIF_OK)
            return Status::UnknownImageFormat;
        return transparent;
    }
}

// The frame's colour table padded to 256 entries, the transparent one clear.
std::vector<Argb> FramePalette(const ColorMapObject& colours, int transparent)
{
    std::vector<Argb> palette(256, MakeArgb(255, 0, 0, 0));
    for (int i = 0; i < colours.ColorCount && i < 256; ++i) {
        const GifColorType& c = colours.Colors[i];
        palette[std::size_t(i)] = MakeArgb(255, c.Red, c.Green, c.Blue);
    }
    if (transparent >= 0)
        palette[std::size_t(transparent)] &= 0x00FFFFFFu;
    return palette;
}

// One decoded line of the frame onto the canvas, clipped to it.
void StoreLine(const GifImageDesc& frame, int row, const std::vector<GifPixelType>& line, Bitmap& canvas)
{
    const int y = frame.Top + row;
    if (y < 0 || y >= canvas.Height())
        return;
    const int width = canvas.Width();
    std::uint8_t* out = canvas.Row(y);
    for (int x = 0; x < frame.Width; ++x) {
        const int target = frame.Left + x;
        if (target >= 0 && target < width)
            out[target] = line[std::size_t(x)];
    }
}

// Rows in file order; interlaced frames come in four passes. A truncated
// frame keeps what arrived.
void ReadFrame(GifFileType* gif, Bitmap& canvas)
{
    const GifImageDesc& frame = gif->Image;
    std::vector<GifPixelType> line(std::size_t(frame.Width));
    if (frame.Interlace) {
        static constexpr int kStart[] = {0, 4, 2, 1};
        static constexpr int kStep[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int row = kStart[pass]; row < frame.Height; row += kStep[pass]) {
                if (DGifGetLine(gif, line.data(), frame.Width) != GIF_OK)
                    return;
                StoreLine(frame, row, line, canvas);
            }
    } else {
        for (int row = 0; row < frame.Height; ++row) {
            if (DGifGetLine(gif, line.data(), frame.Width) != GIF_OK)
                return;
            StoreLine(frame, row, line, canvas);
        }
    }
}

}  // namespace

bool SniffGif(std::span<const std::uint8_t> header)
{
    return header.size() >= 6 && std::memcmp(header.data(), "GIF8", 4) == 0 && (header[4] == '7' || header[4] == '9')
        && header[5] == 'a';
}

Result<Bitmap> DecodeGif(const Input& input)
{
    Source source {input.bytes, 0};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, ReadBytes, &error));
    if (!gif)
        return Status::UnknownImageFormat;
    KESTRIN_TRY_ASSIGN(const int transparent, ReadToFirstFrame(gif.get()));

    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colours || frame.Width <= 0 || frame.Height <= 0)
        return Status::UnknownImageFormat;
    const int width = gif->SWidth > 0 ? gif->SWidth : frame.Left + frame.Width;
    const int height = gif->SHeight > 0 ? gif->SHeight : frame.Top + frame.Height;
    if (!AcceptableSize(std::uint64_t(width), std::uint64_t(height)) || !AcceptableSize(frame.Width, frame.Height))
        return Status::ValueOverflow;
    // The frame is LZW data; the canvas around it costs nothing in the file
    // but is bounded the same way, with room for a small frame on a page.
    if (!PlausibleForFile(std::uint64_t(frame.Width), std::uint64_t(frame.Height), 8, input.bytes.size(), Packing::Lzw)
        || !PlausibleForFile(std::uint64_t(width), std::uint64_t(height), 8, input.bytes.size() * 16, Packing::Lzw))
        return Status::UnknownImageFormat;

    KESTRIN_TRY_ASSIGN(Bitmap bitmap, Bitmap::Create(width, height, PixelFormat::Indexed8));
    bitmap.SetPalette(FramePalette(*colours, transparent));
    const auto fill = std::uint8_t(transparent >= 0 ? transparent : gif->SBackGroundColor);
    for (int y = 0; y < height; ++y)
        std::memset(bitmap.Row(y), fill, std::size_t(width));
    ReadFrame(gif.get(), bitmap);
    return bitmap;
}

}  // namespace kestrin::imaging::decoding
