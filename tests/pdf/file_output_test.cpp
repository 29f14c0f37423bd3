// The PDF file writer: pieces small and large, written through its buffer
// or straight out, with the writeback started as the file grows, make the
// file byte for byte; a discarded file leaves nothing, and keeps the file
// that was there.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "pdf/pdf_output.h"
#include "pdf_test_support.h"

namespace kestrin::pdf {
namespace {

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Pieces of every kind: dictionary lines, image data above and below the
// size written without a copy, and enough of them to start the writeback
// several times.
std::vector<std::string> Pieces()
{
    std::vector<std::string> pieces;
    for (int i = 0; i < 60; ++i) {
        const std::size_t size = i % 3 == 0 ? 17 : i % 3 == 1 ? (std::size_t{16} << 10) - 1 : (40 << 10) + i;
        std::string piece(size, '\0');
        for (std::size_t j = 0; j < size; ++j)
            piece[j] = static_cast<char>((i * 31 + j * 7) % 251);
        pieces.push_back(piece);
    }
    return pieces;
}

TEST(FileOutput, WritesEveryPieceInOrderAndDiscardsCleanly)
{
    struct Row {
        const char* name;
        bool close;
        bool existing;
    };
    const Row rows[] = {
        {"closed", true, false},
        {"closed over a file", true, true},
        {"discarded", false, false},
        {"discarded, the file there stays", false, true},
    };
    const std::vector<std::string> pieces = Pieces();
    std::string expected;
    for (const std::string& piece : pieces)
        expected += piece;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir folder;
        const std::string path = folder.Path("out.pdf");
        if (row.existing)
            test::WriteFile(path, "before");
        std::unique_ptr<FileOutput> file = FileOutput::Create(path);
        ASSERT_NE(file, nullptr);
        CountingSink sink(*file);
        for (const std::string& piece : pieces)
            sink.Write(piece);
        EXPECT_FALSE(sink.Failed());
        EXPECT_EQ(sink.Count(), expected.size());
        if (row.close) {
            ASSERT_TRUE(file->Close());
            EXPECT_TRUE(test::ReadFile(path) == expected);
        } else {
            file->Discard();
            if (row.existing)
                EXPECT_EQ(test::ReadFile(path), "before");
            else
                EXPECT_FALSE(test::FileExists(path));
        }
        file.reset();
        EXPECT_EQ(Names(folder.Path()).size(), row.close || row.existing ? 1u : 0u);
    }
}

}  // namespace
}  // namespace kestrin::pdf
