#include "pdf/pdf_output.h"

#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <unistd.h>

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

FileOutput::~FileOutput()
{
    Discard();
}

bool FileOutput::Write(const std::uint8_t* data, std::size_t size)
{
    if (!m_stream)
        return false;
    if (std::fwrite(data, 1, size, m_stream) == size)
        return true;
    m_file->Fail(errno);
    return false;
}

void FileOutput::StartWriteback()
{
    // A failed flush is seen again by the next write or by Close.
    if (!m_stream || std::fflush(m_stream) != 0)
        return;
    // Only a hint: the sync of Close is what makes the file safe.
    static_cast<void>(::sync_file_range(::fileno(m_stream), 0, 0, SYNC_FILE_RANGE_WRITE));
}

bool FileOutput::CloseStream()
{
    if (!m_stream)
        return true;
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
