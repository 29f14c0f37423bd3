// The Flate encoders: zlib's bytes exactly; libdeflate's stream, cut into
// blocks compressed apart when large, is one zlib stream that inflates to
// the data, the same bytes on every run.
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pdf/flate.h"
#include "pdf_test_support.h"

namespace kestrin::pdf {
namespace {

// The generator starts from a fixed seed, so a given size and kind yield the same bytes on every
// run. In the compressible case a byte is a step that holds for 97 positions plus two changing low
// bits: at i = 200 the step is 200 / 97 % 7 * 30 = 60, so the byte lies between 60 and 63.
std::vector<std::uint8_t> Data(std::size_t size, bool compressible)
{
    std::vector<std::uint8_t> data(size);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        // The unsigned product wraps modulo 2^32 by definition. The values are taken from the top
        // bits because the low bits of such a generator repeat after short periods.
        state = state * 1103515245u + 12345u;
        // Runs of a few values, like the rows of a scan; or noise.
        data[i] = compressible ? static_cast<std::uint8_t>((i / 97) % 7 * 30 + (state >> 30))
                               : static_cast<std::uint8_t>(state >> 24);
    }
    return data;
}

std::string AsText(const std::vector<std::uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

TEST(Flate, ZlibGivesTheBytesOfCompress)
{
    const std::vector<std::uint8_t> data = Data(3 * kFlateBlockBytes + 17, true);
    // UINT64_MAX as the limit keeps the size check out of this test.
    const auto stream = DeflateStream(data, FlateEncoder::Zlib, UINT64_MAX);
    ASSERT_TRUE(stream.ok());
    std::vector<std::uint8_t> expected(compressBound(data.size()));
    // compress reads this as the capacity of the buffer and overwrites it with the length written,
    // hence the resize afterwards.
    uLongf size = expected.size();
    ASSERT_EQ(compress(expected.data(), &size, data.data(), data.size()), Z_OK);
    expected.resize(size);
    EXPECT_EQ(*stream, expected);
}

TEST(Flate, LibDeflateStreamsInflateToTheDataWhereverTheBlocksEnd)
{
    struct Row {
        const char* name;
        std::size_t size;
        bool compressible;
    };
    const Row rows[] = {
        {"empty", 0, true},
        {"one byte", 1, true},
        {"one block", kFlateBlockBytes, true},
        {"one block and a byte", kFlateBlockBytes + 1, true},
        {"five blocks and some", 5 * kFlateBlockBytes + 4321, true},
        {"noise, stored blocks", 2 * kFlateBlockBytes + 3, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::uint8_t> data = Data(row.size, row.compressible);
        const auto stream = DeflateStream(data, FlateEncoder::LibDeflate, UINT64_MAX);
        ASSERT_TRUE(stream.ok());
        // Two header bytes and the four-byte checksum are the least a zlib stream can hold.
        // Asserting this first also keeps the two indexed reads below within the vector.
        ASSERT_GE(stream->size(), 6u);
        // libdeflate's header at its default level, as zlib's own.
        EXPECT_EQ((*stream)[0], 0x78);
        EXPECT_EQ((*stream)[1], 0x9C);
        // InflateAll accepts a single complete stream with no input left over, so blocks emitted
        // as separate zlib streams would fail here.
        EXPECT_EQ(test::InflateAll(AsText(*stream)), AsText(data));
        const auto again = DeflateStream(data, FlateEncoder::LibDeflate, UINT64_MAX);
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(*again, *stream);
        // Uncut, the stream inflates to the same data.
        const auto whole = DeflateStream(data, FlateEncoder::LibDeflate, UINT64_MAX, false);
        ASSERT_TRUE(whole.ok());
        EXPECT_EQ(test::InflateAll(AsText(*whole)), AsText(data));
        // Tiny inputs are left out because a few bytes of overhead would already exceed the one
        // percent allowed.
        if (row.compressible && row.size > 1000) {
            const auto zlib = DeflateStream(data, FlateEncoder::Zlib, UINT64_MAX);
            ASSERT_TRUE(zlib.ok());
            EXPECT_LE(stream->size(), zlib->size() + zlib->size() / 100);
        }
    }
}

TEST(Flate, AStreamBeyondTheLimitIsTheImagesError)
{
    // Noise does not shrink, so two blocks of it cannot fit a limit of one block with either
    // encoder.
    const std::vector<std::uint8_t> data = Data(2 * kFlateBlockBytes, false);
    for (FlateEncoder encoder : {FlateEncoder::Zlib, FlateEncoder::LibDeflate}) {
        const auto stream = DeflateStream(data, encoder, kFlateBlockBytes);
        ASSERT_FALSE(stream.ok());
        EXPECT_EQ(stream.error(), PdfError::ImageObject);
    }
}

}  // namespace
}  // namespace kestrin::pdf
