/*
 * Checks that a Result hands a value, or the first failure, up through functions that return early
 * by KESTRIN_TRY and KESTRIN_TRY_ASSIGN. A name passes through CheckName, LengthOf, TwiceTheLength
 * and CheckedTwice, which mix bare codes, a move-only value and a plain one. Refuse and Greeting
 * repeat this with a class as the error and a step without a value. The last test expects a
 * failure built from the success code to end the process.
 */
#include "platform/result/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kestrin {
namespace {

enum class Code : int { Ok = 0, Empty = 1, TooLong = 2 };

struct Problem {
    std::string message;
};

Code CheckName(const std::string& name)
{
    if (name.empty())
        return Code::Empty;
    // Eight characters still pass; nine are too long.
    return name.size() > 8 ? Code::TooLong : Code::Ok;
}

Result<std::unique_ptr<int>, Code> LengthOf(const std::string& name)
{
    KESTRIN_TRY(CheckName(name));
    return std::make_unique<int>(static_cast<int>(name.size()));
}

Result<int, Code> TwiceTheLength(const std::string& name)
{
    // A unique_ptr cannot be copied, so this compiles only if the value is moved out.
    KESTRIN_TRY_ASSIGN(auto length, LengthOf(name));
    return *length * 2;
}

Code CheckedTwice(const std::string& name)
{
    KESTRIN_TRY(TwiceTheLength(name));
    return Code::Ok;
}

Result<void, Problem> Refuse(bool refuse)
{
    if (refuse)
        return Problem{"refused"};
    return {};
}

Result<std::string, Problem> Greeting(bool refuse)
{
    KESTRIN_TRY(Refuse(refuse));
    return std::string("hello");
}

TEST(Result, PassesAValueOrTheFirstFailureUp)
{
    struct Case {
        std::string name;
        Code expected;
    };
    for (const Case& c : {Case{"abc", Code::Ok}, Case{"", Code::Empty}, Case{"much too long", Code::TooLong}}) {
        SCOPED_TRACE(c.name);
        const Result<int, Code> twice = TwiceTheLength(c.name);
        EXPECT_EQ(twice.ok(), c.expected == Code::Ok);
        EXPECT_EQ(twice.error(), c.expected);
        if (twice) {
            // "abc" has three characters, doubled to 6.
            EXPECT_EQ(*twice, 6);
        }
        EXPECT_EQ(CheckedTwice(c.name), c.expected);
    }
}

TEST(Result, CarriesAClassErrorThroughAStepWithoutValue)
{
    const Result<std::string, Problem> refused = Greeting(true);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "refused");

    const Result<std::string, Problem> greeted = Greeting(false);
    ASSERT_TRUE(greeted.ok());
    EXPECT_EQ(*greeted, "hello");
}

TEST(ResultDeathTest, AFailureThatSaysSuccessEndsTheProcessInEveryBuild)
{
    const auto failNothing = [] { const Result<int, Code> nothing(Code::Ok); };
    EXPECT_DEATH(failNothing(), "");
}

}  // namespace
}  // namespace kestrin
