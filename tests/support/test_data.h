// The real-world files the data-driven tests read: tests/data in the
// repository, or the folder KESTRIN_CORPUS_DIR names at configure time.
//
// Listing a folder never throws, since test discovery runs the test programs
// at build time: a missing or empty folder yields the single row
// kNoTestData, and a test that meets that row fails with
// NoTestDataMessage(folder). TestDataFile names one file and fails the
// running test with the same message when it is missing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace kestrin::testing {

inline constexpr std::string_view kNoTestData = "no_test_data";

inline std::filesystem::path TestDataDir()
{
    return KESTRIN_CORPUS_DIR;
}

// The names of the regular files in `folder` (relative to the test data),
// sorted; {kNoTestData} when there are none.
inline std::vector<std::string> TestDataFiles(std::string_view folder)
{
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator entries(TestDataDir() / folder, error);
    for (auto end = std::filesystem::directory_iterator(); !error && entries != end; entries.increment(error))
        if (entries->is_regular_file(error))
            names.push_back(entries->path().filename().string());
    std::sort(names.begin(), names.end());
    if (names.empty())
        names.emplace_back(kNoTestData);
    return names;
}

inline std::string NoTestDataMessage(std::string_view folder)
{
    return "no test data in " + (TestDataDir() / folder).string()
        + ": the tests read tests/data of the repository, or the folder given with -DKESTRIN_CORPUS_DIR";
}

// The path of one test-data file; a failure naming it when it is missing.
inline std::string TestDataFile(std::string_view relative)
{
    const std::filesystem::path path = TestDataDir() / relative;
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        ADD_FAILURE() << NoTestDataMessage(relative);
    return path.string();
}

// True when the test-data folder exists; otherwise a failure saying so.
inline bool HaveTestData()
{
    std::error_code error;
    if (std::filesystem::is_directory(TestDataDir(), error))
        return true;
    ADD_FAILURE() << NoTestDataMessage("");
    return false;
}

}  // namespace kestrin::testing
