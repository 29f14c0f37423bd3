// AtomicFile: a complete file or the old one, never a part; a full disk is
// reported as such. A writer that fails as a full disk or a failing device
// does shows that anywhere; the converter's case on a real small tmpfs
// needs root and is skipped elsewhere with a message.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// A file that is missing or cannot be opened reads as an empty string, so comparing the result
// with the expected text catches a lost target as well as a changed one.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text)
{
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before the caller goes on. An existing file is truncated and keeps its mode.
    std::ofstream(path, std::ios::binary) << text;
}

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the X's in place, so the pattern has to be a writable array. If it
        // fails, m_folder stays empty.
        char pattern[] = "/tmp/kestrin-atomic-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override
    {
        // Unmounting comes first, because a folder that is still a mount point cannot be removed.
        // MNT_DETACH lets go of it even while a file there is open.
        if (m_mounted)
            ::umount2(m_small.c_str(), MNT_DETACH);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    // The names in a folder: what a test expects to find there and no more.
    std::vector<std::string> Names(const std::string& folder) const
    {
        std::vector<std::string> names;
        // Names keep the order ListDirectory gives, and the tests compare whole vectors, so that
        // order matters once two names are expected.
        for (const DirectoryEntry& entry : ListDirectory(folder))
            names.push_back(entry.name);
        return names;
    }
    // A 64 KiB file system of its own; false (the test skips) without root.
    bool MountSmall()
    {
        m_small = m_folder + "/small";
        ::mkdir(m_small.c_str(), 0700);
        // The user check comes first, so mount is not tried without root. Root may be refused the
        // mount too; m_mounted then stays false and TearDown unmounts nothing.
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
        // rfind with position 0 can match only at the start, which makes this a prefix test. The
        // folder matters because a rename cannot cross file systems.
        EXPECT_EQ(file.TemporaryPath().rfind(m_folder + "/", 0), 0u) << "the temporary is beside the target";
        EXPECT_TRUE(file.Write(std::string_view("new ")));
        EXPECT_TRUE(file.Write(std::string_view("text")));
        EXPECT_EQ(ReadAll(target), "old") << "nothing changes before the commit";
        ASSERT_TRUE(file.Commit()) << file.ErrorMessage();
    }
    EXPECT_EQ(ReadAll(target), "new text");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // 0640 is neither the 0600 that mkstemp gives nor the 0644 of a usual umask, so a mode that
    // was not carried over would show.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(Names(m_folder), std::vector<std::string> {"out.txt"});
}

TEST_F(AtomicFileTest, AnythingShortOfCommitKeepsTheOldFileAndRemovesTheTemporary)
{
    const std::string target = m_folder + "/out.txt";
    WriteText(target, "old");
    {
        // Three ways to stop short follow on one target: destruction without Commit, a recorded
        // failure, and a callback that returns false. A temporary left by one of them would appear
        // as a second name in the check after them.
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
    // The variable starts at -1, so 0 shows that success sets it too.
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
    // After a failed open the object can still be called: Write and Commit just return false.
    EXPECT_FALSE(file.Write(std::string_view("x")));
    EXPECT_FALSE(file.Commit());
}

// Writes through the system until `room` bytes are on the disk, then fails
// as the device would: write with `writeError` (a full disk: ENOSPC, or the
// short write of 0 bytes some file systems give first), or only fsync with
// `syncError` (space a file system promised at write time and did not have).
class FailingDisk final : public FileWriter {
public:
    FailingDisk(std::size_t room, int writeError, int syncError) : m_room(room), m_writeError(writeError), m_syncError(syncError) {}

    ssize_t Write(int descriptor, const void* data, std::size_t size) const override
    {
        // With room for 65536 bytes, a first request of 262144 gets 65536 and the next gets 0. The
        // inner min keeps the unsigned subtraction from wrapping once m_written passes m_room,
        // which happens when only fsync is to fail and the room does not limit writes.
        const std::size_t fits = std::min(size, m_room - std::min(m_room, m_written));
        if (fits == 0 && m_writeError != 0) {
            // A negative writeError is a marker, not an errno value: the call returns 0 and leaves
            // errno alone.
            if (m_writeError < 0)
                return 0;
            errno = m_writeError;
            return -1;
        }
        // When writes are to fail, this one is cut to what fits, so the caller sees a short write
        // before the error. Otherwise everything goes through and Sync alone fails.
        const ssize_t written = FileWriter::Write(descriptor, data, m_writeError != 0 ? fits : size);
        if (written > 0)
            m_written += std::size_t(written);
        return written;
    }
    int Sync(int descriptor) const override
    {
        if (m_syncError == 0)
            return FileWriter::Sync(descriptor);
        errno = m_syncError;
        return -1;
    }

private:
    std::size_t m_room;
    int m_writeError;
    int m_syncError;
    // Mutable because Write is const in the interface, yet the count must carry over from call to
    // call.
    mutable std::size_t m_written = 0;
};

TEST_F(AtomicFileTest, AFailingDiskIsReportedAndKeepsTheOldFile)
{
    struct Case {
        const char* name;
        int writeError;  // -1: a write of 0 bytes
        int syncError;
        // The error expected from WriteFileAtomically, which can differ from the one injected: a
        // write of 0 bytes comes back as ENOSPC.
        int reported;
        const char* message;
    };
    const Case cases[] = {
        {"no space at write", ENOSPC, 0, ENOSPC, "No space left on device"},
        {"a quota at write", EDQUOT, 0, EDQUOT, "No space left on device"},
        {"a write of nothing", -1, 0, ENOSPC, "No space left on device"},
        {"no space found by fsync", 0, ENOSPC, ENOSPC, "No space left on device"},
        {"a device error at fsync", 0, EIO, EIO, std::strerror(EIO)},
    };
    const std::string target = m_folder + "/out.bin";
    // Four times the disk's room, so writing fails with part of the data already in the temporary.
    const std::vector<std::uint8_t> big(256 * 1024, 0x5A);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(target, "old");
        // A new disk for each case, since its count of written bytes is never reset.
        const FailingDisk disk(64 * 1024, c.writeError, c.syncError);
        int error = 0;
        EXPECT_FALSE(WriteFileAtomically(target, big, &error, disk));
        EXPECT_EQ(error, c.reported);
        EXPECT_EQ(WriteErrorMessage(error), c.message);
        EXPECT_EQ(ReadAll(target), "old");
        EXPECT_EQ(Names(m_folder), std::vector<std::string> {"out.bin"});
    }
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
    // The fixed seed gives the same pixels on every run.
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
    // 200 x 200 pixels of 3 bytes are 120000 bytes, well over the 65536 of the tmpfs. The input
    // lies outside the tmpfs, so only the output meets the full disk.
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
    // The content written here is given with its length, 26, because it holds zero bytes; as a
    // plain C string it would end after three characters.
    const std::string input = m_folder + "/broken.tif";
    // A TIFF header whose page cannot be read.
    WriteText(input, std::string("II*\0\x08\0\0\0\x01\0\x00\x01\x04\0\x01\0\0\0\x10\0\0\0\0\0\0\0", 26));
    const std::string output = m_folder + "/out.pdf";
    WriteText(output, "%PDF-1.2 kept");
    pdf::TiffToPdfConverter converter;
    EXPECT_NE(converter.convertTiffToPdf(input, output, pdf::DocumentInfo {}), pdf::kConversionSucceeded);
    EXPECT_EQ(ReadAll(output), "%PDF-1.2 kept");
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(Names(m_folder), (std::vector<std::string> {"broken.tif", "out.pdf"}));
}

}  // namespace
}  // namespace kestrin
