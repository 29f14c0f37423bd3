// The image-file members against ImageMagick's `convert` (one process per
// run, its start-up included; BM_ConvertStartup measures that alone):
// - SaveAsTiff of a 2480 x 3508 colour page with LZW and with CCITT4 (which
//   reduces the page to 1 bit first),
// - SaveAsPng and SaveAsJpeg of a 6000 x 4000 photo-like image,
// - a 100-page LZW TIFF written from BMP page files (WritePageList),
// - CreateTiffThumbnail of that file at 100 x 80,
// - the edit pipeline of the photo with undo recorded (crop, invert, gamma,
//   saturation; for one row also grey scale) and then each save.
// Both sides start from the same BMP files, so decoding them costs little;
// the control's runs include LoadImage of the BMP, as convert reads it too.
// Inputs are made in a private temporary folder when the program starts.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <random>
#include <string>
#include <vector>

#include "control/kestrin_ctrl.h"
#include "control/control_parts.h"
#include "platform/files/temp_directory.h"
#include "platform/headless/headless_services.h"
#include "platform/headless/headless_window.h"
#include "platform/imaging/encoders.h"

// Compares loading, editing and saving through the control with one convert process per run. The
// program's main function first builds a shared set of BMP inputs and stops if one could not be
// written; only then do the benchmarks run. The control's benchmarks each host a control in a
// headless window, while the others pass an argument list to a helper that spawns convert and
// waits. The thumbnail benchmarks read the multi-page file that the page-list benchmark writes, so
// that one has to run earlier in the same process.
extern char** environ;

namespace {

using namespace kestrin;

// True only if the program started, ended normally and returned 0. The child inherits this
// program's output streams, so its error messages appear among the results.
bool Run(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    // Borrows the strings' storage, which the caller keeps alive until the child has been waited
    // for.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // The order matters: status has a meaning only once waitpid has returned this child, and the
    // exit code only after a normal exit.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Smooth colour with a little noise: compresses as photos and scans do.
imaging::Bitmap PhotoLike(int width, int height, std::uint32_t seed)
{
    auto bitmap = imaging::Bitmap::Create(width, height, imaging::PixelFormat::Rgb24);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap->Row(y);
        for (int x = 0; x < width; ++x) {
            // One value from 0 to 23 is added to all three channels, so the noise changes
            // brightness rather than colour.
            const int noise = static_cast<int>(random() % 24);
            // The mask wraps instead of clamping: near the right edge 254 + 23 = 277 becomes 21.
            // The third channel peaks at about 126 + 64 + 23 = 213 and does not wrap.
            row[x * 3] = static_cast<std::uint8_t>((x * 255 / width + noise) & 0xFF);
            row[x * 3 + 1] = static_cast<std::uint8_t>((y * 255 / height + noise) & 0xFF);
            row[x * 3 + 2] = static_cast<std::uint8_t>(((x + y) * 127 / (width + height) + 64 + noise) & 0xFF);
        }
    }
    return std::move(*bitmap);
}

// A page of text-like dark strokes on white with a coloured band.
imaging::Bitmap ScannedPage(int width, int height)
{
    auto bitmap = imaging::Bitmap::Create(width, height, imaging::PixelFormat::Rgb24);
    std::mt19937 random(11);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap->Row(y);
        for (int x = 0; x < width * 3; ++x)
            row[x] = 250;
    }
    // The margins and the loop bounds keep strokes inside the bitmap without a check per pixel.
    // The lowest stroke row is line + 29 + 9 = line + 38, below the line + 40 tested here.
    for (int line = 200; line + 40 < height - 200; line += 60) {
        for (int cell = 200; cell + 24 < width - 200; cell += 26) {
            // Leaves about one cell in six blank, like the gaps between words.
            if (random() % 6 == 0)
                continue;
            for (int stroke = 0; stroke < 3; ++stroke) {
                const int x0 = cell + static_cast<int>(random() % 18);
                const int y0 = line + static_cast<int>(random() % 30);
                for (int i = 0; i < 10; ++i) {
                    // The middle stroke moves one pixel to the right per row and so slants; the
                    // other two are vertical.
                    std::uint8_t* pixel = bitmap->Row(y0 + i) + (x0 + (stroke == 1 ? i : 0)) * 3;
                    pixel[0] = pixel[1] = pixel[2] = 20;
                }
            }
        }
    }
    // The band covers rows 100 to 159 and so ends before the first text line at row 200. The page
    // must be at least 160 rows high.
    for (int y = 100; y < 160; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = bitmap->Row(y) + x * 3;
            pixel[0] = 200, pixel[1] = 80, pixel[2] = 30;
        }
    }
    return std::move(*bitmap);
}

struct Inputs {
    // Declared first so that the folder exists before the constructor body writes into it.
    PrivateTempDirectory folder;
    std::string page;   // 2480 x 3508 BMP
    std::string photo;  // 6000 x 4000 BMP
    std::vector<std::string> slides;  // 100 BMP page files, 1024 x 768
    std::string multipage;  // written by the first WritePageList run
    std::string tiny;
    bool ready = false;

    Inputs()
    {
        Guid bmp {};
        imaging::FindEncoder("image/bmp", &bmp);
        // Returns the path on success and an empty string on failure, which is what the ready test
        // below looks for.
        const auto save = [&](const imaging::Bitmap& image, const std::string& name) {
            const std::string path = folder.Path() + "/" + name;
            return imaging::SaveToFile(image, path, bmp, {}) == imaging::Status::Ok ? path : std::string();
        };
        page = save(ScannedPage(2480, 3508), "page.bmp");
        photo = save(PhotoLike(6000, 4000, 5), "photo.bmp");
        // The index serves as the seed, so the slides share their gradients but differ in noise.
        for (int i = 0; i < 100; ++i)
            slides.push_back(save(PhotoLike(1024, 768, static_cast<std::uint32_t>(i)), "slide" + std::to_string(i) + ".bmp"));
        tiny = save(PhotoLike(1, 1, 1), "tiny.bmp");
        // Only the name is set here; no file exists under it until WritePageList has run.
        multipage = folder.Path() + "/deck.tif";
        ready = !page.empty() && !photo.empty() && !tiny.empty();
        for (const std::string& slide : slides)
            ready = ready && !slide.empty();
    }
    std::string Out(const std::string& name) const { return folder.Path() + "/" + name; }
};

// Main makes the first call, so the files are written before the first benchmark starts.
Inputs& TheInputs()
{
    static Inputs inputs;
    return inputs;
}

// A control in a headless window. The services come first because the control is created from
// them. The destructor body runs before the members are destroyed, so the window is taken down
// while the control still exists.
struct Hosted {
    HeadlessServices services {false};
    HeadlessWindow window {{640, 480}};
    ComPtr<CKestrinCtrl> control {CKestrinCtrl::Create(services)};
    Hosted() { window.Create(*control); }
    ~Hosted() { window.Destroy(); }
};

void SaveAsTiffPage(benchmark::State& state, std::int32_t compression)
{
    Inputs& inputs = TheInputs();
    Hosted hosted;
    hosted.control->SetXTiffCompression(compression);
    for (auto _ : state) {
        // Reloads for each save, so every iteration includes reading the BMP, as each convert run
        // does.
        hosted.control->LoadImage(inputs.page);
        if (!hosted.control->SaveAsTiff(inputs.Out("page-out")))
            state.SkipWithError("SaveAsTiff failed");
    }
}

void BM_SaveAsTiffLzw(benchmark::State& state) { SaveAsTiffPage(state, 0); }
void BM_SaveAsTiffCcitt4(benchmark::State& state) { SaveAsTiffPage(state, 2); }

void BM_ConvertTiffLzw(benchmark::State& state)
{
    Inputs& inputs = TheInputs();
    for (auto _ : state) {
        if (!Run({"convert", inputs.page, "-compress", "LZW", inputs.Out("im-page-lzw.tif")}))
            state.SkipWithError("convert failed");
    }
}

void BM_ConvertTiffCcitt4(benchmark::State& state)
{
    Inputs& inputs = TheInputs();
    for (auto _ : state) {
        // Group 4 encodes bilevel images only, so the colour page is reduced to black and white
        // first.
        if (!Run({"convert", inputs.page, "-threshold", "50%", "-type", "bilevel", "-compress", "Group4",
                  inputs.Out("im-page-g4.tif")}))
            state.SkipWithError("convert failed");
    }
}

void BM_SaveAsPng(benchmark::State& state)
{
    Inputs& inputs = TheInputs();
    Hosted hosted;
    for (auto _ : state) {
        hosted.control->LoadImage(inputs.photo);
        if (!hosted.control->SaveAsPng(inputs.Out("photo-out")))
            state.SkipWithError("SaveAsPng failed");
    }
}

void BM_ConvertPng(benchmark::State& state)
{
    Inputs& inputs = TheInputs();
    for (auto _ : state) {
        if (!Run({"convert", inputs.photo, inputs.Out("im-photo.png")}))
            state.SkipWithError("convert failed");
    }
}

void BM_SaveAsJpeg(benchmark::State& state)
{
    Inputs& inputs = TheInputs();
    Hosted hosted;
    for (auto _ : state) {
        hosted.control->LoadImage(inputs.photo);
        if (!hosted.control->SaveAsJpeg(inputs.Out("photo-out")))
            state.SkipWithError("SaveAsJpeg failed");
    }
}

void BM_ConvertJpeg(benchmark::State& state)
{
    Inputs& inputs = TheInputs();
    for (auto _ : state) {
        if (!Run({"convert", inputs.photo, "-quality", "100", inputs.Out("im-photo.jpg")}))
            state.SkipWithError("convert failed");
    }
}

void BM_WritePageList100(benchmark::State& state)
{
    Inputs& inputs = TheInputs();
    Hosted hosted;
    // Filled before the loop, so appending the hundred names is not timed.
    for (const std::string& slide : inputs.slides)
        hosted.control->Internals().files.Pages().Append(slide);
    for (auto _ : state) {
        // Writes to the shared multipage path rather than to a name of its own, because both
        // thumbnail benchmarks take their input from there.
        if (!hosted.control->Internals().files.WritePageList(inputs.multipage, 0))
            state.SkipWithError("WritePageList failed");
    }
}

void BM_ConvertMultipage100(benchmark::State& state)
{
    Inputs& inputs = TheInputs();
    std::vector<std::string> arguments {"convert"};
    arguments.insert(arguments.end(), inputs.slides.begin(), inputs.slides.end());
    // One output name after a hundred inputs makes convert join them into a single multi-page
    // TIFF.
    arguments.insert(arguments.end(), {"-compress", "LZW", inputs.Out("im-deck.tif")});
    for (auto _ : state) {
        if (!Run(arguments))
            state.SkipWithError("convert failed");
    }
}

void BM_CreateTiffThumbnail100(benchmark::State& state)
{
    Inputs& inputs = TheInputs();
    Hosted hosted;
    for (auto _ : state) {
        if (!hosted.control->CreateTiffThumbnail(inputs.multipage, 100, 80))
            state.SkipWithError("CreateTiffThumbnail failed (run BM_WritePageList100 first)");
        // The page list grows by a split; keep every run alike.
        hosted.control->Internals().files.Pages().Clear();
    }
}

void BM_ConvertThumbnail100(benchmark::State& state)
{
    Inputs& inputs = TheInputs();
    for (auto _ : state) {
        // The "!" forces exactly 100 x 80; keeping the proportions of a 1024 x 768 page would give
        // 100 x 75. The %04d makes convert write one numbered file per page. No shell is involved,
        // so neither needs quoting.
        if (!Run({"convert", inputs.multipage, "-thumbnail", "100x80!", inputs.Out("im-thumb%04d.tif")}))
            state.SkipWithError("convert failed");
    }
}

// LoadImage, Crop, Invert, SetGamma, SetSaturation (each recorded for undo),
// optionally ImgToGrayScaled, then one save: 0 JPEG, 1 PNG, 2 grey then PNG,
// 3 TIFF uncompressed, 4 TIFF LZW.
void BM_EditPipeline(benchmark::State& state)
{
    Inputs& inputs = TheInputs();
    Hosted hosted;
    const auto save = state.range(0);
    // Save 3 selects the uncompressed setting; save 4 gets 0, the same value that BM_SaveAsTiffLzw
    // uses.
    hosted.control->SetXTiffCompression(save == 3 ? 4 : 0);
    for (auto _ : state) {
        CKestrinCtrl& control = *hosted.control;
        // Loading the photo again in each iteration keeps the edits from piling up on the previous
        // result.
        control.LoadImage(inputs.photo);
        control.Crop(10, 10, 5900, 3900);
        control.Invert();
        control.SetGamma(1.2);
        control.SetSaturation(1.1);
        if (save == 2)
            control.ImgToGrayScaled();
        bool saved = false;
        switch (save) {
        case 0: saved = control.SaveAsJpeg(inputs.Out("pipeline")); break;
        case 1:
        // Shares the PNG save with case 1, since the grey conversion has already been done above.
        // The default branch serves both TIFF cases, which differ only in the compression set
        // before the loop.
        case 2: saved = control.SaveAsPng(inputs.Out("pipeline")); break;
        default: saved = control.SaveAsTiff(inputs.Out("pipeline")); break;
        }
        if (!saved)
            state.SkipWithError("save failed");
    }
}

// A 1 x 1 image leaves almost nothing but process start-up, which can be set against the other
// convert rows.
void BM_ConvertStartup(benchmark::State& state)
{
    Inputs& inputs = TheInputs();
    for (auto _ : state) {
        if (!Run({"convert", inputs.tiny, inputs.Out("im-tiny.png")}))
            state.SkipWithError("convert failed");
    }
}

constexpr int kIterations = 3;

// Real time is reported because convert works in a child process, whose processor time would not
// show up in this one's.
BENCHMARK(BM_SaveAsTiffLzw)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime();
BENCHMARK(BM_ConvertTiffLzw)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime();
BENCHMARK(BM_SaveAsTiffCcitt4)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime();
BENCHMARK(BM_ConvertTiffCcitt4)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime();
BENCHMARK(BM_SaveAsPng)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime();
BENCHMARK(BM_ConvertPng)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime();
BENCHMARK(BM_SaveAsJpeg)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime();
BENCHMARK(BM_ConvertJpeg)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime();
// Must stay registered ahead of the two thumbnail benchmarks, which read its output. A filter that
// leaves it out leaves them without an input file.
BENCHMARK(BM_WritePageList100)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime();
BENCHMARK(BM_ConvertMultipage100)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime();
BENCHMARK(BM_CreateTiffThumbnail100)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime();
BENCHMARK(BM_ConvertThumbnail100)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime();
// The range includes both ends, giving five rows, one for each kind of save from 0 to 4.
BENCHMARK(BM_EditPipeline)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(kIterations)->UseRealTime();
BENCHMARK(BM_ConvertStartup)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

// Replaces BENCHMARK_MAIN so that the inputs are made before timing starts, and a failure to write
// them ends the program with status 1 instead of producing misleading rows.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!TheInputs().ready) {
        std::fprintf(stderr, "could not write the inputs\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
