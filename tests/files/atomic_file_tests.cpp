// AtomicFile: a complete file or the old one, never a part; a full disk is
// reported as such. The disk-full cases mount a small tmpfs, which needs
// root; elsewhere they are skipped with a message.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/tiff_to_pdf.h"
#include "platform/files/atomic_file.h"
#include "platform/files/file_system.h"

namespace kestrin {
namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kestrin-atomic-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override
    {
        if (m_mounted)
            ::umount2(m_small.c_str(), MNT_DETACH);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    // The names in a folder: what a test expects to find there and no more.
    std::vector<std::string> Names(const std::string& folder) const
    {
        std::vector<std::string> names;
        for (const DirectoryEntry& entry : ListDirectory(folder))
            names.push_back(entry.name);
        return names;
    }
    // A 64 KiB file system of its own; false (the test skips) without root.
    bool MountSmall()
    {
        m_small = m_folder + "/small";
        ::mkdir(m_small.c_str(), 0700);
        if (::geteuid() != 0 || ::mount("tmpfs", m_small.c_str(), "tmpfs", 0, "size=64k") != 0)
            return false;
        m_mounted = true;
        return true;
    }

    std::string m_folder;
    std::string m_small;
    bool m_mounted = false;
};

TEST_F(AtomicFileTest, CommitReplacesTheTargetKeepingItsModeAndLeavesNothingElse)
{
    const std::string target = m_folder + "/out.txt";
    WriteText(target, "old");
    ::chmod(target.c_str(), 0640);
    {
        AtomicFile file(target);
        ASSERT_TRUE(file.Ok());
        EXPECT_EQ(file.TemporaryPath().rfind(m_folder + "/", 0), 0u) << "the temporary is beside the target";
        EXPECT_TRUE(file.Write(std::string_view("new ")));
        EXPECT_TRUE(file.Write(std::string_view("text")));
        EXPECT_EQ(ReadAll(target), "old") << "nothing changes before the commit";
        ASSERT_TRUE(file.Commit()) << file.ErrorMessage();
    }
    EXPECT_EQ(ReadAll(target), "new text");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(Names(m_folder), std::vector<std::string> {"out.txt"});
}

TEST_F(AtomicFileTest, AnythingShortOfCommitKeepsTheOldFileAndRemovesTheTemporary)
{
    const std::string target = m_folder + "/out.txt";
    WriteText(target, "old");
    {
        AtomicFile dropped(target);
        EXPECT_TRUE(dropped.Write(std::string_view("half")));
    }
    {
        AtomicFile failed(target);
        EXPECT_TRUE(failed.Write(std::string_view("half")));
        failed.Fail(EIO);
        EXPECT_FALSE(failed.Commit());
        EXPECT_EQ(failed.Error(), EIO);
    }
    EXPECT_FALSE(ProduceFileAtomically(target, [](const std::string& path) {
        WriteText(path, "half");
        return false;
    }));
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_EQ(Names(m_folder), std::vector<std::string> {"out.txt"});

    // A writer that takes a path.
    int error = -1;
    EXPECT_TRUE(ProduceFileAtomically(
        target,
        [](const std::string& path) {
            WriteText(path, "by path");
            return true;
        },
        &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(ReadAll(target), "by path");
    EXPECT_EQ(Names(m_folder), std::vector<std::string> {"out.txt"});
}

TEST_F(AtomicFileTest, AMissingFolderIsAnErrorBeforeAnyWrite)
{
    int error = 0;
    EXPECT_FALSE(WriteFileAtomically(m_folder + "/missing/out.txt", std::string_view("x"), &error));
    EXPECT_EQ(error, ENOENT);
    AtomicFile file(m_folder + "/missing/out.txt");
    EXPECT_FALSE(file.Ok());
    EXPECT_FALSE(file.Write(std::string_view("x")));
    EXPECT_FALSE(file.Commit());
}

TEST_F(AtomicFileTest, AFullDiskIsReportedAsNoSpaceAndKeepsTheOldFile)
{
    if (!MountSmall())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::string target = m_small + "/out.bin";
    WriteText(target, "old");
    const std::vector<std::uint8_t> big(256 * 1024, 0x5A);
    int error = 0;
    EXPECT_FALSE(WriteFileAtomically(target, big, &error));
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(WriteErrorMessage(error), "No space left on device");
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_EQ(Names(m_small), std::vector<std::string> {"out.bin"});
}

// A TIFF of noise, so its PDF cannot be compressed below the tmpfs's size.
void WriteNoiseTiff(const std::string& path, int side)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, side);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, side);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, side);
    std::mt19937 random(7);
    std::vector<std::uint8_t> row(std::size_t(side) * 3);
    for (int y = 0; y < side; ++y) {
        for (std::uint8_t& byte : row)
            byte = std::uint8_t(random());
        TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0);
    }
    TIFFClose(tiff);
}

TEST_F(AtomicFileTest, TiffToPdfOnAFullDiskSaysNoSpaceAndKeepsTheExistingPdf)
{
    if (!MountSmall())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::string input = m_folder + "/noise.tif";
    WriteNoiseTiff(input, 200);
    const std::string output = m_small + "/out.pdf";
    WriteText(output, "%PDF-1.2 kept");
    pdf::TiffToPdfConverter converter;
    EXPECT_EQ(converter.convertTiffToPdf(input, output, pdf::DocumentInfo {}), pdf::kConversionFailed);
    EXPECT_NE(std::string(converter.Message()).find("No space left on device"), std::string::npos)
        << converter.Message();
    EXPECT_EQ(ReadAll(output), "%PDF-1.2 kept");
    EXPECT_EQ(Names(m_small), std::vector<std::string> {"out.pdf"});
}

TEST_F(AtomicFileTest, AFailedTiffToPdfKeepsTheExistingPdf)
{
    const std::string input = m_folder + "/broken.tif";
    // A TIFF header whose page cannot be read.
    WriteText(input, std::string("II*\0\x08\0\0\0\x01\0\x00\x01\x04\0\x01\0\0\0\x10\0\0\0\0\0\0\0", 26));
    const std::string output = m_folder + "/out.pdf";
    WriteText(output, "%PDF-1.2 kept");
    pdf::TiffToPdfConverter converter;
    EXPECT_NE(converter.convertTiffToPdf(input, output, pdf::DocumentInfo {}), pdf::kConversionSucceeded);
    EXPECT_EQ(ReadAll(output), "%PDF-1.2 kept");
    EXPECT_EQ(Names(m_folder), (std::vector<std::string> {"broken.tif", "out.pdf"}));
}

}  // namespace
}  // namespace kestrin
