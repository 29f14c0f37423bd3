// Private temporary directories: a lock held for the directory's life, and
// the sweep that removes directories (and office sockets) whose owner died.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files/atomic_file.h"
#include "platform/files/temp_directory.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;

class TempDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kestrin-sweep-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_base = pattern;
        const char* old = std::getenv("TMPDIR");
        m_oldTmpdir = old ? old : "";
        m_hadTmpdir = old != nullptr;
        ::setenv("TMPDIR", m_base.c_str(), 1);
    }
    void TearDown() override
    {
        if (m_hadTmpdir)
            ::setenv("TMPDIR", m_oldTmpdir.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code ignored;
        fs::remove_all(m_base, ignored);
    }

    // A private directory made by a child process that then dies by KILL,
    // as a killed kestrin leaves it.
    std::string LeftByAKilledProcess(const std::string& socketPath = {})
    {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ends[0]);
            auto* directory = new PrivateTempDirectory;  // never destroyed: the process is killed
            if (!socketPath.empty()) {
                // As the office records it: from a folder inside the directory.
                fs::create_directory(directory->Path() + "/office-0");
                RecordTempDirectorySocket(directory->Path() + "/office-0", socketPath);
            }
            const std::string path = directory->Path() + "\n";
            if (::write(ends[1], path.data(), path.size()) < 0)
                std::_Exit(1);
            ::pause();
            std::_Exit(0);
        }
        ::close(ends[1]);
        std::string path;
        char c;
        while (::read(ends[0], &c, 1) == 1 && c != '\n')
            path += c;
        ::close(ends[0]);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return path;
    }

    std::string m_base;
    std::string m_oldTmpdir;
    bool m_hadTmpdir = false;
};

TEST_F(TempDirectoryTest, TheDirectoryIsPrivateLockedAndGoesWithTheObject)
{
    std::string path;
    {
        PrivateTempDirectory directory;
        path = directory.Path();
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(fs::path(path).parent_path(), fs::path(m_base));
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // Held: a sweep from anywhere leaves it alone.
        EXPECT_EQ(RemoveStaleTempDirectories(m_base), 0);
        EXPECT_TRUE(fs::exists(path));
        EXPECT_TRUE(fs::is_empty(path)) << "the lock file is beside the directory, not in it";
        std::ifstream lock(path + ".lock");
        long pid = 0;
        lock >> pid;
        EXPECT_EQ(pid, long(::getpid()));
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(path + ".lock"));
}

// Files inside a live private directory are committed without a sync; only
// paths that really lie inside it count.
TEST_F(TempDirectoryTest, OnlyFilesInsideALivePrivateDirectoryAreScratch)
{
    std::string path;
    {
        PrivateTempDirectory directory;
        path = directory.Path();
        ASSERT_FALSE(path.empty());
        EXPECT_TRUE(InScratchFolder(path + "/page.bmp"));
        EXPECT_TRUE(InScratchFolder(path + "/TempTiffFolder/page.bmp"));
        EXPECT_FALSE(InScratchFolder(path));
        EXPECT_FALSE(InScratchFolder(path + "x/page.bmp")) << "a sibling sharing the name's start";
        EXPECT_FALSE(InScratchFolder(path + "/../page.bmp"));
        EXPECT_FALSE(InScratchFolder(m_base + "/page.bmp"));
        // Committing there still gives the whole file under its name.
        ASSERT_TRUE(WriteFileAtomically(path + "/page.bmp", std::string_view("BM")));
        std::ifstream in(path + "/page.bmp");
        std::string text;
        in >> text;
        EXPECT_EQ(text, "BM");
    }
    EXPECT_FALSE(InScratchFolder(path + "/page.bmp")) << "the name may be another's once the directory is gone";
}

TEST_F(TempDirectoryTest, ADirectoryOfAKilledProcessIsRemovedWithItsSocketsAtTheNextStart)
{
    // A socket where an office would leave one, recorded by the dead owner.
    const std::string socketPath = "/tmp/OSL_PIPE_" + std::to_string(::geteuid()) + "_kestrin-test-" +
                                   std::to_string(::getpid());
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ::unlink(socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(sock);

    const std::string stale = LeftByAKilledProcess(socketPath);
    ASSERT_FALSE(stale.empty());
    std::ofstream(stale + "/slide1.png") << "left over";
    ASSERT_TRUE(fs::exists(stale));

    PrivateTempDirectory fresh;  // a control's start
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(stale + ".lock"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(socketPath)));
    EXPECT_TRUE(fs::exists(fresh.Path()));
}

TEST_F(TempDirectoryTest, WhatIsNotAStaleDirectoryOfOursStays)
{
    // Without a lock file (an older kind, or one being made this moment).
    const std::string unlocked = m_base + "/kestrin-AAAAAA";
    fs::create_directory(unlocked);
    // A symbolic link with the name of a stale directory.
    const std::string elsewhere = m_base + "/elsewhere";
    fs::create_directory(elsewhere);
    const std::string link = m_base + "/kestrin-BBBBBB";
    fs::create_directory_symlink(elsewhere, link);
    std::ofstream(link + ".lock") << "1\n";
    // A lock file that is a symbolic link.
    const std::string linkedLock = m_base + "/kestrin-CCCCCC";
    fs::create_directory(linkedLock);
    std::ofstream(elsewhere + "/some.lock") << "1\n";
    fs::create_symlink(elsewhere + "/some.lock", linkedLock + ".lock");
    // Names the directories are not made with.
    const std::string other = m_base + "/kestrin-notours";
    fs::create_directory(other);
    std::ofstream(other + ".lock") << "1\n";

    EXPECT_EQ(RemoveStaleTempDirectories(m_base), 0);
    for (const std::string& path : {unlocked, link, link + ".lock", linkedLock, linkedLock + ".lock", other,
                                    elsewhere + "/some.lock"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;

    // Another user's directory stays too (needs root to make one).
    if (::geteuid() == 0) {
        const std::string foreign = LeftByAKilledProcess();
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_EQ(RemoveStaleTempDirectories(m_base), 0);
        EXPECT_TRUE(fs::exists(foreign));
    }
}

TEST_F(TempDirectoryTest, ALockFileWhoseDirectoryIsGoneIsRemovedOnceFree)
{
    const std::string stale = LeftByAKilledProcess();
    fs::remove_all(stale);
    ASSERT_TRUE(fs::exists(stale + ".lock"));
    EXPECT_EQ(RemoveStaleTempDirectories(m_base), 1);
    EXPECT_FALSE(fs::exists(stale + ".lock"));
}

}  // namespace
}  // namespace kestrin
