// The office `kestrin convert` starts before it has checked its inputs.
#include <filesystem>
#include <gtest/gtest.h>

#include "platform/files/temp_directory.h"
#include "tests/presentation/presentation_support.h"

namespace kestrin {
namespace {

using testing::RunProgram;

TEST(EarlyOffice, ACommandThatRefusesItsInputsLeavesNoOfficeAndNoFolder)
{
    // The office has started by the time the presentation is found missing
    // (or is still starting): it ends with the command, its private folder
    // goes, and the command says only what was wrong.
    ASSERT_TRUE(testing::OfficeInstalled()) << "soffice is missing: scripts/install-deps installs LibreOffice";
    PrivateTempDirectory work;
    const std::string temp = work.Path() + "/tmp";
    std::filesystem::create_directories(temp);
    for (const char* missing : {"/missing.pptx", "/missing.odp"}) {
        SCOPED_TRACE(missing);
        const auto result = RunProgram({"env", "TMPDIR=" + temp, KESTRIN_CONVERT, "--quiet", work.Path() + missing,
                                        work.Path() + "/out.pdf"},
                                       true);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output.rfind("kestrin convert: cannot read", 0), 0u) << result.output;
        EXPECT_TRUE(testing::ProcessesMentioning("name=kestrin-" + std::to_string(result.pid) + "-").empty());
        EXPECT_TRUE(std::filesystem::is_empty(temp));
        EXPECT_FALSE(std::filesystem::exists(work.Path() + "/out.pdf"));
    }
}

}  // namespace
}  // namespace kestrin
