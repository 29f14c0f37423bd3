// A 20-slide presentation through the real office.
//
//   Cold*:   a new control each time, so the office starts (fresh profile),
//            converts and quits inside the measurement.
//   Warm*:   the second and later conversions of one control, office running.
//   SofficeConvertToPdf: `soffice --headless --convert-to pdf`, fresh profile.
//   DirectUnoPngLoop: the bare office loop (start, load, export 20 PNG
//            slides, quit) through platform/office without the control.
//   PdfStages: one cold PDF conversion split into start-up, load, export,
//            our pages and PDF writing (counters, in seconds).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "control/kestrin_ctrl.h"
#include "control/control_parts.h"
#include "platform/automation/object_factory.h"
#include "platform/files/file_system.h"
#include "platform/files/temp_directory.h"
#include "platform/headless/headless_services.h"
#include "platform/office/office_application.h"
#include "platform/office/office_process.h"
#include "platform/office/uno_office.h"

// Measures the conversion of one shared deck by three routes: through the control, through a
// soffice child process, and through direct calls to the office. TheDeck() makes the input on its
// first call and the later benchmarks reuse that file. Cold and Warm hold the loops for the
// control and differ in whether the control is created inside or before the timed loop; both go
// through Convert, which picks the format and silences the output. BM_PdfStages makes the calls of
// one conversion itself and reads the clock between them.
extern char** environ;

namespace kestrin {
namespace {

constexpr int kSlides = 20;

// Returns the child's exit status, or -1 if it could not be started or did not exit normally. The
// first argument must be a path, as posix_spawn does not search PATH. The strings are taken by
// value because argv needs writable characters.
int Run(std::vector<std::string> arguments, bool quiet = true)
{
    // These pointers refer to the strings' own buffers, so `arguments` must stay unchanged until
    // the child has been started.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    // The argument array has no length of its own; the null pointer marks its end.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // The file actions run in the child only, so this program's own output stays where it was.
    if (quiet) {
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    // posix_spawn returns the error number itself and does not report through errno.
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return -1;
    int status = 0;
    // A failed wait is repeated, as when a signal interrupts it; without that, `status` would be
    // read before the child had ended.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    // A child that calls exit(3) gives 3; one ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Builds the 20-slide deck from the demo presentation's slides, repeated,
// and has soffice make a .pptx of it once for the whole run.
class Deck {
public:
    Deck()
    {
        std::ifstream source(std::string(KESTRIN_SOURCE_DIR) + "/examples/presentation.fodp");
        std::string text((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
        // The cut starts at the first page and stops just before the closing tag, so the tag and
        // everything before the pages stay in place.
        const std::size_t first = text.find("   <draw:page ");
        const std::size_t end = text.find("  </office:presentation>");
        const std::string pages = text.substr(first, end - first);
        std::string all;
        // The demo has four slides; five rounds make twenty.
        for (int round = 0; round < kSlides / 4; ++round)
            all += pages;
        // Five copies take the place of the one cut out, so 4 slides become 20 and the text around
        // them is unchanged.
        text.replace(first, end - first, all);
        const std::string fodp = m_folder.Path() + "/deck20.fodp";
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // soffice reads the file.
        std::ofstream(fodp) << text;
        const auto soffice = office::FindSoffice();
        // A profile of its own keeps this run apart from an office the user may have open, which
        // would otherwise take over the request.
        if (soffice)
            Run({*soffice, "--headless", "-env:UserInstallation=" + office::FileUrlFromPath(m_folder.Path() + "/p"),
                 "--convert-to", "pptx", "--outdir", m_folder.Path(), fodp});
        // soffice keeps the base name of its input and changes the extension, so deck20.fodp
        // becomes deck20.pptx in the output folder.
        m_path = m_folder.Path() + "/deck20.pptx";
    }
    const std::string& Path() const { return m_path; }
    const std::string& Folder() const { return m_folder.Path(); }

private:
    // Holds the source text, the office profile and the converted deck, so it has to live as long
    // as the path is in use.
    PrivateTempDirectory m_folder;
    std::string m_path;
};

const Deck& TheDeck()
{
    // Built on the first call and kept until the program ends, so soffice makes the deck once
    // however many benchmarks ask for it.
    static const Deck deck;
    return deck;
}

// The PDF writer reports its steps on standard output; benchmark output
// stays readable without them.
class Quiet {
public:
    Quiet()
    {
        // Text already buffered belongs to the real output; unflushed, it would end up in
        // /dev/null.
        std::fflush(stdout);
        // The copy keeps the real output open while descriptor 1 points elsewhere. The switch is
        // made on the descriptor, so it also covers writes that bypass stdio.
        m_saved = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~Quiet()
    {
        // Flushed while descriptor 1 still leads to /dev/null; after the switch back, the buffered
        // text would appear among the results.
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
    }

private:
    int m_saved = -1;
};

// The guard is destroyed after the conversion has returned, so standard output is back before the
// caller reports a failure.
bool Convert(CKestrinCtrl& control, bool pdf, const std::string& output)
{
    Quiet quiet;
    return pdf ? control.ConvertToMultipagePDF(TheDeck().Path(), output) : control.ConvertToPNG(TheDeck().Path(), output);
}

void Cold(benchmark::State& state, bool pdf)
{
    HeadlessServices services(false);
    for (auto _ : state) {
        ComPtr<CKestrinCtrl> control = CKestrinCtrl::Create(services);
        if (!Convert(*control, pdf, control->HostFolder() + "/out"))
            state.SkipWithError("conversion failed");
        // This is the smart pointer's Reset, called with a dot: it gives up the reference to the
        // control within the timed round.
        control.Reset();
    }
}

void Warm(benchmark::State& state, bool pdf)
{
    HeadlessServices services(false);
    ComPtr<CKestrinCtrl> control = CKestrinCtrl::Create(services);
    // This conversion runs before the timed loop and bears the cost of starting the office.
    if (!Convert(*control, pdf, control->HostFolder() + "/warmup"))
        state.SkipWithError("conversion failed");
    int round = 0;
    for (auto _ : state) {
        // The number gives each round its own output name, out0, out1 and so on, so no round
        // writes over an earlier result.
        if (!Convert(*control, pdf, control->HostFolder() + "/out" + std::to_string(round++)))
            state.SkipWithError("conversion failed");
    }
}

void BM_ColdPng(benchmark::State& state) { Cold(state, false); }
void BM_WarmPng(benchmark::State& state) { Warm(state, false); }
void BM_ColdPdf(benchmark::State& state) { Cold(state, true); }
void BM_WarmPdf(benchmark::State& state) { Warm(state, true); }

void BM_SofficeConvertToPdf(benchmark::State& state)
{
    const auto soffice = office::FindSoffice();
    int round = 0;
    for (auto _ : state) {
        // A new folder each round means a new profile too, so the cost of setting one up is part
        // of every measurement.
        PrivateTempDirectory folder;
        const int status =
            Run({*soffice, "--headless", "-env:UserInstallation=" + office::FileUrlFromPath(folder.Path() + "/p"),
                 "--convert-to", "pdf", "--outdir", folder.Path(), TheDeck().Path()});
        if (status != 0)
            state.SkipWithError("soffice failed");
        ++round;
    }
}

void BM_DirectUnoPngLoop(benchmark::State& state)
{
    const auto soffice = office::FindSoffice();
    for (auto _ : state) {
        PrivateTempDirectory folder;
        office::OfficeProcess process;
        // The process id keeps two benchmark programs running at once from using the same pipe
        // name; process 4242 uses kestrin-bench-4242.
        const std::string pipe = "kestrin-bench-" + std::to_string(::getpid());
        std::string reason;
        office::PrepareProfile(folder.Path() + "/profile", reason);
        process.Start(*soffice,
                      office::SofficeArguments(office::FileUrlFromPath(folder.Path() + "/profile"), pipe),
                      folder.Path() + "/log");
        // Connect gets a deadline two minutes away and a callback that tells whether the office
        // process is still running.
        auto connected = office::UnoOffice::Connect(pipe, std::chrono::steady_clock::now() + std::chrono::minutes(2),
                                                    [&] { return process.Running(); });
        if (!connected) {
            state.SkipWithError(connected.error().message.c_str());
            return;
        }
        auto& uno = *connected;
        auto document = uno->Load(TheDeck().Path(), false, false, {});
        // If the document did not load, size and count both become errors, so the one test below
        // covers a failed load as well as a failed query.
        const auto size = document ? office::UnoOffice::SlideSizeOf(**document) : office::OfficeError {"not loaded"};
        const auto count = document ? office::UnoOffice::SlideCount(**document) : office::OfficeError {"not loaded"};
        if (!size || !count) {
            state.SkipWithError("the office could not open the deck");
            return;
        }
        // Slide sizes are in hundredths of a millimetre, 2540 to the inch, and become pixels at 96
        // per inch, rounded down: 28000 x 15750 gives 1058 x 595.
        const int width = int(size->width * 96.0 / 2540), height = int(size->height * 96.0 / 2540);
        for (int slide = 0; slide < *count; ++slide) {
            // Slides are counted from 0 but files from 1, so slide 0 is written to Slide1.png.
            if (!uno->ExportSlide(**document, slide, folder.Path() + "/Slide" + std::to_string(slide + 1) + ".png",
                                  "PNG", width, height)) {
                state.SkipWithError("the office could not draw a slide");
                return;
            }
        }
        // The office is told to end before its process is stopped, and both calls count towards
        // the round.
        uno->Terminate();
        process.Stop(std::chrono::seconds(15));
    }
}

// One cold PDF conversion taken apart; each counter is seconds of one round.
void BM_PdfStages(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    // Sums over all rounds; they are divided by the number of rounds after the loop.
    double startup = 0, load = 0, exportTime = 0, pages = 0, pdf = 0;
    HeadlessServices services(false);
    for (auto _ : state) {
        ComPtr<CKestrinCtrl> control = CKestrinCtrl::Create(services);
        // The export writes to this folder and the page step reads from it. Creating the control
        // and asking for the folder happen before t0, so no counter includes them.
        const std::string folder = control->Internals().presentation.ExportFolder();
        const auto t0 = Clock::now();
        // Registration comes before the object is requested by its program id.
        office::RegisterPresentationApplication();
        ComPtr<IDispatch> application;
        CreateObjectByProgId(office::kPresentationProgId, ObjectContext {control->HostFolder()}, application);
        Variant presentations, presentation, ignored;
        application->Invoke(2001, InvokeKind::PropertyGet, {}, &presentations, nullptr, nullptr);
        const auto t1 = Clock::now();
        const Variant open[] = {Variant::FromString(TheDeck().Path()), Variant::FromLong(0), Variant::FromLong(0),
                                Variant::FromLong(0)};
        presentations.AsDispatch()->Invoke(2005, InvokeKind::Method, open, &presentation, nullptr, nullptr);
        const auto t2 = Clock::now();
        Variant width, height;
        application->Invoke(2028, InvokeKind::PropertyGet, {}, &height, nullptr, nullptr);
        application->Invoke(2027, InvokeKind::PropertyGet, {}, &width, nullptr, nullptr);
        // Width goes before height here, although height was read first. Fractions are cut off:
        // 959.5 becomes 959.
        const Variant exportArguments[] = {Variant::FromString(folder), Variant::FromString("emf"),
                                           Variant::FromLong(std::int32_t(width.AsFloat())),
                                           Variant::FromLong(std::int32_t(height.AsFloat()))};
        presentation.AsDispatch()->Invoke(2038, InvokeKind::Method, exportArguments, &ignored, nullptr, nullptr);
        const auto t3 = Clock::now();
        const std::int32_t count = control->GetImgCountFromFolder(folder, "EMF");
        // The output file is named before the first page is added. Images are then fetched by
        // number, from 1 up to and including count.
        control->Internals().files.StartMultipage(control->HostFolder() + "/deck.pdf");
        for (std::int32_t i = 1; i <= count; ++i)
            control->Internals().presentation.AddPageForPdf(control->GetImgNameFromFolder(folder, "EMF", i));
        const auto t4 = Clock::now();
        {
            // The inner scope restores standard output before t5 is read.
            Quiet quiet;
            control->SaveAsMultipagePdf();
        }
        const auto t5 = Clock::now();
        startup += seconds(t0, t1);
        load += seconds(t1, t2);
        exportTime += seconds(t2, t3);
        pages += seconds(t3, t4);
        pdf += seconds(t4, t5);
        // From here on the work lies outside the five counters, but it still counts in the round
        // time the library reports.
        application->Invoke(2021, InvokeKind::Method, {}, &ignored, nullptr, nullptr);
        DeleteFolder(folder);
    }
    const double rounds = double(state.iterations());
    state.counters["startup_s"] = startup / rounds;
    state.counters["load_s"] = load / rounds;
    state.counters["export20emf_s"] = exportTime / rounds;
    state.counters["pages_s"] = pages / rounds;
    state.counters["pdf_s"] = pdf / rounds;
}

// Real time is used because most of the work happens in the office's process, whose processor time
// this program's own figure would miss.
BENCHMARK(BM_SofficeConvertToPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DirectUnoPngLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ColdPng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WarmPng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ColdPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WarmPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_PdfStages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace kestrin

// Expands to main, so it has to stand outside the namespaces.
BENCHMARK_MAIN();
