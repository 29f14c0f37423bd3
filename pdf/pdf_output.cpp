#include "pdf/pdf_output.h"

#include <cstdarg>

namespace kestrin::pdf {

bool MemoryOutput::Write(const std::uint8_t* data, std::size_t size)
{
    m_bytes.append(reinterpret_cast<const char*>(data), size);
    return true;
}

std::unique_ptr<FileOutput> FileOutput::Create(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return nullptr;
    // Image streams are written in one piece; a large buffer keeps the many
    // short dictionary lines from turning into many system calls.
    std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
    return std::unique_ptr<FileOutput>(new FileOutput(file));
}

FileOutput::~FileOutput()
{
    Close();
}

bool FileOutput::Write(const std::uint8_t* data, std::size_t size)
{
    if (!m_file)
        return false;
    return std::fwrite(data, 1, size, m_file) == size;
}

bool FileOutput::Close()
{
    if (!m_file)
        return true;
    const bool flushed = std::fflush(m_file) == 0 && !std::ferror(m_file);
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    return flushed && closed;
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
