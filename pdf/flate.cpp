#include "pdf/flate.h"

#include <zlib.h>
#ifdef KESTRIN_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>

#include "platform/work/work_pool.h"

namespace kestrin::pdf {
namespace {

Result<std::vector<std::uint8_t>, PdfError> ZlibCompress(std::span<const std::uint8_t> data, std::uint64_t maxBytes)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    if (size > maxBytes)
        return PdfError::ImageObject;
    std::vector<std::uint8_t> out(size);
    if (compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())) != Z_OK)
        return PdfError::CompressionFailed;
    out.resize(size);
    return out;
}

#ifdef KESTRIN_HAVE_LIBDEFLATE

struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

// The two bytes libdeflate starts a zlib stream with at that level, so a
// stream of one block is exactly libdeflate's own.
std::array<std::uint8_t, 2> ZlibHeader(int level)
{
    const unsigned flevel = level < 2 ? 0 : level < 6 ? 1 : level < 8 ? 2 : 3;
    const unsigned header = (0x78u << 8) | (flevel << 6);
    const unsigned checked = header | (31 - header % 31);
    return {static_cast<std::uint8_t>(checked >> 8), static_cast<std::uint8_t>(checked & 0xFF)};
}

// Turns the raw deflate data of a block that is not the stream's last into
// one the next block can follow: the last deflate block's "final" bit is
// cleared, and when that block ends inside a byte an empty stored block
// brings the data to a byte boundary. Only inflating finds where the last
// block starts and ends. False when the data does not inflate.
bool EndWithoutFinalBlock(std::vector<std::uint8_t>& raw)
{
    z_stream stream{};
    if (raw.empty() || inflateInit2(&stream, -15) != Z_OK)
        return false;
    stream.next_in = raw.data();
    stream.avail_in = static_cast<uInt>(raw.size());
    std::size_t headerByte = 0;
    unsigned headerBit = 0;
    unsigned unused = 0;
    std::uint8_t junk[1 << 16];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = junk;
        stream.avail_out = sizeof junk;
        status = inflate(&stream, Z_BLOCK);
        if (status != Z_OK || !(stream.data_type & 128))
            continue;
        // At the end of a block: the bits of the last byte read that are
        // not yet used. After the last block they are its padding (inflate
        // drops them before it says the stream ended); after any other, the
        // next block's header starts there.
        unused = stream.data_type & 7;
        if (!(stream.data_type & 64)) {
            const auto used = static_cast<std::size_t>(stream.next_in - raw.data());
            headerByte = unused == 0 ? used : used - 1;
            headerBit = unused == 0 ? 0 : 8 - unused;
        }
    }
    const bool ended = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!ended)
        return false;
    raw[headerByte] &= static_cast<std::uint8_t>(~(1u << headerBit));
    if (unused == 0)
        return true;
    raw.back() &= static_cast<std::uint8_t>((1u << (8 - unused)) - 1);
    // A stored block's three header bits, in what is left of this byte or
    // (with fewer than three left) spilling into one more, then its empty
    // length and that length's complement.
    if (unused < 3)
        raw.push_back(0);
    raw.insert(raw.end(), {0x00, 0x00, 0xFF, 0xFF});
    return true;
}

// One block of a stream cut into several: its deflate data and its Adler-32.
struct Block {
    std::vector<std::uint8_t> deflate;
    uLong adler = 1;
    bool failed = false;
};

// A thread's compressor, kept for its next block: a new one's tables would
// be new memory to fault in for every block.
libdeflate_compressor* ThreadCompressor()
{
    thread_local const Compressor compressor(libdeflate_alloc_compressor(kLibDeflateLevel));
    return compressor.get();
}

bool CompressBlock(std::span<const std::uint8_t> data, bool last, Block& block)
{
    libdeflate_compressor* const compressor = ThreadCompressor();
    if (!compressor)
        return false;
    block.deflate.resize(libdeflate_deflate_compress_bound(compressor, data.size()));
    const std::size_t size = libdeflate_deflate_compress(compressor, data.data(), data.size(),
                                                         block.deflate.data(), block.deflate.size());
    if (size == 0)
        return false;
    block.deflate.resize(size);
    block.adler = adler32_z(1, data.data(), data.size());
    return last || EndWithoutFinalBlock(block.deflate);
}

Result<std::vector<std::uint8_t>, PdfError> LibDeflateBlocks(std::span<const std::uint8_t> data,
                                                             std::uint64_t maxBytes)
{
    return DeflateBlocks(
        data.size(),
        [data] {
            return BlockFiller([data](std::size_t from, std::size_t length, std::vector<std::uint8_t>&) {
                return data.subspan(from, length);
            });
        },
        maxBytes);
}

Result<std::vector<std::uint8_t>, PdfError> LibDeflateCompress(std::span<const std::uint8_t> data,
                                                               std::uint64_t maxBytes, bool blocks)
{
    if (blocks && data.size() > kFlateBlockBytes)
        return LibDeflateBlocks(data, maxBytes);
    const Compressor compressor(libdeflate_alloc_compressor(kLibDeflateLevel));
    if (!compressor)
        return PdfError::CompressionFailed;
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), data.size());
    if (bound > maxBytes)
        return PdfError::ImageObject;
    std::vector<std::uint8_t> out(bound);
    const std::size_t size = libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), out.data(), out.size());
    if (size == 0)
        return PdfError::CompressionFailed;
    out.resize(size);
    return out;
}

#endif

}  // namespace

#ifdef KESTRIN_HAVE_LIBDEFLATE

Result<std::vector<std::uint8_t>, PdfError> DeflateBlocks(std::size_t size, const std::function<BlockFiller()>& makeFiller,
                                                          std::uint64_t maxBytes)
{
    const std::size_t count = (size + kFlateBlockBytes - 1) / kFlateBlockBytes;
    std::vector<Block> blocks(count);
    // Blocks are handed out one at a time to whichever thread is free, so a
    // thread that drew the short last block or started late takes more.
    std::atomic<std::size_t> next{0};
    const auto threads = static_cast<std::size_t>(std::max(1, work::WorkPool::Shared().Threads()) + 1);
    work::WorkPool::Shared().ParallelFor(std::min(threads, count), 1, [&](std::size_t, std::size_t) {
        BlockFiller fill;
        std::vector<std::uint8_t> buffer;
        try {
            fill = makeFiller();
        } catch (const std::exception&) {
        }
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            const std::size_t from = i * kFlateBlockBytes;
            const std::size_t length = std::min(kFlateBlockBytes, size - from);
            try {
                const std::span<const std::uint8_t> piece =
                    fill ? fill(from, length, buffer) : std::span<const std::uint8_t>{};
                blocks[i].failed = piece.size() != length || !CompressBlock(piece, i + 1 == count, blocks[i]);
            } catch (const std::exception&) {
                blocks[i].failed = true;
            }
        }
    });
    std::uint64_t total = 6;
    for (const Block& block : blocks) {
        if (block.failed)
            return PdfError::CompressionFailed;
        total += block.deflate.size();
    }
    if (total > maxBytes)
        return PdfError::ImageObject;
    std::vector<std::uint8_t> out;
    out.reserve(total);
    const auto header = ZlibHeader(kLibDeflateLevel);
    out.insert(out.end(), header.begin(), header.end());
    uLong adler = 1;
    for (std::size_t i = 0; i < count; ++i) {
        out.insert(out.end(), blocks[i].deflate.begin(), blocks[i].deflate.end());
        const std::size_t length = std::min(kFlateBlockBytes, size - i * kFlateBlockBytes);
        adler = i == 0 ? blocks[i].adler : adler32_combine64(adler, blocks[i].adler, static_cast<z_off64_t>(length));
        blocks[i].deflate = {};
    }
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(adler >> shift));
    return out;
}

#endif

Result<std::vector<std::uint8_t>, PdfError> DeflateStream(std::span<const std::uint8_t> data, FlateEncoder encoder,
                                                          std::uint64_t maxBytes, bool blocks)
{
#ifdef KESTRIN_HAVE_LIBDEFLATE
    if (encoder == FlateEncoder::LibDeflate)
        return LibDeflateCompress(data, maxBytes, blocks);
#else
    // Without libdeflate every stream is zlib's, in one piece.
    static_cast<void>(encoder);
    static_cast<void>(blocks);
#endif
    return ZlibCompress(data, maxBytes);
}

}  // namespace kestrin::pdf
