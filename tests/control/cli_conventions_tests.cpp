// The conventions every kestrin command keeps, through the real program:
// results alone on standard output, --help there with status 0, --version,
// status 2 for usage errors and 1 for failures, one error line naming the
// file and the cause, the PDF converter's progress only with -v on
// standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/temp_directory.h"
#include "tests/support/run_program.h"
#include "tests/support/test_data.h"

namespace kestrin {
namespace {

// Each test starts the built kestrin program as a separate process and checks its exit status and
// its two output streams, captured apart. Kestrin() puts the program path in front of a test's
// arguments and gathers the results in an Outcome. Two tests walk tables of rows, one for help,
// version and usage errors and one for failures at run time; the other two convert images and look
// at the PDF bytes as well. Input comes from the test data, and output goes to a temporary folder
// made for each test that needs one.
const std::string kKestrin = std::string(KESTRIN_BINARY_DIR) + "/bin/kestrin";

// The status starts at -1, which no test here expects, so an Outcome that was never filled in
// cannot pass for success, failure or usage error.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// The list is taken by value because the program path is inserted at its front, so a table row
// stays as it was. RunProgram returns the status and standard output, while standard error arrives
// through its second argument.
Outcome Kestrin(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), kKestrin);
    Outcome run;
    const testing::ProgramResult result = testing::RunProgram(arguments, run.err);
    run.status = result.status;
    run.out = result.output;
    return run;
}

std::string Data(const std::string& relative)
{
    return testing::TestDataFile(relative);
}

// Counts newline characters, not pieces of text: "a\nb" gives 1, and a message without its final
// newline gives 0.
std::size_t Lines(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(CommandConventions, HelpVersionAndUsageErrors)
{
    struct Row {
        std::vector<std::string> arguments;
        int status;
        const char* out;  // what standard output starts with; nullptr: it stays empty
    };
    // An empty argument list is a usage error, not a request for help. An unknown command stays an
    // error even with --version behind it, and an unknown member name counts as usage (2), not as
    // a failure (1).
    const Row rows[] = {
        {{"--help"}, 0, "usage: kestrin COMMAND"},
        {{"--version"}, 0, "kestrin " KESTRIN_TEST_VERSION "\n"},
        {{"call", "--version"}, 0, "kestrin " KESTRIN_TEST_VERSION "\n"},
        {{"call", "--help"}, 0, "usage: kestrin call"},
        {{"call", "-h"}, 0, "usage: kestrin call"},
        {{"tiff2pdf", "--help"}, 0, "usage: kestrin tiff2pdf"},
        {{"members", "--help"}, 0, "usage: kestrin members"},
        {{}, 2, nullptr},
        {{"frobnicate"}, 2, nullptr},
        {{"frobnicate", "--version"}, 2, nullptr},
        {{"members", "extra"}, 2, nullptr},
        {{"call"}, 2, nullptr},
        {{"call", "--bogus", "XAlign"}, 2, nullptr},
        {{"call", "--client", "wide", "XAlign"}, 2, nullptr},
        {{"call", "NoSuchMember"}, 2, nullptr},
        {{"tiff2pdf", "in.tif"}, 2, nullptr},
        {{"tiff2pdf", "in.tif", "out.pdf", "--colour"}, 2, nullptr},
        {{"tiff2pdf", "in.tif", "out.pdf", "--title"}, 2, nullptr},
    };
    for (const Row& row : rows) {
        std::string name;
        for (const std::string& argument : row.arguments)
            name += " " + argument;
        SCOPED_TRACE("kestrin" + name);
        const Outcome run = Kestrin(row.arguments);
        EXPECT_EQ(run.status, row.status) << run.err;
        if (row.out) {
            // rfind with position 0 can match only at the very start, so 0 means "starts with" and
            // a mismatch gives npos. Text after the prefix is not checked.
            EXPECT_EQ(run.out.rfind(row.out, 0), 0u) << run.out;
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(run.out, "");
            // The wording of usage errors is left open here; they only have to say something, and
            // say it on standard error.
            EXPECT_NE(run.err, "");
        }
    }
}

TEST(CommandConventions, FailuresAreOneLineNamingTheFileAndTheCause)
{
    PrivateTempDirectory folder;
    // Nothing creates this file, so opening it gives the system's "No such file or directory" text
    // that the rows expect.
    const std::string missing = folder.Path() + "/missing.tif";
    struct Row {
        std::vector<std::string> arguments;
        std::string error;
    };
    // The converter's errors begin with "kestrin tiff2pdf: ", those of call with "kestrin: ". A
    // folder given where a file belongs has its own message, and an output path fails because its
    // parent folders do not exist.
    const Row rows[] = {
        {{"tiff2pdf", missing, folder.Path() + "/out.pdf"},
         "kestrin tiff2pdf: " + missing + ": Unable to open file. (No such file or directory)\n"},
        {{"tiff2pdf", folder.Path(), folder.Path() + "/out.pdf"},
         "kestrin tiff2pdf: " + folder.Path() + ": is a folder, not a TIFF file\n"},
        {{"tiff2pdf", Data("tiff/hopper_g4.tif"), folder.Path() + "/no/such/folder/out.pdf"},
         "kestrin tiff2pdf: " + folder.Path() + "/no/such/folder/out.pdf: cannot create the PDF file\n"},
        {{"call", "--load-props", folder.Path(), "XAlign"},
         "kestrin: " + folder.Path() + ": is a folder, not a property file\n"},
        {{"call", "--load-props", missing, "XAlign"}, "kestrin: " + missing + ": No such file or directory\n"},
        {{"call", "XAlign", "--save-props", folder.Path() + "/no/such/folder/p.txt"},
         "kestrin: " + folder.Path() + "/no/such/folder/p.txt: cannot write the property file: "
             "No such file or directory\n"},
    };
    for (const Row& row : rows) {
        // Reads the first two arguments, so a new row needs at least two.
        SCOPED_TRACE(row.arguments[0] + " " + row.arguments[1]);
        const Outcome run = Kestrin(row.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, row.error);
        // The comparison above already fixes the text; this guards the table itself, where an
        // expected message of two lines would otherwise pass.
        EXPECT_EQ(Lines(run.err), 1u);
    }
}

// A step that saves a PDF prints its value and nothing else; the progress
// lines appear with -v, on standard error.
TEST(CommandConventions, CallPrintsOnlyStepValues)
{
    PrivateTempDirectory folder;
    // The name has no extension. The program adds ".pdf", which is why the file is opened under
    // the longer name at the end.
    const std::string pdf = folder.Path() + "/out";
    const std::vector<std::string> steps = {"LoadImage", Data("misc/hopper.png"), "--", "SaveAsPdf", pdf};
    const Outcome quiet = Kestrin([&] {
        std::vector<std::string> arguments {"call"};
        arguments.insert(arguments.end(), steps.begin(), steps.end());
        return arguments;
    }());
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    // Two steps run but one line appears: LoadImage has no value to print, and SaveAsPdf gives -1.
    EXPECT_EQ(quiet.out, "-1\n");
    EXPECT_EQ(quiet.err, "");

    for (const char* verbose : {"-v", "--verbose"}) {
        SCOPED_TRACE(verbose);
        std::vector<std::string> arguments {"call", verbose};
        arguments.insert(arguments.end(), steps.begin(), steps.end());
        const Outcome run = Kestrin(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "-1\n");
        // Compared letter by letter, "Opended" included, so a change to the program's progress
        // texts has to be made here and in the tiff2pdf test too.
        EXPECT_EQ(run.err.rfind("Opended Image!\nWriting PDF Header.\n", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("Writing PDF Xref object.\n"), std::string::npos);
    }
    // All three runs save to the same path, so this reads the file of the last one. If it cannot
    // be opened, head keeps its eight zero characters and the comparison fails.
    std::ifstream written(pdf + ".pdf", std::ios::binary);
    std::string head(8, '\0');
    written.read(head.data(), 8);
    EXPECT_EQ(head, "%PDF-1.2");
}

TEST(CommandConventions, Tiff2PdfWritesToStandardOutputAndIsQuietWithoutVerbose)
{
    PrivateTempDirectory folder;
    const std::string tiff = Data("tiff/g4-multi.tiff");
    const std::string file = folder.Path() + "/file.pdf";
    // All three successful conversions pass the same date because their bytes are compared; a date
    // taken from the clock could differ between runs.
    const Outcome toFile = Kestrin({"tiff2pdf", tiff, file, "--date", "D:20261218"});
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(toFile.err, "");
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Stops here if the file is missing or empty; otherwise an empty output below would equal an
    // empty expectation.
    ASSERT_EQ(expected.substr(0, 9), "%PDF-1.2\r");

    const Outcome toOutput = Kestrin({"tiff2pdf", tiff, "-", "--date", "D:20261218"});
    EXPECT_EQ(toOutput.status, 0) << toOutput.err;
    EXPECT_EQ(toOutput.err, "");
    EXPECT_EQ(toOutput.out, expected);

    const Outcome verbose = Kestrin({"tiff2pdf", "-v", tiff, "-", "--date", "D:20261218"});
    EXPECT_EQ(verbose.status, 0);
    // Progress goes to the other stream, so the PDF on standard output stays identical to the
    // quiet run, byte for byte.
    EXPECT_EQ(verbose.out, expected);
    EXPECT_EQ(verbose.err.rfind("Opended Image!\nWriting PDF Header.\n", 0), 0u) << verbose.err;
    // One "page N" line for each of the three pages.
    EXPECT_NE(verbose.err.find("Writing PDF page 2 object.\n"), std::string::npos);

    // A failed conversion to standard output writes nothing there.
    const Outcome failed = Kestrin({"tiff2pdf", folder.Path() + "/missing.tif", "-"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
}

}  // namespace
}  // namespace kestrin
