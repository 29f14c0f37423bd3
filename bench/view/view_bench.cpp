// Painting speed of the image view: a full repaint of a 1920 x 1080 client
// showing a zoomed 6000 x 4000 image, and one scroll step (the message plus
// the repaint it causes). Each reports frames per second ("fps"); the drag
// and zoom frames also report the mean, 95th percentile and worst frame in
// ms. The budgets (16 ms a drag frame, 33 ms a zoom) are meant for two cores:
//
//   taskset -c 0,1 build/bench/view/view_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/control_parts.h"
#include "control/kestrin_ctrl.h"
#include "platform/headless/headless_services.h"
#include "platform/headless/headless_window.h"
#include "platform/imaging/graphics.h"

namespace kestrin {

// The view fields a load would set, without decoding a 72 MB file.
struct ViewTestAccess {
    static void Show(CKestrinCtrl& c, imaging::Bitmap image)
    {
        c.Internals().view.State().displayWidth = image.Width();
        c.Internals().view.State().displayHeight = image.Height();
        c.Internals().working.image = std::make_unique<imaging::Bitmap>(std::move(image));
        c.Internals().view.State().imageLeft = 0;
        c.Internals().view.State().imageTop = 0;
        c.Internals().view.State().relativeScale = 1.0;
        c.Internals().view.State().absoluteScale = 1.0;
        c.Internals().view.State().useAbsoluteScale = true;
        c.Internals().view.State().alignPending = true;
        c.Internals().view.State().eraseBackground = false;
        c.Internals().view.UpdateScrollBars();
    }
    static void UseDrawCache(CKestrinCtrl& c, bool use) { c.Internals().view.UseDrawCache(use); }
};

namespace {

constexpr int kImageWidth = 6000;
constexpr int kImageHeight = 4000;

// A photograph-like image: smooth gradients with fine detail, so no filter
// gets a uniform shortcut.
imaging::Bitmap MakeImage(imaging::PixelFormat format)
{
    auto created = imaging::Bitmap::Create(kImageWidth, kImageHeight, imaging::PixelFormat::Rgb24);
    imaging::Bitmap image = std::move(created).value();
    for (int y = 0; y < kImageHeight; ++y) {
        std::uint8_t* row = image.Row(y);
        for (int x = 0; x < kImageWidth; ++x) {
            row[3 * x + 0] = static_cast<std::uint8_t>(x * 255 / kImageWidth);
            row[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / kImageHeight);
            row[3 * x + 2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
        }
    }
    if (format == imaging::PixelFormat::Rgb24)
        return image;
    auto converted = image.CopyRect({0, 0, kImageWidth, kImageHeight}, format);
    return std::move(converted).value();
}

const imaging::Bitmap& SharedImage(imaging::PixelFormat format)
{
    static const imaging::Bitmap rgb24 = MakeImage(imaging::PixelFormat::Rgb24);
    static const imaging::Bitmap argb32 = MakeImage(imaging::PixelFormat::Argb32);
    return format == imaging::PixelFormat::Rgb24 ? rgb24 : argb32;
}

// A control in a window whose client is 1920 x 1080 once both bars show.
struct Viewer {
    explicit Viewer(imaging::PixelFormat format)
        : window({1920 + HeadlessWindow::kScrollBarSize, 1080 + HeadlessWindow::kScrollBarSize}),
          control(CKestrinCtrl::Create(services))
    {
        window.Create(*control);
        auto copy = SharedImage(format).Clone();
        ViewTestAccess::Show(*control, std::move(copy).value());
        window.Paint();
    }
    ~Viewer() { window.Destroy(); }

    void Repaint()
    {
        const RectI client {0, 0, control->ClientWidth(), control->ClientHeight()};
        window.Invalidate(client, true);
        window.Paint();
    }

    HeadlessServices services {false};
    HeadlessWindow window;
    ComPtr<CKestrinCtrl> control;
};

enum class View { Enlarged, Fitted, OneToOne, Reduced };

void Arrange(Viewer& viewer, View view)
{
    switch (view) {
    case View::Enlarged:
        viewer.control->SetXZoomValue(1.5);
        viewer.control->ZoomByOriginal();
        break;
    case View::Fitted: viewer.control->ZoomToFit(); break;
    case View::OneToOne: break;
    case View::Reduced:
        viewer.control->SetXZoomValue(0.45);
        viewer.control->ZoomByOriginal();
        break;
    }
    viewer.control->SetScrollBarPos(1000, 800);
    viewer.window.Paint();
}

void SetFps(benchmark::State& state)
{
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Processor time of the whole process so far, in ms.
double ProcessCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The mean, 95th percentile and worst of frames timed one by one.
void SetFrameCounters(benchmark::State& state, std::vector<double> frames)
{
    if (frames.empty())
        return;
    std::sort(frames.begin(), frames.end());
    double total = 0;
    for (const double frame : frames)
        total += frame;
    state.counters["mean_ms"] = total / static_cast<double>(frames.size());
    state.counters["p95_ms"] = frames[frames.size() * 95 / 100];
    state.counters["max_ms"] = frames.back();
}

void BM_FullRepaint(benchmark::State& state)
{
    const auto view = static_cast<View>(state.range(0));
    const auto format = state.range(1) == 24 ? imaging::PixelFormat::Rgb24 : imaging::PixelFormat::Argb32;
    Viewer viewer(format);
    Arrange(viewer, view);
    for (auto _ : state)
        viewer.Repaint();
    SetFps(state);
}
// Views: 0 enlarged 1.5x (9000 x 6000 drawn), 1 fitted (1620 x 1080), 2 at 1:1.
BENCHMARK(BM_FullRepaint)
    ->ArgNames({"view", "bits"})
    ->Args({0, 24})
    ->Args({1, 24})
    ->Args({2, 24})
    ->Args({0, 32})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ScrollStep(benchmark::State& state)
{
    const auto view = static_cast<View>(state.range(0));
    Viewer viewer(imaging::PixelFormat::Rgb24);
    Arrange(viewer, view);
    bool forward = true;
    for (auto _ : state) {
        // A drag step of 8 pixels, as a pointer moving at a moderate speed gives.
        viewer.control->SetScrollBarPos(viewer.control->GetHorzScrollBarPos() + (forward ? 8 : -8),
                                        viewer.control->GetVertScrollBarPos());
        viewer.window.Paint();
        forward = !forward;
    }
    SetFps(state);
}
BENCHMARK(BM_ScrollStep)->ArgNames({"view"})->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Repaints with nothing kept from the last one: every frame resamples the
// whole client (and, fitted, reads the whole image), as the first frame
// after a zoom does.
void BM_ColdRepaint(benchmark::State& state)
{
    const auto view = static_cast<View>(state.range(0));
    Viewer viewer(imaging::PixelFormat::Rgb24);
    ViewTestAccess::UseDrawCache(*viewer.control, false);
    Arrange(viewer, view);
    for (auto _ : state)
        viewer.Repaint();
    SetFps(state);
}
BENCHMARK(BM_ColdRepaint)->ArgNames({"view"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Frames of a drag, timed one by one: the pointer moves the image by a few
// pixels each way (the enlarged, 1:1 and reduced views scroll under it; the
// fitted image, which leaves the bars unused, is moved across within the
// client), and the frame is the move plus the repaint it causes.
void BM_DragFrames(benchmark::State& state)
{
    const auto view = static_cast<View>(state.range(0));
    const auto format = state.range(1) == 24 ? imaging::PixelFormat::Rgb24 : imaging::PixelFormat::Argb32;
    Viewer viewer(format);
    Arrange(viewer, view);
    const Point start {960, 540};
    viewer.window.LButtonDown(start);
    // Moves of a pointer at a moderate speed, back and forth, now and then across.
    const Point offsets[] = {{-8, 0}, {-16, 0}, {-24, -3}, {-16, -3}, {-8, -6}, {0, -6}, {0, -3}, {0, 0}};
    const std::int32_t fittedLeft = static_cast<std::int32_t>(viewer.control->GetImageXpos());
    const std::int32_t fittedTop = static_cast<std::int32_t>(viewer.control->GetImageYpos());
    std::vector<double> frames;
    std::size_t step = 0;
    for (auto _ : state) {
        const Point offset = offsets[step++ % std::size(offsets)];
        const auto begin = std::chrono::steady_clock::now();
        if (view == View::Fitted)
            viewer.control->MoveTo(fittedLeft - offset.x, fittedTop);
        else
            viewer.window.MouseMove({start.x + offset.x, start.y + offset.y}, kMouseLeft);
        const bool painted = viewer.window.Paint();
        frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        if (!painted)
            state.SkipWithError("the move painted nothing");
    }
    viewer.window.LButtonUp(start);
    SetFps(state);
    SetFrameCounters(state, frames);
}
// Views: 0 enlarged 1.5x, 1 fitted, 2 at 1:1, 3 reduced to 0.45 (2 x 2 blocks,
// which start at the corner of the part shown, so a scroll redraws it all).
BENCHMARK(BM_DragFrames)
    ->ArgNames({"view", "bits"})
    ->Args({0, 24})
    ->Args({1, 24})
    ->Args({2, 24})
    ->Args({3, 24})
    ->Args({0, 32})
    ->Args({1, 32})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The frame after a zoom, timed one by one: the zoom member and the first
// paint at the new size, which has nothing kept to start from. The steps are
// those of a viewer's keys: fit, 1:1, zoom in, zoom out, reduced, 1:1 again.
// Besides the figures over all frames, each step's own mean and 95th
// percentile ("fit_mean_ms", "in_p95_ms", ...).
void BM_ZoomFrames(benchmark::State& state)
{
    Viewer viewer(imaging::PixelFormat::Rgb24);
    CKestrinCtrl& control = *viewer.control;
    const auto byOriginal = [&control](double value) {
        control.SetXZoomValue(value);
        control.ZoomByOriginal();
    };
    struct Step {
        const char* name;
        std::function<void()> run;
        std::vector<double> frames;
    };
    Step steps[] = {
        {"fit", [&] { control.ZoomToFit(); }, {}},   {"one", [&] { byOriginal(1.0); }, {}},
        {"in", [&] { byOriginal(1.25); }, {}},       {"out", [&] { byOriginal(0.8); }, {}},
        {"reduced", [&] { byOriginal(0.45); }, {}},  {"one", [&] { byOriginal(1.0); }, {}},
    };
    std::vector<double> frames;
    double fitWork = 0;
    std::size_t step = 0;
    for (auto _ : state) {
        Step& current = steps[step++ % std::size(steps)];
        const bool fit = &current == &steps[0];
        const double workBefore = ProcessCpuMs();
        const auto begin = std::chrono::steady_clock::now();
        current.run();
        viewer.window.Paint();
        frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
        current.frames.push_back(frames.back());
        if (fit)
            fitWork += ProcessCpuMs() - workBefore;
    }
    SetFps(state);
    SetFrameCounters(state, frames);
    // The 1:1 steps count as one operation.
    steps[1].frames.insert(steps[1].frames.end(), steps[5].frames.begin(), steps[5].frames.end());
    for (std::size_t i = 0; i + 1 < std::size(steps); ++i) {
        std::vector<double> own = steps[i].frames;
        if (own.empty())
            continue;
        std::sort(own.begin(), own.end());
        double total = 0;
        for (const double frame : own)
            total += frame;
        const std::string name = steps[i].name;
        state.counters[name + "_mean_ms"] = total / static_cast<double>(own.size());
        state.counters[name + "_p95_ms"] = own[own.size() * 95 / 100];
    }
    // The fit's processor time on all threads: on a busy machine the clock
    // says little, and two free processors need at least half this.
    if (!steps[0].frames.empty())
        state.counters["fit_cpu_ms"] = fitWork / static_cast<double>(steps[0].frames.size());
}
BENCHMARK(BM_ZoomFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scaled image alone, by filter: what the repaint spends on resampling.
void BM_DrawBitmap(benchmark::State& state)
{
    const auto interpolation = static_cast<imaging::Interpolation>(state.range(0));
    const bool fitted = state.range(1) != 0;
    const imaging::Bitmap& image = SharedImage(imaging::PixelFormat::Rgb24);
    Surface surface(1920, 1080);
    const imaging::Rect destination = fitted ? imaging::Rect {0, 0, 1620, 1080} : imaging::Rect {-1000, -800, 9000, 6000};
    for (auto _ : state) {
        imaging::Graphics graphics(surface.Data(), surface.Width(), surface.Height(), surface.Stride());
        benchmark::DoNotOptimize(graphics.DrawBitmap(image, destination, interpolation));
    }
    SetFps(state);
}
// Filters: 0 nearest, 1 best (the view's), 2 good; second argument 1 = fitted.
BENCHMARK(BM_DrawBitmap)
    ->ArgNames({"filter", "fitted"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The area around a small image: the background region with a hatch.
void BM_HatchBackground(benchmark::State& state)
{
    Surface surface(1920, 1080);
    const imaging::PointF corners[] = {{0, 0}, {1920, 0}, {1920, 1080}, {0, 1080}};
    for (auto _ : state) {
        imaging::Graphics graphics(surface.Data(), surface.Width(), surface.Height(), surface.Stride());
        graphics.FillCurveXorRect(corners, 0.5, {860, 490, 200, 100},
                                  imaging::Brush::Hatch(static_cast<int>(state.range(0)), 0xFF000000, 0xFFFFFFFF));
    }
    SetFps(state);
}
BENCHMARK(BM_HatchBackground)->Arg(12)->Arg(38)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kestrin

BENCHMARK_MAIN();
