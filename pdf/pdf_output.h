// Byte output of the PDF writer. Every byte of a document goes through one
// CountingSink, whose count is the file position used for the
// cross-reference offsets and the stream markers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/files/atomic_file.h"

namespace kestrin::pdf {

// Where the bytes end up. Write returns false when the bytes could not be
// stored; the sink then stops writing.
class OutputTarget {
public:
    virtual ~OutputTarget() = default;
    virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
    // Starts moving what was written so far towards the disk without
    // waiting for it, so that the sync at the end has less left to wait
    // for. Nothing for a target without a disk.
    virtual void StartWriteback() {}
};

// Keeps the document in memory, for tests and for callers that want bytes.
class MemoryOutput final : public OutputTarget {
public:
    bool Write(const std::uint8_t* data, std::size_t size) override;
    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

// Writes a file all or nothing: the bytes go into a temporary file beside
// the path, which Close renames over it once every byte reached the disk.
// Discard, or destruction without Close, removes the temporary; an existing
// file at the path stays as it was unless Close succeeds.
class FileOutput final : public OutputTarget {
public:
    static std::unique_ptr<FileOutput> Create(const std::string& path);
    ~FileOutput() override;
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    bool Write(const std::uint8_t* data, std::size_t size) override;
    void StartWriteback() override;
    // True when the complete file is in place.
    bool Close();
    void Discard();
    // The errno of the first failure (ENOSPC when the disk is full), 0 when none.
    int Error() const;

private:
    FileOutput(std::unique_ptr<AtomicFile> file, std::FILE* stream);
    bool CloseStream();

    std::unique_ptr<AtomicFile> m_file;
    std::FILE* m_stream;
    // Bytes handed to the stream, and where the part not yet sent towards
    // the disk starts.
    std::uint64_t m_written = 0;
    std::uint64_t m_writebackFrom = 0;
    // The thread that starts the writeback, once there is something to write.
    struct Writeback;
    std::shared_ptr<Writeback> m_writeback;
};

// Counts what the target accepted. After the first refused write the sink
// is failed and drops everything else, so writers can check once per object.
class CountingSink {
public:
    explicit CountingSink(OutputTarget& target) : m_target(target) {}

    void Write(std::string_view text);
    void Write(std::span<const std::uint8_t> bytes);
    // printf-style formatting of one short piece of text (at most 255 bytes).
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::uint64_t Count() const { return m_count; }
    bool Failed() const { return m_failed; }
    void StartWriteback()
    {
        if (!m_failed)
            m_target.StartWriteback();
    }

private:
    void WriteBytes(const std::uint8_t* data, std::size_t size);

    OutputTarget& m_target;
    std::uint64_t m_count = 0;
    bool m_failed = false;
};

}  // namespace kestrin::pdf
