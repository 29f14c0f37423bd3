// Framing a placeable WMF on what it draws, as the platform plays it, and
// the record scan that tells whether a metafile can draw anything.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "platform/imaging/codecs/decoder_internal.h"

namespace kestrin::imaging {
namespace {

// Builds small placeable WMF files in memory and checks how they are framed, measured and scanned.
// WmfBuilder writes the two headers and then appends records in call order; Bytes closes the file
// and hands out the buffer. Drawing gives the usual sample, a polygon that runs past its window,
// and the tests extend or damage it before passing the bytes to the decoding functions. The
// offsets used in the tests depend on this layout: 22 bytes of placeable header, 18 bytes of WMF
// header, then the records. The last test reads EMF files from disk instead.
class WmfBuilder {
public:
    // A placeable header with the bounding box (0, 0, 100, 100), 1440 units an inch.
    WmfBuilder()
    {
        Put32(0x9AC6CDD7u);
        // Handle, box as left, top, right, bottom, units per inch, two reserved words and the
        // checksum, which stays 0 here.
        for (const int word : {0, 0, 0, 100, 100, 1440, 0, 0, 0})
            Put16(word);
        // The standard header of 9 words: type 1, header size 9, version 0x300; the file size,
        // object count and largest record are left at 0.
        for (const int word : {1, 9, 0x300, 0, 0, 0, 0, 0, 0})
            Put16(word);
    }

    WmfBuilder& Record(std::uint16_t function, std::initializer_list<int> parameters)
    {
        // A record's size counts 16-bit words and includes itself: 2 for the size, 1 for the
        // function, then the parameters. The polygon in Drawing has 7 parameters, so it claims 10
        // words, or 20 bytes.
        Put32(std::uint32_t(3 + parameters.size()));
        Put16(function);
        for (const int parameter : parameters)
            Put16(parameter);
        return *this;
    }

    // Appends the end record (function 0, 3 words) to the builder itself and returns a copy of the
    // buffer. A second call would add a second end record.
    std::vector<std::uint8_t> Bytes() { return Record(0, {}).m_bytes; }

private:
    void Put16(int value)
    {
        // Low byte first, as WMF stores its words; bits above the lowest 16 are dropped.
        m_bytes.push_back(std::uint8_t(value & 0xFF));
        m_bytes.push_back(std::uint8_t((value >> 8) & 0xFF));
    }
    void Put32(std::uint32_t value)
    {
        // Low word first, so 0x9AC6CDD7 is stored as D7 CD C6 9A.
        Put16(int(value & 0xFFFF));
        Put16(int(value >> 16));
    }

    std::vector<std::uint8_t> m_bytes;
};

int Word(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    // The cast makes the word signed, as WMF coordinates are: FF FF reads as -1. The caller must
    // keep at + 1 inside the buffer.
    return std::int16_t(bytes[at] | (bytes[at + 1] << 8));
}

WmfBuilder Drawing()
{
    WmfBuilder wmf;
    // The pen is the first object created and so gets index 0, which SelectObject then names. The
    // polygon's first parameter is its number of points, followed by x, y pairs: (20, 30), (150,
    // 40), (60, 120).
    wmf.Record(0x0103, {8})                 // SetMapMode(anisotropic)
        .Record(0x020B, {0, 0})             // SetWindowOrg(y, x)
        .Record(0x020C, {100, 100})         // SetWindowExt(y, x)
        .Record(0x02FA, {0, 10, 0, 0, 0})   // CreatePenIndirect(solid, 10 wide)
        .Record(0x012D, {0})                // SelectObject
        .Record(0x0324, {3, 20, 30, 150, 40, 60, 120});  // Polygon past the window
    return wmf;
}

TEST(WmfFrame, TheWindowBecomesTheExtentOfTheDrawing)
{
    const std::vector<std::uint8_t> bytes = Drawing().Bytes();
    const auto framed = decoding::FrameWmfOnDrawing(bytes);
    ASSERT_TRUE(framed);
    // Framing overwrites values in place, so the records keep their offsets and the ones worked
    // out below hold for the result.
    ASSERT_EQ(framed->size(), bytes.size());
    // The polygon spans (20, 30) to (150, 120); the pen adds 5 on each side.
    const std::size_t records = 22 + 18;
    // SetMapMode takes 8 bytes, and the size and function of SetWindowOrg 6 more, so its
    // parameters start at byte 54. Those of SetWindowExt follow 10 bytes later: 4 bytes of origin
    // and 6 of the next record's head.
    const std::size_t origin = records + 8 + 6;  // after SetMapMode
    EXPECT_EQ(Word(*framed, origin), 25);        // y
    EXPECT_EQ(Word(*framed, origin + 2), 15);    // x
    // 125 - 25 = 100 high and 155 - 15 = 140 wide, both with the pen's margin counted on either
    // side.
    EXPECT_EQ(Word(*framed, origin + 10), 100);  // height
    EXPECT_EQ(Word(*framed, origin + 12), 140);  // width
    // The placeable box follows, with a checksum that still holds.
    EXPECT_EQ(Word(*framed, 6), 15);
    EXPECT_EQ(Word(*framed, 8), 25);
    EXPECT_EQ(Word(*framed, 10), 155);
    EXPECT_EQ(Word(*framed, 12), 125);
    int checksum = 0;
    // The checksum is the XOR of the ten words before it and is stored in the eleventh, at byte
    // 20.
    for (std::size_t at = 0; at < 20; at += 2)
        checksum ^= (*framed)[at] | ((*framed)[at + 1] << 8);
    EXPECT_EQ(checksum, (*framed)[20] | ((*framed)[21] << 8));
}

TEST(WmfFrame, FilesWithRecordsTheScanDoesNotKnowStayAsTheyAre)
{
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Row rows[] = {
        {"text", Drawing().Record(0x0521, {2, 'a', 'b', 10, 10}).Bytes()},
        {"a second window", Drawing().Record(0x020C, {50, 50}).Bytes()},
        {"no window", WmfBuilder().Record(0x0324, {2, 0, 0, 10, 10}).Bytes()},
        {"a record past the end", [] {
             auto bytes = Drawing().Bytes();
             // Cuts the 6-byte end record and the last 2 bytes of the polygon, which still claims
             // 20 bytes with 18 left.
             bytes.resize(bytes.size() - 8);
             return bytes;
         }()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(decoding::FrameWmfOnDrawing(row.bytes));
    }
}

TEST(WmfFrame, ThePixelSizeIsThePlaceableBoxAt72Dpi)
{
    const std::vector<std::uint8_t> bytes = Drawing().Bytes();
    const auto size = MetafilePixelSize(bytes);
    ASSERT_TRUE(size);
    // The box counts, not the drawing: the polygon reaches x = 150, yet the width is that of the
    // 100 units in the header.
    EXPECT_EQ(size->first, 5);  // 100 units at 1440 an inch: 5 points
    EXPECT_EQ(size->second, 5);
}

TEST(MetafileScan, AWmfMayDrawOnlyWithARecordThatDrawsBeforeItsEnd)
{
    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool mayDraw;
    };
    // The third row starts with the same bytes as the first and is damaged in the loop below. The
    // 4000 x 4000 bitmap would need 48,000,000 bytes. In the two SetDIBitsToDevice rows the second
    // parameter is the number of rows carried, 2 and then 0, and that alone decides between them.
    const Row rows[] = {
        {"a polygon", Drawing().Bytes(), true},
        {"state and objects only", WmfBuilder().Record(0x0103, {8}).Record(0x02FA, {0, 10, 0, 0, 0}).Record(0x012D, {0}).Bytes(),
         false},
        {"a record past the end before the polygon", Drawing().Bytes(), false},
        {"a pattern fill without a bitmap", WmfBuilder().Record(0x0B41, {0x20, 0xCC, 0, 0, 0, 0, 10, 10, 0, 0}).Bytes(),
         true},
        // A 40-byte bitmap header declaring 4000 x 4000 at 24 bits, and 8 bytes of bits.
        {"a bitmap that cannot hold what it declares",
         WmfBuilder()
             .Record(0x0F43, {0x20, 0xCC, 0, 10, 10, 0, 0, 10, 10, 0, 0, 40, 0, 4000, 0, 4000, 0, 1, 24, 0, 0, 0, 0, 0,
                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
             .Bytes(),
         false},
        {"the same bitmap at 2 x 2", WmfBuilder()
                                          .Record(0x0F43, {0x20, 0xCC, 0, 2, 2, 0, 0, 10, 10, 0, 0, 40, 0, 2, 0, 2, 0, 1,
                                                           24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                           0, 0, 0})
                                          .Bytes(),
         true},
        // SetDIBitsToDevice: a 2-pixel-wide bitmap 4000 rows high, of which
        // the record carries 2 rows (12 bytes), then the same claiming none.
        {"a band of a tall bitmap", WmfBuilder()
                                        .Record(0x0D33, {0, 2, 0, 0, 0, 2, 2, 0, 0, 40, 0, 2, 0, 4000, 0, 1, 24, 0, 0,
                                                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                                        .Bytes(),
         true},
        {"a tall bitmap without its rows", WmfBuilder()
                                               .Record(0x0D33, {0, 0, 0, 0, 0, 2, 2, 0, 0, 40, 0, 2, 0, 4000, 0, 1, 24,
                                                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
                                               .Bytes(),
         false},
    };
    for (const Row& row : rows) {
        // A copy, because the table is const and one row has to be altered.
        std::vector<std::uint8_t> bytes = row.bytes;
        // Matched by its name, so renaming the row means changing this line too. Byte 41 is the
        // second byte of the first record's size, which turns 4 words into 0x4004.
        if (std::string(row.name) == "a record past the end before the polygon")
            bytes[22 + 18 + 1] = 0x40;  // the first record claims 16387 words
        const decoding::MetafileScan scan = decoding::ScanWmf(bytes);
        EXPECT_EQ(scan.mayDraw, row.mayDraw) << row.name;
        // The general entry point must give the same answer as the WMF scan beneath it.
        EXPECT_EQ(decoding::MetafileMayHoldPicture(bytes, ImageFormat::Wmf), row.mayDraw) << row.name;
    }
}

TEST(MetafileScan, AnEmfDrawsInProcessUnlessItsBitmapsCannotHoldWhatTheyDeclare)
{
    // Reads raw bytes, with no white space skipped; a file that cannot be opened gives an empty
    // vector.
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    const decoding::MetafileScan drawing = decoding::ScanEmf(read(KESTRIN_SOURCE_DIR "/tests/data/metafile/drawing.emf"));
    EXPECT_TRUE(drawing.mayDraw);
    EXPECT_TRUE(drawing.fitsInProcess);
    // An EMF has a header and an end record in any case, so more than 2 means the scan counted
    // records between them.
    EXPECT_GT(drawing.records, 2u);
    // Its only drawing is a 9800 x 9800 PNG of a few hundred bytes.
    const decoding::MetafileScan png = decoding::ScanEmf(read(KESTRIN_SOURCE_DIR "/tests/imaging/hostile/emf-embedded-png.emf"));
    EXPECT_FALSE(png.mayDraw);
    EXPECT_FALSE(png.fitsInProcess);
}

}  // namespace
}  // namespace kestrin::imaging
