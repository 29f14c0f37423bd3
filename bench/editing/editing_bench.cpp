// The colour adjustments, quarter turn, flip and half-size resize on a
// 6000 x 4000 24-bit image, beside ImageMagick's `convert` and libvips's
// `vips` doing the matching operation on the same pixels in the same run.
//
// The tools run as child processes on inputs in their own fastest formats
// (ImageMagick's memory-mapped pixel cache, vips's native file) and write
// nothing (convert) or their native file (vips); the "startup" rows show
// what loading costs each tool without an operation. They use their default
// thread counts; run with MAGICK_THREAD_LIMIT=1 VIPS_CONCURRENCY=1 for a
// one-thread comparison (the control splits the rows of large images over
// the processors it may use; run it under taskset to bound them).
// A tool that is not installed is skipped.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "editing/black_white.h"
#include "editing/color_matrices.h"
#include "editing/resample.h"
#include "platform/files/temp_directory.h"
#include "platform/imaging/bitmap.h"
#include "platform/imaging/color_matrix.h"

// Times image operations in this process against the same operations done by two command-line
// tools, all starting from one shared random image. Before main runs, the kRegistered initializer
// walks the table of adjustments and registers a row per tool for each, then adds the rows for
// turning, flipping, scaling and start-up. In-process rows call the library on that image or on a
// clone of it. Tool rows go through a one-time preparation that exports the same pixels to files,
// then build an argument list, spawn the tool and report the wall time from spawn to exit.
extern char** environ;

namespace kestrin {
namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Built on the first call and then shared by reference. Benchmarks that change pixels in place
// work on a clone, because the other benchmarks and the exported PPM read this image.
imaging::Bitmap& Source()
{
    static imaging::Bitmap image = [] {
        auto created = imaging::Bitmap::Create(kWidth, kHeight, imaging::PixelFormat::Rgb24);
        imaging::Bitmap bitmap = std::move(*created);
        // The fixed seed makes the pixels identical on every run, since the standard fixes the
        // output sequence of mt19937.
        std::mt19937 random(5);
        for (std::uint8_t& byte : bitmap.Pixels())
            byte = std::uint8_t(random());
        return bitmap;
    }();
    return image;
}

// One row of the comparison table. The name is the part after "Kestrin/", "ImageMagick/" or
// "Vips/" in the benchmark's name, and an empty vips list means that no Vips row is registered.
struct Adjustment {
    const char* name;
    // A plain function pointer, so the lambdas in the table must capture nothing. It is called
    // when the benchmark runs, not when the table is built.
    imaging::ColorAdjustment (*make)();
    // ImageMagick's and vips's matching operation.
    std::vector<std::string> convert;
    // The first entry is the operation and goes before the file names; the rest follow them. An
    // entry that starts with '@' names a matrix file, so "@grey" becomes grey.mat in the temporary
    // directory.
    std::vector<std::string> vips;
};

imaging::ColorAdjustment WithMatrix(const imaging::ColorMatrix& matrix)
{
    imaging::ColorAdjustment adjustment;
    adjustment.SetMatrix(matrix);
    return adjustment;
}

// The list must live as long as the benchmarks and must not be changed after it is built, because
// registration hands BM_Adjust pointers to its elements.
const std::vector<Adjustment>& Adjustments()
{
    // The tools take offsets in different units: convert as a fraction of full range in the sixth
    // column of a 6 x 6 matrix, vips in byte values. An offset of 40 is therefore 40 / 255 = 0.157
    // for convert and 40 for vips. Contrast 1.5 around the middle needs 0.5 * (1 - 1.5) = -0.25,
    // which is about -64 in bytes; the "--" before it stops vips from reading "-64" as an option.
    static const std::vector<Adjustment> list = {
        {"Invert", [] { return WithMatrix(editing::InvertMatrix()); }, {"-negate"}, {"invert"}},
        {"SetRed", [] { return WithMatrix(editing::ChannelOffsetMatrix(editing::Channel::Red, 40)); },
         {"-color-matrix", "1 0 0 0 0 0.157 0 1 0 0 0 0 0 0 1 0 0 0 0 0 0 1 0 0 0 0 0 0 1 0 0 0 0 0 0 1"},
         {"linear", "1 1 1", "40 0 0"}},
        {"SetGreen", [] { return WithMatrix(editing::ChannelOffsetMatrix(editing::Channel::Green, -40)); },
         {"-color-matrix", "1 0 0 0 0 0 0 1 0 0 0 -0.157 0 0 1 0 0 0 0 0 0 1 0 0 0 0 0 0 1 0 0 0 0 0 0 1"},
         {"linear", "1 1 1", "0 -40 0"}},
        {"SetBlue", [] { return WithMatrix(editing::ChannelOffsetMatrix(editing::Channel::Blue, 40)); },
         {"-color-matrix", "1 0 0 0 0 0 0 1 0 0 0 0 0 0 1 0 0 0.157 0 0 0 1 0 0 0 0 0 0 1 0 0 0 0 0 0 1"},
         {"linear", "1 1 1", "0 0 40"}},
        {"SetContrast", [] { return WithMatrix(editing::ContrastMatrix(1.5)); },
         {"-color-matrix", "1.5 0 0 0 0 -0.25 0 1.5 0 0 0 -0.25 0 0 1.5 0 0 -0.25 0 0 0 1 0 0 0 0 0 0 1 0 0 0 0 0 0 1"},
         {"linear", "1.5", "--", "-64"}},
        {"SetLightness", [] { return WithMatrix(editing::LightnessMatrix(0.1)); },
         {"-color-matrix", "1 0 0 0 0 0.1 0 1 0 0 0 0.1 0 0 1 0 0 0.1 0 0 0 1 0 0 0 0 0 0 1 0 0 0 0 0 0 1"},
         {"linear", "1", "25.5"}},
        {"SetSaturation", [] { return WithMatrix(editing::SaturationMatrix(0.5)); },
         {"-color-matrix", "0.6543 0.3047 0.041 0.1543 0.8047 0.041 0.1543 0.3047 0.541"},
         {"recomb", "@saturation"}},
        {"ImgToGrayScaled", [] { return WithMatrix(editing::GrayScaleMatrix()); },
         {"-color-matrix", "0.299 0.587 0.114 0.299 0.587 0.114 0.299 0.587 0.114"},
         {"recomb", "@grey"}},
        {"SetGamma", [] {
             // The -gamma argument of convert is the reciprocal of the exponent, so 0.5 there
             // raises values to the power 2.
             imaging::ColorAdjustment adjustment;
             adjustment.SetGamma(2.0f);
             return adjustment;
         },
         {"-gamma", "0.5"}, {"gamma", "--exponent", "2"}},
        {"SetThreshold", [] {
             // Half of full range is 127.5 in bytes, so 127 falls below and 128 above. Naming the
             // RGB channels makes convert compare each channel on its own instead of one grey
             // value per pixel.
             imaging::ColorAdjustment adjustment;
             adjustment.SetThreshold(0.5f);
             return adjustment;
         },
         {"-channel", "RGB", "-threshold", "50%"}, {"relational_const", "more", "127.5"}},
        {"Recolor", [] {
             // Three random bytes equal one given colour once in about 16.8 million pixels, so the
             // 24 million pixels are expected to hold one or two matches. The convert row
             // therefore measures the search far more than the replacing.
             imaging::ColorAdjustment adjustment;
             adjustment.SetColorMap(imaging::MakeArgb(255, 10, 20, 30), imaging::MakeArgb(255, 200, 100, 50));
             return adjustment;
         },
         // vips has no single colour-replacing operation.
         {"-fill", "rgb(200,100,50)", "-opaque", "rgb(10,20,30)"}, {}},
    };
    return list;
}

// The bitmap is both arguments of DrawAdjusted, so each iteration starts from the pixels the
// previous one left. The size and the amount of data stay the same throughout.
void BM_Adjust(benchmark::State& state, const Adjustment* adjustment)
{
    auto cloned = Source().Clone();
    imaging::Bitmap image = std::move(*cloned);
    // Made once before the loop, so building the adjustment is not part of the measured time.
    const imaging::ColorAdjustment compiled = adjustment->make();
    for (auto _ : state) {
        benchmark::DoNotOptimize(imaging::DrawAdjusted(image, image, compiled));
        // Makes the compiler treat the written pixels as observed, so it cannot drop or delay the
        // stores.
        benchmark::ClobberMemory();
    }
    // Items are pixels, 24,000,000 per iteration, so the reported rate is pixels per second. The
    // 64-bit iteration count comes first so that the product is formed in 64 bits; 100 iterations
    // already give 2.4 billion, too much for an int.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_ImgToBlackWhite(benchmark::State& state)
{
    for (auto _ : state) {
        // The result is created and destroyed inside the loop, so both are part of the measured
        // time.
        auto converted = editing::ToBlackWhite(Source());
        benchmark::DoNotOptimize(converted);
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Each iteration turns the same bitmap again, so the input alternates between 6000 x 4000 and 4000
// x 6000. The pixel count, and with it the item rate, is unaffected.
void BM_Rotate90(benchmark::State& state)
{
    auto cloned = Source().Clone();
    imaging::Bitmap image = std::move(*cloned);
    for (auto _ : state)
        benchmark::DoNotOptimize(image.ApplyRotateFlip(imaging::RotateFlip::Rotate90FlipNone));
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_Flip(benchmark::State& state)
{
    auto cloned = Source().Clone();
    imaging::Bitmap image = std::move(*cloned);
    // Argument 1 mirrors top to bottom and 0 mirrors left to right; the registrations of the two
    // Kestrin flip rows rely on this.
    const auto operation = state.range(0) ? imaging::RotateFlip::RotateNoneFlipY : imaging::RotateFlip::RotateNoneFlipX;
    for (auto _ : state)
        benchmark::DoNotOptimize(image.ApplyRotateFlip(operation));
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_ResizeHalf(benchmark::State& state)
{
    for (auto _ : state) {
        auto scaled = editing::Resample(Source(), kWidth / 2, kHeight / 2);
        benchmark::DoNotOptimize(scaled);
    }
    // Counts the source pixels, 24 million, not the 6 million of the 3000 x 2000 result.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// The external tools and their inputs.
struct Tools {
    // Holds the exported inputs, the matrix files and the vips output. It has to exist for as long
    // as tool rows can run, which the static object in ExternalTools ensures.
    PrivateTempDirectory directory;
    std::string mpc;      // ImageMagick pixel cache
    std::string native;   // vips file
    std::string output;   // vips output
    // Each flag is set only if that tool converted the PPM with exit status 0, so a failed
    // conversion skips the tool's rows just as a missing program does.
    bool convert = false;
    bool vips = false;
};

// Runs a program found through PATH, waits for it and returns its exit status. A failed spawn, a
// failed wait and an end by signal all give -1, so callers need only compare with 0.
int Run(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    // The pointers refer to the caller's strings, which outlive the call. The cast is needed
    // because the argv parameter is not const, and the null pointer added below marks the end of
    // the list.
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened in the child only, so the tools' messages do not mix with the benchmark's report.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    // The exit code may be read only if the process exited normally, hence the test first.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Prepares the tools' inputs once, on the first tool row that runs. Both callers fetch it before
// they enter RunTimed, so writing the 72 MB of pixels and converting them is never timed.
Tools& ExternalTools()
{
    static Tools t;
    static const bool prepared = [] {
        const std::string ppm = t.directory.Path() + "/in.ppm";
        {
            // The enclosing block closes the stream before the tools start, so that they find a
            // complete file.
            std::ofstream out(ppm, std::ios::binary);
            out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
            // The bitmap's rows are B, G, R; the tools see the same colours.
            std::vector<char> row(std::size_t(kWidth) * 3);
            for (int y = 0; y < kHeight; ++y) {
                // Goes through Row for each line because PPM rows are packed at exactly 18,000
                // bytes, whatever the distance between the bitmap's rows.
                const std::uint8_t* in = Source().Row(y);
                for (int x = 0; x < kWidth; ++x) {
                    row[std::size_t(x) * 3] = char(in[x * 3 + 2]);
                    row[std::size_t(x) * 3 + 1] = char(in[x * 3 + 1]);
                    row[std::size_t(x) * 3 + 2] = char(in[x * 3]);
                }
                out.write(row.data(), std::streamsize(row.size()));
            }
        }
        t.mpc = t.directory.Path() + "/in.mpc";
        t.native = t.directory.Path() + "/in.v";
        t.output = t.directory.Path() + "/out.v";
        // The output's extension selects the format. The exit status doubles as the check that the
        // tool is installed.
        t.convert = Run({"convert", ppm, t.mpc}) == 0;
        t.vips = Run({"vips", "copy", ppm, t.native}) == 0;
        // A vips text matrix starts with its width and height. The coefficients equal those given
        // to convert inline, and the temporary stream closes at the end of the statement, so the
        // file is complete before it is used.
        std::ofstream(t.directory.Path() + "/saturation.mat")
            << "3 3\n0.6543 0.3047 0.041\n0.1543 0.8047 0.041\n0.1543 0.3047 0.541\n";
        std::ofstream(t.directory.Path() + "/grey.mat") << "3 3\n0.299 0.587 0.114\n0.299 0.587 0.114\n0.299 0.587 0.114\n";
        return true;
    }();
    (void)prepared;
    return t;
}

// Runs the command once per iteration and reports its wall time, process start included. Its rows
// must be registered with UseManualTime, or the times set here are not the ones reported.
void RunTimed(benchmark::State& state, const std::vector<std::string>& command, bool available)
{
    if (!available) {
        state.SkipWithError("tool not installed");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (Run(command) != 0) {
            state.SkipWithError("the tool failed");
            return;
        }
        // Measured by hand on the steady clock because the work happens in a child, whose
        // processor time is not charged to this thread.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_Convert(benchmark::State& state, std::vector<std::string> operation)
{
    Tools& tools = ExternalTools();
    std::vector<std::string> command = {"convert", tools.mpc};
    command.insert(command.end(), operation.begin(), operation.end());
    // The "null:" output throws the result away, so no encoding or disk write is timed.
    command.push_back("null:");
    RunTimed(state, command, tools.convert);
}

void BM_Vips(benchmark::State& state, std::vector<std::string> operation)
{
    Tools& tools = ExternalTools();
    // vips needs an operation name, so the startup row uses a plain copy, which also includes
    // writing the native file.
    if (operation.empty()) {
        RunTimed(state, {"vips", "copy", tools.native, tools.output}, tools.vips);
        return;
    }
    std::vector<std::string> command = {"vips", operation[0], tools.native, tools.output};
    // Starts at 1 because the operation's name is already placed. {"recomb", "@grey"} becomes
    // "vips recomb in.v out.v" followed by the path of grey.mat.
    for (std::size_t i = 1; i < operation.size(); ++i)
        command.push_back(operation[i][0] == '@' ? tools.directory.Path() + "/" + operation[i].substr(1) + ".mat"
                                                  : operation[i]);
    RunTimed(state, command, tools.vips);
}

// The constant exists for its initializer, which registers everything before the main function
// from BENCHMARK_MAIN looks for benchmarks. The table is a function-local static, so it is ready
// whenever this runs.
const bool kRegistered = [] {
    for (const Adjustment& adjustment : Adjustments()) {
        const std::string name = adjustment.name;
        benchmark::RegisterBenchmark(("Kestrin/" + name).c_str(), BM_Adjust, &adjustment)->Unit(benchmark::kMillisecond);
        // Three fixed iterations stop the library from repeating slow process launches until its
        // minimum time is reached.
        benchmark::RegisterBenchmark(("ImageMagick/" + name).c_str(), BM_Convert, adjustment.convert)
            ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
        if (!adjustment.vips.empty())
            benchmark::RegisterBenchmark(("Vips/" + name).c_str(), BM_Vips, adjustment.vips)
                ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("Kestrin/ImgToBlackWhite", BM_ImgToBlackWhite)->Unit(benchmark::kMillisecond);
    // Without a -channel setting, convert thresholds one grey value per pixel, unlike in the
    // SetThreshold row.
    benchmark::RegisterBenchmark("ImageMagick/ImgToBlackWhite", BM_Convert,
                                 std::vector<std::string> {"-threshold", "50%"})
        ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Kestrin/Rotate90", BM_Rotate90)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ImageMagick/Rotate90", BM_Convert, std::vector<std::string> {"-rotate", "90"})
        ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Vips/Rotate90", BM_Vips, std::vector<std::string> {"rot", "d90"})
        ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    // The argument becomes part of the name, so a filter has to match "Kestrin/FlipVertically/1".
    benchmark::RegisterBenchmark("Kestrin/FlipVertically", BM_Flip)->Arg(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Kestrin/FlipHorizontally", BM_Flip)->Arg(0)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ImageMagick/FlipVertically", BM_Convert, std::vector<std::string> {"-flip"})
        ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    // In convert, -flip mirrors top to bottom and -flop mirrors left to right.
    benchmark::RegisterBenchmark("ImageMagick/FlipHorizontally", BM_Convert, std::vector<std::string> {"-flop"})
        ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Vips/FlipVertically", BM_Vips, std::vector<std::string> {"flip", "vertical"})
        ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Vips/FlipHorizontally", BM_Vips, std::vector<std::string> {"flip", "horizontal"})
        ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Kestrin/ResizeHalf", BM_ResizeHalf)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ImageMagick/ResizeHalf", BM_Convert, std::vector<std::string> {"-resize", "50%"})
        ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Vips/ResizeHalf", BM_Vips, std::vector<std::string> {"resize", "0.5"})
        ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    // An empty operation makes these rows measure launching, loading and output alone, as a
    // baseline to hold the other tool rows against.
    benchmark::RegisterBenchmark("ImageMagick/startup", BM_Convert, std::vector<std::string> {})
        ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Vips/startup", BM_Vips, std::vector<std::string> {})
        ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
}  // namespace kestrin

BENCHMARK_MAIN();
