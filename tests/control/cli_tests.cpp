// The kestrin call command line: grammar, output forms and errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "hosts/cli/call_script.h"
#include "tests/support/call_runner.h"
#include "platform/files/temp_directory.h"

namespace kestrin::cli {
namespace {

using Output = testing::CallOutput;

// Tests the call command at two levels. ParseCallArguments is checked alone for how it separates
// options from steps, and the other tests send whole command lines through RunCall and compare
// status, output and error text. Steps are divided by "--" and run in order, and a later step can
// use the value of an earlier one.
Output RunCall(const std::vector<std::string>& arguments)
{
    return testing::RunKestrinCall(arguments);
}

TEST(CallScript, OptionsMayStandBeforeBetweenOrAfterSteps)
{
    std::string error;
    const auto script = ParseCallArguments(
        {"--client", "400x300", "XAlign=4", "--", "--events", "--", "GetWidth", "--save-props", "p.txt"}, error);
    ASSERT_TRUE(script) << error;
    EXPECT_EQ(script->options.client, (Size {400, 300}));
    EXPECT_TRUE(script->options.events);
    EXPECT_EQ(script->options.saveProps, "p.txt");
    // The middle group holds only --events, and a group without words of its own makes no step, so
    // three groups give two steps.
    ASSERT_EQ(script->steps.size(), 2u);
    EXPECT_EQ(script->steps[1].words, std::vector<std::string> {"GetWidth"});

    EXPECT_FALSE(ParseCallArguments({"--client", "400"}, error));
    EXPECT_FALSE(ParseCallArguments({"--bogus", "GetWidth"}, error));
    EXPECT_FALSE(ParseCallArguments({}, error));
}

TEST(CallCommand, PrintsValuesAndFeedsThemForward)
{
    // $2 is the value of step 2, so XTextSize becomes 3. "Liberation" and "Sans" arrive as two
    // words and are joined with a space. Assignments print nothing, so seven steps give four
    // lines.
    const Output result = RunCall({"XZoomValue=3", "--", "XZoomValue", "--", "XSumbitUndo", "--", "XTextSize=$2",
                               "--", "XTextSize", "--", "XTextFont=Liberation", "Sans", "--", "XTextFont"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "3\n-1\n3\nLiberation Sans\n");
}

TEST(CallCommand, ReportsTheFirstFailingStep)
{
    // The member is spelled XSumbitUndo, so step 2 is unknown. Step 1 has already printed its 2,
    // and step 3 never runs, or a second 2 would follow.
    const Output unknown = RunCall({"XAlign", "--", "XSubmitUndo", "--", "XAlign"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "2\n");
    EXPECT_EQ(unknown.err, "kestrin: step 2 (XSubmitUndo): DISP_E_UNKNOWNNAME (0x80020006)\n");

    const Output count = RunCall({"SetScrollBarPos", "1"});
    EXPECT_EQ(count.err, "kestrin: step 1 (SetScrollBarPos): DISP_E_BADPARAMCOUNT (0x8002000E)\n");

    // Arguments are counted from 1, so "three" is argument 3.
    const Output type = RunCall({"Crop", "1", "2", "three", "4"});
    EXPECT_EQ(type.err, "kestrin: step 1 (Crop): DISP_E_TYPEMISMATCH (0x80020005): argument 3\n");

    const Output readOnly = RunCall({"ReadyState=4"});
    EXPECT_EQ(readOnly.err, "kestrin: step 1 (ReadyState): CTL_E_SETNOTSUPPORTED (0x800A017F)\n");

    EXPECT_EQ(RunCall({"XAlign=$5"}).status, 2);
    EXPECT_EQ(RunCall({"!hscroll", "sideways"}).status, 2);
}

TEST(CallCommand, ModesAndSavedPropertiesComeBack)
{
    // Turning selection on turned movement off; false prints as 0, true as -1.
    EXPECT_EQ(RunCall({"XSelectionMode=1", "--", "XMovementMode"}).out, "0\n");

    PrivateTempDirectory folder;
    const std::string file = folder.Path() + "/props.txt";
    ASSERT_EQ(RunCall({"XAlign=7", "--", "XBorderWidth=3.5", "--save-props", file}).status, 0);
    // The file is all that links the two calls. XJpegQuality was never assigned and comes back as
    // its default, 100.
    EXPECT_EQ(RunCall({"--load-props", file, "XAlign", "--", "XBorderWidth", "--", "XJpegQuality"}).out, "7\n3.5\n100\n");
}

TEST(CallCommand, EventsArePrintedAsTheyFire)
{
    const Output result = RunCall({"--events", "!lbuttondown", "5", "6", "--", "!lbuttonup", "5", "6"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The order counts: MouseUp is reported before Click.
    EXPECT_EQ(result.out, "event MouseDown 1 0 5 6\nevent MouseUp 1 0 5 6\nevent Click\n");
}

}  // namespace
}  // namespace kestrin::cli
