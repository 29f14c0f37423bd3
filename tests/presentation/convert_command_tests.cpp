// `kestrin convert`, run as a program the way a user runs it.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/files/temp_directory.h"
#include "platform/imaging/decoders.h"
#include "tests/presentation/presentation_support.h"

namespace kestrin {
namespace {

using testing::ProgramResult;
using testing::RunProgram;

class ConvertCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testing::OfficeInstalled()) << "soffice is missing: scripts/install-deps installs LibreOffice";
        deck = testing::MakePptx("three-slides", work.Path());
        ASSERT_FALSE(deck.empty());
    }

    ProgramResult Convert(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), KESTRIN_CONVERT);
        ProgramResult result = RunProgram(arguments, true);
        // The office goes with the command. Its pipe is named after the
        // command's process.
        EXPECT_TRUE(testing::ProcessesMentioning("name=kestrin-" + std::to_string(result.pid) + "-").empty());
        return result;
    }

    static int PdfPages(const std::string& path)
    {
        const auto pages = RunProgram({"qpdf", "--show-npages", path});
        return pages.status == 0 ? std::stoi(pages.output) : -1;
    }

    PrivateTempDirectory work;
    std::string deck;
    // Sanitizer builds report their suppressions on standard error at exit;
    // the command's own lines are what these tests read.
    testing::ScopedEnvironment sanitizerReport {"LSAN_OPTIONS", "print_suppressions=0"};
};

TEST_F(ConvertCommand, PdfAtExactlyTheNameAsked)
{
    struct Row {
        const char* name;
        std::string output;
        std::vector<std::string> options;
    };
    const Row rows[] = {
        {"by extension", work.Path() + "/by-extension.pdf", {}},
        {"upper-case extension", work.Path() + "/UPPER.PDF", {}},
        {"no extension", work.Path() + "/report", {"--format", "pdf"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> arguments = {deck, row.output};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        const ProgramResult result = Convert(arguments);
        ASSERT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(RunProgram({"qpdf", "--check", row.output}).status, 0);
        EXPECT_EQ(PdfPages(row.output), 3);
        EXPECT_FALSE(std::filesystem::exists(row.output + ".pdf"));
        // One summary line: pages, output, time.
        EXPECT_EQ(result.output.rfind("3 pages -> " + row.output + " (", 0), 0u) << result.output;
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
    }
}

TEST_F(ConvertCommand, SlidesIntoAFolder)
{
    const std::string folder = work.Path() + "/slides";
    const ProgramResult result = Convert({deck, folder, "--format", "png"});
    ASSERT_EQ(result.status, 0) << result.output;
    for (int slide = 1; slide <= 3; ++slide) {
        auto image = imaging::DecodeFile(folder + "/Slide" + std::to_string(slide) + ".png");
        ASSERT_TRUE(image) << slide;
        EXPECT_EQ(image->Width(), 793);
    }
    EXPECT_NE(result.output.find("3 PNG files -> " + folder), std::string::npos) << result.output;
}

TEST_F(ConvertCommand, BilevelMultipageTiff)
{
    const std::string output = work.Path() + "/fax.tif";
    const ProgramResult result = Convert({deck, output, "--compression", "ccitt4"});
    ASSERT_EQ(result.status, 0) << result.output;
    auto tiff = imaging::DecodeFile(output);
    ASSERT_TRUE(tiff);
    EXPECT_EQ(tiff->FrameCount(), 3);
    EXPECT_EQ(tiff->Format(), imaging::PixelFormat::Indexed1);
}

TEST_F(ConvertCommand, ErrorsAreOneClearLine)
{
    const std::string garbage = work.Path() + "/garbage.pptx";
    std::ofstream(garbage) << "not a presentation";
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        const char* office;  // KESTRIN_SOFFICE, or null to leave it
        const char* says;
    };
    const Row rows[] = {
        {"missing presentation", {work.Path() + "/missing.pptx", work.Path() + "/out.pdf"}, nullptr, "cannot read"},
        {"office missing", {deck, work.Path() + "/out.pdf"}, "/nonexistent", "not installed"},
        {"unwritable output", {deck, work.Path() + "/no/such/folder/out.pdf"}, nullptr, "cannot write"},
        {"unreadable presentation", {garbage, work.Path() + "/out.pdf"}, nullptr, "garbage.pptx"},
        {"unknown format", {deck, work.Path() + "/out", "--format", "svg"}, nullptr, "unknown format"},
        {"format not known from the name", {deck, work.Path() + "/out"}, nullptr, "--format"},
        {"compression of a per-slide format", {deck, work.Path() + "/out", "--format", "png", "--compression", "lzw"},
         nullptr, "--compression"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<testing::ScopedEnvironment> office;
        if (row.office)
            office.emplace("KESTRIN_SOFFICE", row.office);
        const ProgramResult result = Convert(row.arguments);
        EXPECT_NE(result.status, 0);
        EXPECT_NE(result.output.find(row.says), std::string::npos) << result.output;
        EXPECT_EQ(result.output.rfind("kestrin convert: ", 0), 0u) << result.output;
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
        EXPECT_FALSE(std::filesystem::exists(work.Path() + "/out.pdf"));
    }
}

}  // namespace
}  // namespace kestrin
