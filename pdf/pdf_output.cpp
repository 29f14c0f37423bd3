#include "pdf/pdf_output.h"

#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace kestrin::pdf {

bool MemoryOutput::Write(const std::uint8_t* data, std::size_t size)
{
    m_bytes.append(reinterpret_cast<const char*>(data), size);
    return true;
}

std::unique_ptr<FileOutput> FileOutput::Create(const std::string& path)
{
    auto file = std::make_unique<AtomicFile>(path);
    if (!file->Ok())
        return nullptr;
    const int duplicate = ::dup(file->Descriptor());
    std::FILE* stream = duplicate >= 0 ? ::fdopen(duplicate, "wb") : nullptr;
    if (!stream) {
        if (duplicate >= 0)
            ::close(duplicate);
        return nullptr;
    }
    // Image streams are written in one piece; a large buffer keeps the many
    // short dictionary lines from turning into many system calls.
    std::setvbuf(stream, nullptr, _IOFBF, 1 << 16);
    return std::unique_ptr<FileOutput>(new FileOutput(std::move(file), stream));
}

FileOutput::FileOutput(std::unique_ptr<AtomicFile> file, std::FILE* stream)
    : m_file(std::move(file)), m_stream(stream)
{
}

FileOutput::~FileOutput()
{
    Discard();
}

namespace {

// Every this many bytes written, they start towards the disk, so the disk
// writes while the document is being made and the sync at the end waits
// only for the last of them.
constexpr std::uint64_t kWritebackBytes = std::uint64_t{256} << 10;
// Pieces of at least this many bytes are written without a copy.
constexpr std::size_t kDirectBytes = std::size_t{16} << 10;

}  // namespace

// Starting the writeback makes the kernel find and queue the pages, which
// takes a while per megabyte: a thread of the output's own does it beside
// the writer, for what was written up to the last request. Closing stops
// it, waiting only for a call that is running (the sync does the rest),
// and leaves the thread to end by itself.
struct FileOutput::Writeback {
    std::mutex mutex;
    std::condition_variable wake;
    std::uint64_t requested = 0;
    std::uint64_t started = 0;
    bool stopping = false;
    // Held while the descriptor is in use, which it is until Stop.
    std::mutex calling;
    int descriptor = -1;

    static std::shared_ptr<Writeback> Start(int fd)
    {
        auto writeback = std::make_shared<Writeback>();
        writeback->descriptor = fd;
        std::thread([writeback] { writeback->Run(); }).detach();
        return writeback;
    }

    void Request(std::uint64_t upTo)
    {
        {
            std::lock_guard lock(mutex);
            requested = upTo;
        }
        wake.notify_one();
    }

    void Stop()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        std::lock_guard call(calling);
        descriptor = -1;
    }

    void Run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || requested > started; });
            if (stopping)
                return;
            const std::uint64_t from = started;
            const std::uint64_t length = requested - started;
            started = requested;
            lock.unlock();
            {
                std::lock_guard call(calling);
                // Only a hint: the sync of Close is what makes the file safe.
                if (descriptor >= 0)
                    static_cast<void>(::sync_file_range(descriptor, static_cast<off_t>(from),
                                                        static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE));
            }
            lock.lock();
        }
    }
};

bool FileOutput::Write(const std::uint8_t* data, std::size_t size)
{
    if (!m_stream)
        return false;
    // Large pieces (image data) go out from where they are, not through the
    // stream's buffer.
    if (size >= kDirectBytes) {
        if (std::fflush(m_stream) != 0) {
            m_file->Fail(errno);
            return false;
        }
        const int descriptor = ::fileno(m_stream);
        for (std::size_t done = 0; done < size;) {
            const ssize_t wrote = ::write(descriptor, data + done, size - done);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                m_file->Fail(wrote < 0 ? errno : EIO);
                return false;
            }
            done += static_cast<std::size_t>(wrote);
        }
    } else if (std::fwrite(data, 1, size, m_stream) != size) {
        m_file->Fail(errno);
        return false;
    }
    m_written += size;
    if (m_written - m_writebackFrom >= kWritebackBytes)
        StartWriteback();
    return true;
}

void FileOutput::StartWriteback()
{
    // A failed flush is seen again by the next write or by Close.
    if (!m_stream || m_written == m_writebackFrom || std::fflush(m_stream) != 0)
        return;
    if (!m_writeback) {
        try {
            m_writeback = Writeback::Start(::fileno(m_stream));
        } catch (const std::exception&) {
            // Without a thread the sync at the end does all the writing.
            return;
        }
    }
    m_writeback->Request(m_written);
    m_writebackFrom = m_written;
}

bool FileOutput::CloseStream()
{
    if (!m_stream)
        return true;
    if (m_writeback) {
        m_writeback->Stop();
        m_writeback.reset();
    }
    const bool flushed = std::fflush(m_stream) == 0 && !std::ferror(m_stream);
    if (!flushed)
        m_file->Fail(errno);
    const bool closed = std::fclose(m_stream) == 0;
    if (!closed && flushed)
        m_file->Fail(errno);
    m_stream = nullptr;
    return flushed && closed;
}

bool FileOutput::Close()
{
    const bool streamClosed = CloseStream();
    if (m_file->Committed())
        return true;
    if (!streamClosed) {
        m_file->Discard();
        return false;
    }
    return m_file->Commit();
}

void FileOutput::Discard()
{
    CloseStream();
    if (!m_file->Committed())
        m_file->Discard();
}

int FileOutput::Error() const
{
    return m_file->Error();
}

void CountingSink::Write(std::string_view text)
{
    WriteBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void CountingSink::Write(std::span<const std::uint8_t> bytes)
{
    WriteBytes(bytes.data(), bytes.size());
}

void CountingSink::Print(const char* format, ...)
{
    char buffer[256];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
        // A line that does not fit would be written cut short; refuse it.
        m_failed = true;
        return;
    }
    WriteBytes(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(length));
}

void CountingSink::WriteBytes(const std::uint8_t* data, std::size_t size)
{
    if (m_failed || size == 0)
        return;
    if (!m_target.Write(data, size)) {
        m_failed = true;
        return;
    }
    m_count += size;
}

}  // namespace kestrin::pdf
