// Several `kestrin convert` processes at once, each with offices of its own,
// converting the same decks: none may get in another's way.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/temp_directory.h"
#include "tests/presentation/presentation_support.h"

namespace kestrin {
namespace {

using testing::ProgramResult;
using testing::RunProgram;

// Puts six decks in one private folder, then for three rounds starts four converter processes
// together, each watched by a thread of its own. When the round's threads have been joined, each
// process must have exited with 0 and left a PDF for each deck. The decks are shared by the
// processes, while an output folder belongs to one round and one process, so a PDF found there
// comes from the run being checked.
TEST(ConcurrentConvert, ProcessesConvertingTheSameDecksAllSucceed)
{
    ASSERT_TRUE(testing::OfficeInstalled()) << "soffice is missing: scripts/install-deps installs LibreOffice";
    PrivateTempDirectory work;
    const std::string first = testing::MakePptx("three-slides", work.Path());
    const std::string second = testing::MakePptx("presentation", work.Path());
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());

    // Six decks, converted by each process with two offices: every deck is
    // opened by four offices at about the same time.
    std::vector<std::string> decks;
    for (int copy = 0; copy < 3; ++copy) {
        for (const std::string& deck : {first, second}) {
            const std::filesystem::path source(deck);
            // The copy number goes into the stem, as in three-slides-0.pptx, because the PDF is
            // looked for under the deck's stem.
            decks.push_back(work.Path() + "/" + source.stem().string() + "-" + std::to_string(copy) + ".pptx");
            std::filesystem::copy_file(source, decks.back());
        }
    }
    constexpr int kProcesses = 4;
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round) {
        // Sized before any thread starts, so each thread writes only its own element and needs no
        // lock.
        std::vector<ProgramResult> results(kProcesses);
        std::vector<std::string> folders(kProcesses);
        std::vector<std::thread> runs;
        for (int p = 0; p < kProcesses; ++p) {
            folders[p] = work.Path() + "/out-" + std::to_string(round) + "-" + std::to_string(p);
            // The index is captured by value because the loop changes it while the threads run.
            runs.emplace_back([&, p] {
                std::vector<std::string> arguments = {KESTRIN_CONVERT, "--quiet", "--jobs", "2", "--outdir", folders[p]};
                arguments.insert(arguments.end(), decks.begin(), decks.end());
                results[p] = RunProgram(arguments, true);
            });
        }
        for (std::thread& run : runs)
            run.join();
        for (int p = 0; p < kProcesses; ++p) {
            SCOPED_TRACE("round " + std::to_string(round) + ", process " + std::to_string(p));
            EXPECT_EQ(results[p].status, 0) << results[p].output;
            for (const std::string& deck : decks)
                EXPECT_TRUE(std::filesystem::exists(
                    folders[p] + "/" + std::filesystem::path(deck).stem().string() + ".pdf"));
        }
    }
}

}  // namespace
}  // namespace kestrin
