/*
 * Keeps the class registry in a text file with one entry a line. RegistryText holds each line as
 * raw text together with its parsed entry, if it has one, so comments and lines it cannot read
 * survive an edit. UpdateRegistryFile makes the folders, takes an exclusive lock, reads, lets the
 * caller edit and replaces the file by renaming. ReadRegistryFile takes no lock and relies on the
 * rename to see either the old or the new file whole. Keys and value names are compared without
 * regard to ASCII case.
 */
#include "module/registry_file.h"

#include "platform/files/atomic_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kestrin::registry {

namespace {

constexpr std::string_view kSeparator = " = ";
constexpr std::string_view kHeader =
    "# Kestrin class registry: key path[:value name] = value, one entry a line.\n";

// Changes A to Z only, whatever the locale, so bytes of non-ASCII characters have to match
// exactly.
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

// True when `key` is `root` or lies below it.
bool InTree(std::string_view key, std::string_view root)
{
    if (key.size() < root.size() || !EqualNoCase(key.substr(0, root.size()), root))
        return false;
    // The character after the root must be a slash: "CLSID/{a}" lies in "CLSID", but "CLSIDs" does
    // not. The size check above keeps the index in range.
    return key.size() == root.size() || key[root.size()] == '/';
}

// Keeps a value on one line. The backslash itself is doubled, as otherwise a value holding a
// backslash followed by "n" would come back as a line break.
std::string Escape(std::string_view value)
{
    std::string text;
    text.reserve(value.size());
    for (char c : value) {
        if (c == '\\')
            text += "\\\\";
        else if (c == '\n')
            text += "\\n";
        else if (c == '\r')
            text += "\\r";
        else
            text += c;
    }
    return text;
}

std::string Unescape(std::string_view text)
{
    std::string value;
    value.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash before any character other than "n" or "r" yields that character, which also
        // undoes the doubling. A single one at the very end has nothing to escape and is kept.
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            value += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
            value += text[i];
        }
    }
    return value;
}

// Only the value is escaped. Callers must keep line breaks and " = " out of key and name, and ":"
// out of the key, or ParseLine will split the line elsewhere.
std::string FormatLine(const Entry& entry)
{
    std::string line = entry.key;
    if (!entry.name.empty())
        line += ":" + entry.name;
    line += kSeparator;
    line += Escape(entry.value);
    return line;
}

std::optional<Entry> ParseLine(std::string_view line)
{
    if (line.empty() || line.front() == '#')
        return std::nullopt;
    std::string_view path;
    std::string_view value;
    // The first separator counts, so a value may contain it: "a = b = c" gives the key "a" and the
    // value "b = c".
    if (const std::size_t at = line.find(kSeparator); at != std::string_view::npos) {
        path = line.substr(0, at);
        value = line.substr(at + kSeparator.size());
    } else if (line.size() >= 2 && line.substr(line.size() - 2) == " =") {
        // An empty value whose trailing blank an editor took away.
        path = line.substr(0, line.size() - 2);
    } else {
        return std::nullopt;
    }
    // A line such as " = x" names no key, so it is kept as plain text and not as an entry.
    if (path.empty())
        return std::nullopt;
    Entry entry;
    // "K/InprocServer32:ThreadingModel = Apartment" gives the key "K/InprocServer32" and the name
    // "ThreadingModel". Without a colon the name stays empty, which stands for the key's default
    // value.
    if (const std::size_t colon = path.find(':'); colon != std::string_view::npos) {
        entry.key = std::string(path.substr(0, colon));
        entry.name = std::string(path.substr(colon + 1));
    } else {
        entry.key = std::string(path);
    }
    entry.value = Unescape(value);
    return entry;
}

// "/" and "." are their own parents, and MakeFolders relies on this to end its recursion.
std::string ParentFolder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Reads errno, so call it straight after the failed system call or set errno first.
ModuleError SystemError(std::string_view what, const std::string& path)
{
    return {std::string(what) + " " + path + ": " + std::strerror(errno)};
}

Result<void, ModuleError> MakeFolders(const std::string& folder)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return {};
        errno = ENOTDIR;
        return SystemError("cannot use the folder", folder);
    }
    // Parents come first: for "/a/b/c" with only "/a" present, the calls go up to "/a", then
    // create "/a/b" and "/a/b/c" on the way back.
    const std::string parent = ParentFolder(folder);
    if (parent != folder)
        KESTRIN_TRY(MakeFolders(parent));
    // EEXIST is no failure, since another process may have created the folder after the stat
    // above. New folders are open to their owner only.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return SystemError("cannot create the folder", folder);
    return {};
}

// Owns one file descriptor and closes it at the end of its scope; a negative number means none.
// For the lock file, closing is also what releases the lock.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    ~Descriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        // After the swap, the descriptor held so far is closed by the destructor of `other`.
        std::swap(m_descriptor, other.m_descriptor);
        return *this;
    }
    int Get() const { return m_descriptor; }
    // Closes now; false when close reports a failed write-back.
    bool Close()
    {
        const int descriptor = m_descriptor;
        m_descriptor = -1;
        return ::close(descriptor) == 0;
    }

private:
    int m_descriptor;
};

// Writes `text` to a new file beside `path` and renames it over `path`.
Result<void, ModuleError> ReplaceFile(const std::string& path, const std::string& text)
{
    // Asked before Commit, after which the path exists in either case.
    const bool exists = ::access(path.c_str(), F_OK) == 0;
    AtomicFile file(path);
    const auto fail = [&](std::string_view what) {
        // SystemError takes its text from errno, so the file's own error is put there first. The
        // message is built before Discard, whose system calls could change errno.
        errno = file.Error();
        ModuleError error = SystemError(what, path);
        file.Discard();
        return error;
    };
    if (!file.Ok())
        return fail("cannot create a temporary file beside");
    // A new registry is 0644; a replaced one keeps its permissions.
    if (!exists && ::fchmod(file.Descriptor(), 0644) != 0)
        file.Fail(errno);
    if (!file.Write(text))
        return fail("cannot write");
    if (!file.Commit())
        return fail("cannot replace");
    return {};
}

}  // namespace

// The first usable source wins: KESTRIN_REGISTRY as it stands, then XDG_CONFIG_HOME, then
// ".config" in the home folder. With only HOME=/home/u set, the result is
// "/home/u/.config/kestrin/registry".
std::string RegistryPath()
{
    if (const char* explicitPath = std::getenv("KESTRIN_REGISTRY"); explicitPath && *explicitPath)
        return explicitPath;
    std::string configHome;
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        configHome = xdg;
    } else {
        std::string home;
        if (const char* variable = std::getenv("HOME"); variable && variable[0] == '/') {
            home = variable;
        } else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && user->pw_dir[0] == '/') {
            // Copied at once, because getpwuid returns static storage that a later call may
            // overwrite.
            home = user->pw_dir;
        }
        // UpdateRegistryFile turns the empty path into the kNoRegistryPath error.
        if (home.empty())
            return {};
        configHome = home + "/.config";
    }
    return configHome + "/kestrin/registry";
}

RegistryText RegistryText::Parse(std::string_view text)
{
    RegistryText registry;
    // A final line break adds no empty line: "a" with one break gives one line, with two breaks
    // two. Blank lines inside the text are kept.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
        // A line ends at "\n", "\r\n" or any run of "\r" before "\n": a kept
        // "\r" would be taken as part of the line end when the text is read
        // again, so the text would not survive a round trip.
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        registry.m_lines.push_back({std::string(line), ParseLine(line)});
    }
    return registry;
}

// Writes the raw text and not the entries, so untouched lines keep their spelling. A last line
// that had no line break gets one.
std::string RegistryText::Serialize() const
{
    std::string text;
    if (m_lines.empty())
        return text;
    for (const Line& line : m_lines) {
        text += line.text;
        text += '\n';
    }
    return text;
}

// With duplicate entries the first one counts, and Set changes that same one. The pointer is valid
// only until the lines change.
const std::string* RegistryText::Find(std::string_view key, std::string_view name) const
{
    for (const Line& line : m_lines) {
        if (line.entry && EqualNoCase(line.entry->key, key) && EqualNoCase(line.entry->name, name))
            return &line.entry->value;
    }
    return nullptr;
}

bool RegistryText::Set(std::string_view key, std::string_view name, std::string_view value)
{
    Entry entry {std::string(key), std::string(name), std::string(value)};
    for (Line& line : m_lines) {
        if (line.entry && EqualNoCase(line.entry->key, key) && EqualNoCase(line.entry->name, name)) {
            // An equal value reports no change, which lets UpdateRegistryFile skip the write. On a
            // change, the line also takes over the caller's spelling of key and name.
            if (line.entry->value == value)
                return false;
            line.text = FormatLine(entry);
            line.entry = std::move(entry);
            return true;
        }
    }
    // A new registry starts with the header. Its line break is cut off because Serialize adds one
    // to every line.
    if (m_lines.empty())
        m_lines.push_back({std::string(kHeader.substr(0, kHeader.size() - 1)), std::nullopt});
    // Braced initialisers run from left to right, so the line is formatted before the entry is
    // moved from.
    m_lines.push_back({FormatLine(entry), std::move(entry)});
    return true;
}

bool RegistryText::RemoveTree(std::string_view key)
{
    const std::size_t before = m_lines.size();
    // Takes the key's own values, duplicates and everything below it. Lines without an entry stay,
    // so the header remains even when the last entry goes.
    std::erase_if(m_lines, [&](const Line& line) { return line.entry && InTree(line.entry->key, key); });
    return m_lines.size() != before;
}

bool RegistryText::HasTree(std::string_view key) const
{
    for (const Line& line : m_lines) {
        if (line.entry && InTree(line.entry->key, key))
            return true;
    }
    return false;
}

bool RegistryText::HasSubkeys(std::string_view key) const
{
    for (const Line& line : m_lines) {
        // The longer key is what leaves out values of the key itself: "TypeLib/{id}/1.0" counts as
        // a subkey of "TypeLib/{id}", a named value on "TypeLib/{id}" does not.
        if (line.entry && line.entry->key.size() > key.size() && InTree(line.entry->key, key))
            return true;
    }
    return false;
}

std::vector<Entry> RegistryText::Entries() const
{
    std::vector<Entry> entries;
    for (const Line& line : m_lines) {
        if (line.entry)
            entries.push_back(*line.entry);
    }
    return entries;
}

Result<RegistryText, ModuleError> ReadRegistryFile(const std::string& path)
{
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        // A missing file reads as an empty registry, so the first registration needs no special
        // case.
        if (errno == ENOENT)
            return RegistryText {};
        return SystemError("cannot open", path);
    }
    std::string bytes;
    char buffer[8192];
    for (;;) {
        // A read may return fewer bytes than asked for, so only a count of 0 means the end of the
        // file.
        const ssize_t count = ::read(file.Get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return SystemError("cannot read", path);
        }
        if (count == 0)
            break;
        bytes.append(buffer, std::size_t(count));
    }
    return RegistryText::Parse(bytes);
}

Result<void, ModuleError> UpdateRegistryFile(const std::string& path, const std::function<bool(RegistryText&)>& edit)
{
    if (path.empty())
        return ModuleError {kNoRegistryPath};
    // The lock file lies in the same folder, so the folder has to exist before the lock can be
    // taken.
    KESTRIN_TRY(MakeFolders(ParentFolder(path)));

    // The lock is on a file of its own because ReplaceFile puts a new file at `path`: a lock on
    // the old one would not stop a writer that opens the new one.
    const std::string lockPath = path + ".lock";
    // flock needs no write access, so a lock file someone else created
    // serves when it can only be read.
    Descriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    // When this open fails as well, errno is still its own: the temporary holds a negative number
    // after the swap and closes nothing.
    if (lock.Get() < 0 && errno == EACCES)
        lock = Descriptor(::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (lock.Get() < 0)
        return SystemError("cannot open the lock file", lockPath);
    while (::flock(lock.Get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return SystemError("cannot lock", lockPath);
    }

    // Read only once the lock is held. Text read earlier could miss another writer's change, and
    // writing it back would undo that change.
    KESTRIN_TRY_ASSIGN(RegistryText text, ReadRegistryFile(path));
    if (!edit(text))
        return {};
    return ReplaceFile(path, text.Serialize());
    // The lock goes with the descriptor; the lock file stays, since removing
    // it would let two writers lock different files.
}

}  // namespace kestrin::registry
