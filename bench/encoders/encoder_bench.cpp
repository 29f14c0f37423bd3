// Saving page-sized and photo-sized images with each encoder. The files go
// into a private folder under $TMPDIR that is removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/imaging/encoders.h"

namespace kestrin::imaging {
namespace {

// Measures how long it takes to write synthetic images to disk through each encoder. The first
// save creates a private folder, which is kept until the program exits and then deleted with its
// contents. Most benchmarks build one static image and pass it with a MIME type, file name and
// encoder parameters to a shared routine, which finds the encoder and saves in a loop. The
// multi-page case drives the frame writer itself: begin with a page, append the rest, then finish.
struct Folder {
    Folder()
    {
        const char* base = std::getenv("TMPDIR");
        // An unset and an empty TMPDIR both fall back to /tmp. The name must end in the six X's,
        // which mkdtemp replaces in place, so path afterwards holds the real folder name.
        path = std::string(base && *base ? base : "/tmp") + "/kestrin-encoder-bench-XXXXXX";
        if (!::mkdtemp(path.data()))
            std::abort();
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string path;
};

Folder& Scratch()
{
    static Folder folder;
    return folder;
}

Guid Encoder(std::string_view mimeType)
{
    Guid id;
    FindEncoder(mimeType, &id);
    return id;
}

// A photo-like image: smooth gradients with some texture.
Bitmap Photo(int width, int height)
{
    Bitmap bitmap = std::move(Bitmap::Create(width, height, PixelFormat::Rgb24).value());
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.Row(y);
        for (int x = 0; x < width; ++x) {
            // Stays within a byte without clamping: at width 6000 the last column gives 5999 * 255
            // / 6000 = 254.
            row[3 * x] = static_cast<std::uint8_t>(x * 255 / width);
            row[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / height);
            // The XOR of the coordinates, cut to 0 to 63, supplies the fine texture that the two
            // gradients lack.
            row[3 * x + 2] = static_cast<std::uint8_t>((x ^ y) & 0x3F);
        }
    }
    return bitmap;
}

// A text-page-like bilevel image: mostly white with dark strokes.
Bitmap Page(int width, int height)
{
    Bitmap bitmap = std::move(Bitmap::Create(width, height, PixelFormat::Indexed1).value());
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.Row(y);
        for (std::size_t i = 0; i < bitmap.Stride(); ++i)
            row[i] = (y % 40 < 12 && i % 9 < 6) ? static_cast<std::uint8_t>(0x5A ^ (y * 3)) : 0xFF;
    }
    return bitmap;
}

// The encoder lookup and the path are prepared outside the loop. Each iteration writes to the same
// file name, so the folder does not grow with the iteration count.
void Save(benchmark::State& state, const Bitmap& bitmap, std::string_view mimeType, const char* name,
          std::vector<EncoderParameter> parameters)
{
    const Guid encoder = Encoder(mimeType);
    const std::string path = Scratch().path + "/" + name;
    for (auto _ : state) {
        if (SaveToFile(bitmap, path, encoder, parameters) != Status::Ok)
            state.SkipWithError("save failed");
    }
    // Counts the bitmap's bytes in memory, row padding included, not the size of the encoded file.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bitmap.Stride() * bitmap.Height()));
}

void TiffLzwColourPage(benchmark::State& state)
{
    // Static because the library may call the function several times while it settles on an
    // iteration count; the image is then built only once.
    static const Bitmap bitmap = Photo(2480, 3508);
    Save(state, bitmap, "image/tiff", "lzw.tif", {{kEncoderCompression, 2}});
}

void TiffCcitt4Page(benchmark::State& state)
{
    static const Bitmap bitmap = Page(2480, 3508);
    Save(state, bitmap, "image/tiff", "g4.tif", {{kEncoderCompression, 4}});
}

void PngPhoto(benchmark::State& state)
{
    static const Bitmap bitmap = Photo(6000, 4000);
    Save(state, bitmap, "image/png", "photo.png", {});
}

void JpegPhoto(benchmark::State& state)
{
    static const Bitmap bitmap = Photo(6000, 4000);
    Save(state, bitmap, "image/jpeg", "photo.jpg", {{kEncoderQuality, 100}});
}

void GifQuantisedPhoto(benchmark::State& state)
{
    static const Bitmap bitmap = Photo(1000, 750);
    Save(state, bitmap, "image/gif", "photo.gif", {});
}

void BmpPhoto(benchmark::State& state)
{
    static const Bitmap bitmap = Photo(6000, 4000);
    Save(state, bitmap, "image/bmp", "photo.bmp", {});
}

void HundredPageFaxTiff(benchmark::State& state)
{
    static const Bitmap page = Page(2480, 3508);
    const Guid tiff = Encoder("image/tiff");
    const std::string path = Scratch().path + "/pages.tif";
    // The three lists go with the three stages: opening the file with its first page, appending a
    // page, and finishing. The last carries a save flag only, as it comes with no page.
    const std::vector<EncoderParameter> first {{kEncoderCompression, 4}, {kEncoderSaveFlag, 18}};
    const std::vector<EncoderParameter> next {{kEncoderCompression, 4}, {kEncoderSaveFlag, 23}};
    const std::vector<EncoderParameter> flush {{kEncoderSaveFlag, 20}};
    for (auto _ : state) {
        auto writer = BeginMultiFrame(page, path, tiff, first);
        // Starts at 1 because BeginMultiFrame already took the first page, so 99 appends make 100.
        // Testing the writer first keeps a failed opening from being dereferenced.
        for (int i = 1; writer.ok() && i < 100; ++i)
            (void)(*writer)->Append(page, next);
        if (!writer.ok() || (*writer)->Finish(flush) != Status::Ok)
            state.SkipWithError("multi-frame save failed");
    }
}

BENCHMARK(TiffLzwColourPage)->Unit(benchmark::kMillisecond);
BENCHMARK(TiffCcitt4Page)->Unit(benchmark::kMillisecond);
BENCHMARK(PngPhoto)->Unit(benchmark::kMillisecond);
BENCHMARK(JpegPhoto)->Unit(benchmark::kMillisecond);
BENCHMARK(GifQuantisedPhoto)->Unit(benchmark::kMillisecond);
BENCHMARK(BmpPhoto)->Unit(benchmark::kMillisecond);
// One iteration already encodes a hundred pages, so the count is fixed.
BENCHMARK(HundredPageFaxTiff)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace kestrin::imaging

BENCHMARK_MAIN();
