// Without its module (lib/kestrin/libkestrin-office.so missing, or a file
// there that does not load) the office is as good as not installed, though
// soffice is: the application is a class that is not available, the control
// shows its message, metafiles fail as they do without an office, and no
// office process starts.
#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/automation/object_factory.h"
#include "platform/files/temp_directory.h"
#include "platform/imaging/decoders.h"
#include "platform/office/office_application.h"
#include "platform/office/uno_office.h"
#include "tests/control/control_fixture.h"
#include "tests/presentation/presentation_support.h"
#include "tests/support/module_folder.h"

namespace kestrin {
namespace {

using testing::FoldersWithoutModule;
using testing::ScopedModuleFolder;

class OfficeModuleMissing : public ControlTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testing::OfficeInstalled()) << "soffice is missing: scripts/install-deps installs LibreOffice";
    }

    PrivateTempDirectory work;
};

TEST_F(OfficeModuleMissing, TheApplicationIsNotAvailableAndNoOfficeStarts)
{
    office::RegisterPresentationApplication();
    for (const std::string& folder : FoldersWithoutModule(work.Path(), office::kOfficeModuleName)) {
        SCOPED_TRACE(folder);
        const ScopedModuleFolder modules(folder);
        PrivateTempDirectory context;
        ComPtr<IDispatch> application;
        EXPECT_EQ(CreateObjectByProgId(office::kPresentationProgId, ObjectContext {context.Path()}, application),
                  CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_FALSE(application);
        EXPECT_TRUE(testing::ProcessesMentioning(context.Path()).empty());

        std::string reason;
        EXPECT_FALSE(office::OfficeModuleAvailable(reason));
        EXPECT_NE(reason, "");
        const auto connected =
            office::UnoOffice::Connect("kestrin-no-such-pipe", std::chrono::steady_clock::now(), [] { return false; });
        ASSERT_FALSE(connected.ok()) << "connected without the module";
        EXPECT_NE(connected.error().message.find("cannot be loaded"), std::string::npos) << connected.error().message;
        EXPECT_FALSE(office::SingleInstancePipeName("file:///tmp/profile").ok());
    }
    // Back in its place the module loads again.
    std::string reason;
    EXPECT_TRUE(office::OfficeModuleAvailable(reason)) << reason;
}

TEST_F(OfficeModuleMissing, TheControlSaysThePresentationApplicationIsNotInstalled)
{
    for (const std::string& folder : FoldersWithoutModule(work.Path(), office::kOfficeModuleName)) {
        SCOPED_TRACE(folder);
        const ScopedModuleFolder modules(folder);
        const std::size_t before = services.Messages().size();
        Variant result;
        ASSERT_EQ(Call("ConvertToPNG", InvokeKind::Method,
                       {Variant::FromString(work.Path() + "/in.pptx"), Variant::FromString(work.Path() + "/out")},
                       &result),
                  S_OK);
        EXPECT_EQ(result, Variant::FromBool(false));
        ASSERT_EQ(services.Messages().size(), before + 1);
        EXPECT_EQ(services.Messages().back().text, "MS Powerpoint is not installed!");
    }
}

// Every WMF goes to the office; the office that draws metafiles is started
// (or found missing) once per process, so each case decodes in a child
// process of its own and exits with the decoder's status.
TEST(OfficeModuleMissingForMetafiles, AMetafileFailsAsWithoutAnOffice)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string wmf = std::string(KESTRIN_CORPUS_DIR) + "/metafile/drawing.wmf";
    // What the in-process decoder alone makes of it.
    imaging::SetMetafileRenderer(nullptr);
    const auto alone = imaging::DecodeFile(wmf);
    office::RegisterMetafileRenderer();
    ASSERT_FALSE(alone);
    const int expected = static_cast<int>(alone.error());
    const auto decode = [&wmf] {
        office::RegisterMetafileRenderer();
        const auto decoded = imaging::DecodeFile(wmf);
        std::exit(decoded ? 100 : static_cast<int>(decoded.error()));
    };

    EXPECT_EXIT(
        {
            const testing::ScopedEnvironment noOffice("KESTRIN_SOFFICE", "/nonexistent/soffice");
            decode();
        },
        ::testing::ExitedWithCode(expected), "");
    PrivateTempDirectory work;
    for (const std::string& folder : FoldersWithoutModule(work.Path(), office::kOfficeModuleName)) {
        SCOPED_TRACE(folder);
        EXPECT_EXIT(
            {
                const ScopedModuleFolder modules(folder);
                decode();
            },
            ::testing::ExitedWithCode(expected), "the office that draws metafiles cannot be used");
    }
}

}  // namespace
}  // namespace kestrin
