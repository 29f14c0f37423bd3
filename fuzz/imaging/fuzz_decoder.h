// One libFuzzer body shared by the per-codec targets: the input is decoded as
// the format named at build time (KESTRIN_FUZZ_FORMAT), whatever its
// signature, then its pages are selected and their pixels read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/imaging/codec_list.h"
#include "platform/imaging/decoders.h"

namespace kestrin::imaging::fuzzing {

// The decoders sniff first; the fuzzer's bytes keep the format's signature
// in front so that the codec itself is reached.
inline std::vector<std::uint8_t> WithSignature(ImageFormat format, const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> bytes;
    // The signature column of the format's row (a literal whose NUL ends it).
#define KESTRIN_FUZZ_SIGNATURE(id, name, extensions, encoder, encoderId, mime, files, signature) \
    case ImageFormat::id:                                                                       \
    {                                                                                           \
        static constexpr char kSignature[] = signature;                                         \
        bytes.assign(kSignature, kSignature + sizeof kSignature - 1);                           \
        break;                                                                                  \
    }
    switch (format) { KESTRIN_CODECS(KESTRIN_FUZZ_SIGNATURE) }
#undef KESTRIN_FUZZ_SIGNATURE
    // Inputs that already start with the signature are taken as they are.
    if (size >= bytes.size() && std::equal(bytes.begin(), bytes.end(), data))
        bytes.clear();
    bytes.insert(bytes.end(), data, data + size);
    return bytes;
}

// Stands in for the office: reads every byte it is handed (the file, or the
// copy framed on its drawing) and draws one pixel. With it installed, a
// metafile the in-process decoder does not draw goes through the record
// scan, the pixel size and the framing, as it does in a hosted control.
inline Result<Bitmap> ReadingRenderer(std::span<const std::uint8_t> bytes, ImageFormat, int width, int height)
{
    if (width <= 0 || height <= 0)
        return Status::InvalidParameter;
    std::uint8_t sum = 0;
    for (std::uint8_t byte : bytes)
        sum = std::uint8_t(sum + byte);
    Result<Bitmap> pixel = Bitmap::Create(1, 1, PixelFormat::Rgb24);
    if (pixel)
        pixel->Row(0)[0] = sum;
    return pixel;
}

inline void Exercise(ImageFormat format, const std::uint8_t* data, std::size_t size)
{
    if (format == ImageFormat::Wmf || format == ImageFormat::Emf)
        SetMetafileRenderer(&ReadingRenderer);
    const std::vector<std::uint8_t> bytes = WithSignature(format, data, size);
    Result<Bitmap> decoded = DecodeMemory(bytes);
    if (!decoded)
        return;
    // A bounded number of pages. Each is read whole when small; a large one
    // (a tiny file may declare a big canvas) only at its first and last rows,
    // so an input costs milliseconds, not seconds.
    const int pages = std::min(decoded->FrameCount(), 8);
    for (int page = 0; page < pages; ++page) {
        if (decoded->SelectActiveFrame(page) != Status::Ok)
            continue;
        const int width = decoded->Width(), height = decoded->Height();
        const bool small = static_cast<long long>(width) * height <= (1 << 20);
        volatile std::uint8_t sink = 0;
        for (int y : {0, height - 1}) {
            for (std::uint8_t byte : decoded->ReadRgb24({0, small ? 0 : y, width, small ? height : 1}))
                sink = sink ^ byte;
            if (small)
                break;
        }
    }
}

}  // namespace kestrin::imaging::fuzzing
