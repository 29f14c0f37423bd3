#include "platform/office/profile_template.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin::office {

namespace fs = std::filesystem;

namespace {

bool AbsolutePath(const char* value)
{
    return value && value[0] == '/';
}

// The folder the templates live in, made when missing. Only a folder of
// this user that nobody else may write will do: a template planted by
// someone else would become the profile of every office.
std::optional<std::string> CacheFolder()
{
    std::string folder;
    if (const char* setting = std::getenv("KESTRIN_OFFICE_PROFILE_CACHE")) {
        if (!AbsolutePath(setting))
            return std::nullopt;
        folder = setting;
    } else if (const char* cache = std::getenv("XDG_CACHE_HOME"); AbsolutePath(cache)) {
        folder = std::string(cache) + "/kestrin";
    } else if (const char* home = std::getenv("HOME"); AbsolutePath(home)) {
        folder = std::string(home) + "/.cache/kestrin";
    } else {
        return std::nullopt;
    }
    std::error_code error;
    fs::create_directories(fs::path(folder).parent_path(), error);
    ::mkdir(folder.c_str(), 0700);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::nullopt;
    return folder;
}

std::uint64_t Fnv1a(std::string_view bytes, std::uint64_t hash = 14695981039346656037ull)
{
    for (const char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Copies the folders and regular files under `from` into the existing
// folder `to`; links and anything else are left out.
bool CopyTree(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    for (fs::recursive_directory_iterator entry(from, error), end; !error && entry != end; entry.increment(error)) {
        const fs::file_status status = entry->symlink_status(error);
        if (error)
            return false;
        const fs::path target = to / fs::relative(entry->path(), from, error);
        if (error)
            return false;
        if (fs::is_directory(status)) {
            if (!fs::create_directory(target, error) || error)
                return false;
        } else if (fs::is_regular_file(status)) {
            if (!fs::copy_file(entry->path(), target, error) || error)
                return false;
        }
    }
    return !error;
}

}  // namespace

ProfileTemplate ProfileTemplate::For(const std::string& program, std::string_view settings)
{
    ProfileTemplate result;
    // The installation is told apart by where its program really is and by
    // its version file, which every package of it rewrites.
    std::error_code error;
    const fs::path real = fs::canonical(program, error);
    if (error)
        return result;
    const fs::path versionFile = real.parent_path() / "versionrc";
    std::ifstream versionStream(versionFile, std::ios::binary);
    const std::string version((std::istreambuf_iterator<char>(versionStream)), std::istreambuf_iterator<char>());
    struct stat info {};
    if (version.empty() || ::stat(versionFile.c_str(), &info) != 0)
        return result;
    const std::optional<std::string> folder = CacheFolder();
    if (!folder)
        return result;
    std::uint64_t key = Fnv1a(real.string());
    key = Fnv1a(std::string_view("\0", 1), key);
    key = Fnv1a(version, key);
    key = Fnv1a(std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec), key);
    key = Fnv1a(settings, key);
    char name[40];
    std::snprintf(name, sizeof name, "office-profile-%016llx", static_cast<unsigned long long>(key));
    result.m_path = *folder + "/" + name;
    return result;
}

bool ProfileTemplate::CopyTo(const std::string& profile) const
{
    struct stat info {};
    if (!Known() || ::lstat(m_path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    std::error_code error;
    fs::create_directories(fs::path(profile).parent_path(), error);
    if (error || !fs::create_directory(profile, error) || error)
        return false;
    if (CopyTree(m_path, profile))
        return true;
    fs::remove_all(profile, error);
    return false;
}

void ProfileTemplate::Keep(const std::string& profile) const
{
    struct stat info {};
    if (!Known() || ::lstat(m_path.c_str(), &info) == 0)
        return;
    std::string staging = fs::path(m_path).parent_path().string() + "/.office-profile-XXXXXX";
    if (!::mkdtemp(staging.data()))
        return;
    // Another process may keep its own at the same time: the first rename
    // wins, and the other's staging copy goes.
    if (!CopyTree(profile, staging) || ::rename(staging.c_str(), m_path.c_str()) != 0) {
        std::error_code error;
        fs::remove_all(staging, error);
    }
}

}  // namespace kestrin::office
