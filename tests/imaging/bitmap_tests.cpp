// Bitmap invariants over every pixel format: quarter turns and flips, copies,
// conversions, frames and property items.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <utility>

#include "platform/imaging/bitmap.h"

namespace kestrin::imaging {
namespace {

// Undefined is left out because Create refuses it. The list feeds both the parameterised tests and
// the same-size check in the ScaledCopy test.
constexpr std::array kAllFormats {
    PixelFormat::Indexed1, PixelFormat::Indexed4, PixelFormat::Indexed8, PixelFormat::Gray16,
    PixelFormat::Rgb555,   PixelFormat::Rgb565,   PixelFormat::Argb1555, PixelFormat::Rgb24,
    PixelFormat::Rgb32,    PixelFormat::Argb32,   PixelFormat::Pargb32,  PixelFormat::Rgb48,
    PixelFormat::Argb64,   PixelFormat::Pargb64,
};

// The stored bits of pixel (x, y), whatever the format (up to 64 bits).
std::uint64_t StoredBits(const Bitmap& bitmap, int x, int y)
{
    const int bits = BitsPerPixel(bitmap.Format());
    const std::uint8_t* row = bitmap.Row(y);
    if (bits < 8) {
        // Indices are packed from the high bit down. For 4 bits and x = 3, bit is 12, so byte 1 is
        // shifted by 8 - 4 - 4 = 0 and its low nibble remains; for 1 bit and x = 10, byte 1 is
        // shifted by 5.
        const int bit = x * bits;
        return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1u);
    }
    // Starting from zero keeps the bytes that memcpy does not fill defined, such as the upper five
    // for a 24-bit pixel. The results are only compared with each other, so the machine's byte
    // order does not matter.
    std::uint64_t value = 0;
    std::memcpy(&value, row + static_cast<std::size_t>(x) * static_cast<std::size_t>(bits / 8),
                static_cast<std::size_t>(bits / 8));
    return value;
}

// An odd-sized bitmap of random bytes (width 13 puts 1- and 4-bit rows off
// byte boundaries), with a palette that tells the indices apart.
Bitmap Noise(PixelFormat format, int width = 13, int height = 7)
{
    Bitmap bitmap = Bitmap::Create(width, height, format).value();
    // The seed depends on the format alone, so a failure can be repeated, and two calls with the
    // same format and size give the same bytes. The ContentStamp test builds on that.
    std::mt19937 random(static_cast<unsigned>(format) * 7919u + 1u);
    for (auto& byte : bitmap.Pixels())
        byte = static_cast<std::uint8_t>(random());
    if (IsIndexed(format)) {
        std::vector<Argb> palette(static_cast<std::size_t>(1) << BitsPerPixel(format));
        // The factor 37 is odd, so the red values, taken modulo 256, do not repeat within 256
        // entries: index 7 gives 259, stored as 3. A mixed-up index therefore changes the colour.
        for (std::size_t i = 0; i < palette.size(); ++i)
            palette[i] = MakeArgb(255, std::uint8_t(i * 37), std::uint8_t(i * 11), std::uint8_t(255 - i));
        bitmap.SetPalette(palette);
    }
    // The two resolutions differ so that a quarter turn that forgets to swap them is noticed.
    bitmap.SetResolution(300, 150);
    return bitmap;
}

bool SamePixels(const Bitmap& a, const Bitmap& b)
{
    // Size and format are compared first, so the loops below read only coordinates that exist in
    // both bitmaps. Comparing pixel by pixel leaves row padding out of the result.
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Format() != b.Format())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (StoredBits(a, x, y) != StoredBits(b, x, y))
                return false;
    return true;
}

// The fixture holds no state; it only carries the format, and each TEST_P below runs once for
// every entry of kAllFormats.
class EveryFormat : public ::testing::TestWithParam<PixelFormat> {};

TEST_P(EveryFormat, QuarterTurnsAndFlipsGiveTheOriginalBack)
{
    const Bitmap original = Noise(GetParam());
    struct Sequence {
        const char* name;
        std::vector<RotateFlip> steps;
    };
    // Every sequence adds up to no change. The half turn takes (x, y) to (width - 1 - x, height -
    // 1 - y), which is just what the two mirrors undo.
    const Sequence sequences[] = {
        {"four clockwise quarter turns", std::vector(4, RotateFlip::Rotate90FlipNone)},
        {"four counter-clockwise quarter turns", std::vector(4, RotateFlip::Rotate270FlipNone)},
        {"two half turns", std::vector(2, RotateFlip::Rotate180FlipNone)},
        {"two mirrors left-right", std::vector(2, RotateFlip::RotateNoneFlipX)},
        {"two mirrors top-bottom", std::vector(2, RotateFlip::RotateNoneFlipY)},
        {"quarter turn and back", {RotateFlip::Rotate90FlipNone, RotateFlip::Rotate270FlipNone}},
        {"half turn is both mirrors", {RotateFlip::Rotate180FlipNone, RotateFlip::RotateNoneFlipX, RotateFlip::RotateNoneFlipY}},
        {"no operation", {RotateFlip::RotateNoneFlipNone}},
    };
    for (const Sequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        // Each sequence starts from a new clone, so a wrong result in one does not spoil the next.
        Bitmap turned = original.Clone().value();
        for (RotateFlip step : sequence.steps)
            ASSERT_EQ(turned.ApplyRotateFlip(step), Status::Ok);
        EXPECT_TRUE(SamePixels(turned, original));
        EXPECT_EQ(turned.Palette(), original.Palette());
    }
}

TEST_P(EveryFormat, QuarterTurnMovesPixelsClockwise)
{
    const Bitmap original = Noise(GetParam());
    Bitmap turned = original.Clone().value();
    ASSERT_EQ(turned.ApplyRotateFlip(RotateFlip::Rotate90FlipNone), Status::Ok);
    ASSERT_EQ(turned.Width(), original.Height());
    ASSERT_EQ(turned.Height(), original.Width());
    // The row length has to be worked out again for the new width, 7 pixels instead of 13.
    EXPECT_EQ(turned.Stride(), MinimumStride(GetParam(), turned.Width()));
    // The resolutions swap along with the sides, so the horizontal one is now 150.
    EXPECT_EQ(turned.DpiX(), original.DpiY());
    // Pixel (x, y) moves to (height - 1 - y, x). With height 7 the top-left pixel (0, 0) lands at
    // (6, 0), the top right, which fixes the direction; the round trips above would also pass if
    // both turns went the wrong way.
    for (int y = 0; y < original.Height(); ++y)
        for (int x = 0; x < original.Width(); ++x)
            ASSERT_EQ(StoredBits(turned, original.Height() - 1 - y, x), StoredBits(original, x, y)) << x << "," << y;
    Bitmap mirrored = original.Clone().value();
    ASSERT_EQ(mirrored.ApplyRotateFlip(RotateFlip::RotateNoneFlipX), Status::Ok);
    // Two mirrors in a row would also cancel out if each did nothing, so a single one is checked
    // here against the opposite end of row 3.
    EXPECT_EQ(StoredBits(mirrored, 0, 3), StoredBits(original, original.Width() - 1, 3));
}

TEST_P(EveryFormat, CopiesAreIndependentAndComplete)
{
    Bitmap original = Noise(GetParam());
    original.SetPropertyItem({270, 2, {'h', 'i', 0}});
    Bitmap copy = original.Clone().value();
    EXPECT_TRUE(SamePixels(copy, original));
    EXPECT_EQ(copy.Palette(), original.Palette());
    EXPECT_EQ(copy.DpiX(), 300);
    ASSERT_NE(copy.FindPropertyItem(270), nullptr);
    // Flipping all bits guarantees a different byte, whatever the random value was.
    copy.Pixels()[0] ^= 0xFF;
    EXPECT_NE(copy.Pixels()[0], original.Pixels()[0]);

    // A rectangle off byte boundaries, in the own format and converted.
    const Rect rect {3, 2, 7, 4};
    // Column 3 starts inside a byte for 1-bit pixels and in a low nibble for 4-bit ones, so the
    // copy has to shift bits and cannot simply copy whole bytes.
    const Bitmap same = original.CopyRect(rect).value();
    const Bitmap rgb = original.CopyRect(rect, PixelFormat::Rgb24).value();
    const Bitmap argb = original.CopyRect(rect, PixelFormat::Argb32).value();
    ASSERT_EQ(same.Format(), GetParam());
    ASSERT_EQ(rgb.Format(), PixelFormat::Rgb24);
    const std::vector<std::uint8_t> packed = original.ReadRgb24(rect);
    // The packed rows follow each other without padding: 7 pixels of 3 bytes in 4 rows make 84
    // bytes.
    ASSERT_EQ(packed.size(), 7u * 4u * 3u);
    for (int y = 0; y < rect.height; ++y)
        for (int x = 0; x < rect.width; ++x) {
            const Argb expected = original.PixelAt(rect.left + x, rect.top + y);
            ASSERT_EQ(StoredBits(same, x, y), StoredBits(original, rect.left + x, rect.top + y));
            ASSERT_EQ(argb.PixelAt(x, y), expected);
            // Rgb24 has no alpha and reads back as opaque. The colour must be the unblended one,
            // even where the source pixel is translucent.
            ASSERT_EQ(rgb.PixelAt(x, y), expected | 0xFF000000u);
            // Pixel (2, 1) starts at byte (1 * 7 + 2) * 3 = 27, and its bytes are in the order
            // blue, green, red.
            const std::uint8_t* p = &packed[(static_cast<std::size_t>(y) * std::size_t(rect.width) + std::size_t(x)) * 3];
            ASSERT_EQ(MakeArgb(255, p[2], p[1], p[0]), expected | 0xFF000000u);
        }
    // (12, 6) is the last pixel of the 13 by 7 bitmap, where a conversion that stops short would
    // show.
    EXPECT_EQ(original.ToArgb32()->PixelAt(12, 6), original.PixelAt(12, 6));
}

// The format name becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, ::testing::ValuesIn(kAllFormats),
                         [](const auto& testInfo) { return std::string(PixelFormatName(testInfo.param)); });

// Copies share pixel memory until one side writes; a write on either side,
// a turn or a replacement of the memory leaves the other side as it was.
TEST(SharedPixels, AWriteOnEitherSideLeavesTheOtherAsItWas)
{
    Bitmap original = Noise(PixelFormat::Rgb24);
    // Reads go through a const reference because the non-const Row and Pixels count as writes and
    // would end the sharing under test.
    const Bitmap& readOnly = original;
    const std::vector<std::uint8_t> before(readOnly.Pixels().begin(), readOnly.Pixels().end());
    const Bitmap copy = original.Clone().value();
    EXPECT_TRUE(original.SharesPixels());
    // Equal addresses show that the clone really shares the memory; equal contents would not prove
    // it.
    EXPECT_EQ(copy.Pixels().data(), readOnly.Pixels().data());

    // Asking for a writable row gives the original its own memory first. The copy is then the sole
    // owner of the old block, so neither side reports sharing any more.
    original.Row(0)[0] ^= 0xFF;
    EXPECT_FALSE(original.SharesPixels());
    EXPECT_FALSE(copy.SharesPixels());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), copy.Pixels().begin(), copy.Pixels().end()));
    EXPECT_NE(readOnly.Pixels()[0], before[0]);

    // The three clones below all share the memory of copy, and each is changed in another way:
    // turned in place, turned with swapped sides, or given new memory.
    Bitmap turned = copy.Clone().value();
    ASSERT_EQ(turned.ApplyRotateFlip(RotateFlip::Rotate180FlipNone), Status::Ok);
    Bitmap quarter = copy.Clone().value();
    ASSERT_EQ(quarter.ApplyRotateFlip(RotateFlip::Rotate90FlipNone), Status::Ok);
    Bitmap replaced = copy.Clone().value();
    ASSERT_EQ(replaced.ReplaceSharedPixels(), Status::Ok);
    // Replacing hands out zeroed memory of the same size instead of a copy of the old pixels.
    EXPECT_TRUE(std::all_of(std::as_const(replaced).Pixels().begin(), std::as_const(replaced).Pixels().end(),
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::as_const(replaced).Pixels().size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), copy.Pixels().begin(), copy.Pixels().end()));
    EXPECT_EQ(turned.PixelAt(0, 0), copy.PixelAt(copy.Width() - 1, copy.Height() - 1));
    // In a clockwise quarter turn the bottom-left corner becomes the top-left one.
    EXPECT_EQ(quarter.PixelAt(0, 0), copy.PixelAt(0, copy.Height() - 1));
}

// The content stamp: the same while nothing may have changed (reads, a
// clone), new after anything that may change what the bitmap shows, and
// never the stamp of another content.
TEST(ContentStamp, ChangesWithEveryWriteAndOnlyThen)
{
    Bitmap bitmap = Noise(PixelFormat::Indexed8);
    const Bitmap& readOnly = bitmap;
    // Collects the stamps met so far, so that a new one can be checked against all of them and not
    // just the last.
    std::vector<std::uint64_t> seen {bitmap.ContentStamp()};
    EXPECT_NE(seen.back(), 0u);
    // Asks twice because the stamp must stay the same until the next write; merely reading it must
    // not produce a new one.
    const auto expectNew = [&](const Bitmap& b, const char* what) {
        const std::uint64_t stamp = b.ContentStamp();
        EXPECT_EQ(std::find(seen.begin(), seen.end(), stamp), seen.end()) << what;
        EXPECT_EQ(b.ContentStamp(), stamp) << what << ": asked again";
        seen.push_back(stamp);
    };

    (void)readOnly.Row(1);
    (void)readOnly.Pixels();
    (void)readOnly.PixelAt(1, 1);
    EXPECT_EQ(bitmap.ContentStamp(), seen.back()) << "reads change nothing";
    Bitmap copy = bitmap.Clone().value();
    EXPECT_EQ(copy.ContentStamp(), seen.back()) << "a clone shows the same";

    (void)bitmap.Row(0);
    // Nothing was written through the row, but the bitmap cannot see what a caller does with a
    // writable pointer, so handing one out already counts as a change.
    expectNew(bitmap, "a writable row");
    EXPECT_EQ(copy.ContentStamp(), seen.front()) << "the clone keeps its stamp";
    (void)bitmap.Pixels();
    expectNew(bitmap, "writable pixels");
    // Setting the very same palette also counts: the stamp promises only that equal stamps mean
    // equal content, not that different stamps mean different content.
    bitmap.SetPalette(bitmap.Palette());
    expectNew(bitmap, "a palette");
    ASSERT_EQ(bitmap.ApplyRotateFlip(RotateFlip::Rotate90FlipNone), Status::Ok);
    expectNew(bitmap, "a quarter turn");
    ASSERT_EQ(bitmap.ApplyRotateFlip(RotateFlip::RotateNoneFlipY), Status::Ok);
    expectNew(bitmap, "a flip");
    ASSERT_EQ(copy.ReplaceSharedPixels(), Status::Ok);
    expectNew(copy, "replaced pixels");

    // Noise returns the same pixels and palette as for the first bitmap, yet the stamp must
    // differ, so it cannot be a hash of the content.
    Bitmap other = Noise(PixelFormat::Indexed8);
    expectNew(other, "another bitmap");
    const std::uint64_t otherStamp = other.ContentStamp();
    Bitmap moved = std::move(other);
    EXPECT_EQ(moved.ContentStamp(), otherStamp) << "moving keeps the content";
    // The stamp went along with the content, so the emptied source has to answer with one not seen
    // before, or two different contents would share a stamp.
    expectNew(other, "the moved-from bitmap");  // NOLINT(bugprone-use-after-move): the state after a move is the subject
    bitmap = std::move(moved);
    EXPECT_EQ(bitmap.ContentStamp(), otherStamp) << "assignment takes the content";
}

TEST(PixelAt, ReadsEveryFormatAsArgb)
{
    struct Case {
        const char* name;
        PixelFormat format;
        std::vector<std::uint8_t> bytes;  // the first pixel's stored bytes
        Argb expected;
    };
    // No palette is set, so the indexed cases also check the default one from Create. Values wider
    // than a byte are stored low byte first: 00 7C is 0x7C00, the five red bits. Premultiplied
    // colours are divided by alpha: in the Pargb32 case red is 128 * 255 / 128 = 255, and green is
    // 64 * 255 / 128 = 127.5, rounded to 0x80.
    const Case cases[] = {
        {"1-bit index 1 through the palette", PixelFormat::Indexed1, {0x80}, 0xFFFFFFFF},
        {"4-bit high nibble", PixelFormat::Indexed4, {0xF0}, 0xFFFFFFFF},
        {"8-bit index", PixelFormat::Indexed8, {0x80}, 0xFF808080},
        {"grey 16", PixelFormat::Gray16, {0xFF, 0xFF}, 0xFFFFFFFF},
        {"rgb555 red", PixelFormat::Rgb555, {0x00, 0x7C}, 0xFFFF0000},
        {"rgb565 green", PixelFormat::Rgb565, {0xE0, 0x07}, 0xFF00FF00},
        {"argb1555 transparent blue", PixelFormat::Argb1555, {0x1F, 0x00}, 0x000000FF},
        {"rgb24 order B G R", PixelFormat::Rgb24, {1, 2, 3}, 0xFF030201},
        {"rgb32 ignores the fourth byte", PixelFormat::Rgb32, {1, 2, 3, 0}, 0xFF030201},
        {"argb32 straight", PixelFormat::Argb32, {1, 2, 3, 4}, 0x04030201},
        {"pargb32 unpremultiplied", PixelFormat::Pargb32, {0, 64, 128, 128}, 0x80FF8000},
        {"rgb48 narrowed", PixelFormat::Rgb48, {0, 0, 0xFF, 0xFF, 0, 0x80}, 0xFF80FF00},
        {"argb64 narrowed", PixelFormat::Argb64, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF0000},
        {"pargb64 unpremultiplied", PixelFormat::Pargb64, {0, 0, 0, 0, 0xFF, 0x7F, 0xFF, 0x7F}, 0x7FFF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap bitmap = Bitmap::Create(2, 1, c.format).value();
        // Only the leading bytes of the row are filled in, and only pixel 0 is compared.
        std::memcpy(bitmap.Row(0), c.bytes.data(), c.bytes.size());
        EXPECT_EQ(bitmap.PixelAt(0, 0), c.expected);
        EXPECT_EQ(PixelFormatName(c.format).empty(), false);
    }
}

TEST(Bitmap, EmptyImageIsAFirstClassState)
{
    const Bitmap empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.Width(), 0);
    EXPECT_EQ(empty.FrameCount(), 0);
    // Copying or scaling an empty image succeeds and gives another empty image. The rectangle is
    // not held against the 0 by 0 size, which for a real bitmap would be InvalidParameter.
    EXPECT_TRUE(empty.Clone()->IsEmpty());
    EXPECT_TRUE(empty.CopyRect({0, 0, 5, 5})->IsEmpty());
    EXPECT_TRUE(empty.CopyRect({0, 0, 5, 5}, PixelFormat::Rgb24)->IsEmpty());
    EXPECT_TRUE(empty.ScaledCopy(10, 10)->IsEmpty());
    EXPECT_TRUE(empty.ReadRgb24({0, 0, 1, 1}).empty());
    Bitmap turned;
    // Turning an empty image is a successful no-op, so callers need no check beforehand.
    EXPECT_EQ(turned.ApplyRotateFlip(RotateFlip::Rotate90FlipNone), Status::Ok);
    EXPECT_EQ(PixelFormatName(PixelFormat::Undefined), "Undefined");
}

TEST(Bitmap, CreateAndCopyRefuseBadArguments)
{
    EXPECT_EQ(Bitmap::Create(0, 5, PixelFormat::Rgb24).error(), Status::InvalidParameter);
    EXPECT_EQ(Bitmap::Create(5, 5, PixelFormat::Undefined).error(), Status::InvalidParameter);
    // At one bit per pixel this would take only 512 MiB, but its 2^32 pixels are refused all the
    // same, with a status that sets it apart from a plainly wrong argument.
    EXPECT_EQ(Bitmap::Create(65536, 65536, PixelFormat::Indexed1).error(), Status::ValueOverflow);
    const Bitmap bitmap = Bitmap::Create(4, 4, PixelFormat::Indexed8).value();
    EXPECT_EQ(bitmap.Palette().size(), 256u);
    // Columns 2 to 4 are asked for, but the last one is 3. The rectangle is refused, not clipped.
    EXPECT_EQ(bitmap.CopyRect({2, 2, 3, 1}).error(), Status::InvalidParameter);
    EXPECT_EQ(bitmap.CopyRect({-1, 0, 1, 1}).error(), Status::InvalidParameter);
    // Rgb24 and Argb32 work as targets in the copy test above; converting an indexed bitmap to
    // Gray16 does not.
    EXPECT_EQ(bitmap.CopyRect({0, 0, 1, 1}, PixelFormat::Gray16).error(), Status::InvalidParameter);
    EXPECT_EQ(bitmap.ScaledCopy(0, 3).error(), Status::InvalidParameter);
    // Column 4 is one past the end. PixelAt answers 0, transparent black, and has no other way to
    // report the mistake.
    EXPECT_EQ(bitmap.PixelAt(4, 0), 0u);
}

TEST(ScaledCopy, AveragesWhenShrinkingAndKeepsFlatAreasFlat)
{
    Bitmap checker = Bitmap::Create(64, 64, PixelFormat::Rgb24).value();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            std::memset(checker.Row(y) + x * 3, ((x + y) & 1) ? 255 : 0, 3);
    const Bitmap small = checker.ScaledCopy(8, 8).value();
    ASSERT_EQ(small.Format(), PixelFormat::Rgb24);
    // Each target pixel stands for an 8 by 8 block with as many black as white pixels, so the mean
    // is 127.5. Picking single source pixels would give 0 or 255.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_NEAR(RedOf(small.PixelAt(x, y)), 128, 3) << x << "," << y;

    // A transparent half must not darken the opaque half's colour.
    Bitmap half = Bitmap::Create(8, 8, PixelFormat::Argb32).value();
    // The bytes are blue, green, red, alpha, so columns 0 to 3 become opaque red while columns 4
    // to 7 stay as Create left them.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 4; ++x)
            std::memcpy(half.Row(y) + x * 4, "\x00\x00\xFF\xFF", 4);
    const Bitmap large = half.ScaledCopy(20, 20).value();
    ASSERT_EQ(large.Format(), PixelFormat::Argb32);
    for (int x = 0; x < 20; ++x) {
        const Argb c = large.PixelAt(x, 10);
        // Colours have to be weighted by alpha: a plain average of opaque red and transparent
        // black would give a red of about 128 at the border. Nearly transparent pixels are skipped
        // because dividing by a tiny alpha magnifies rounding errors.
        if (AlphaOf(c) > 8) {
            EXPECT_GE(RedOf(c), 250) << x;
        }
    }
    EXPECT_EQ(AlphaOf(large.PixelAt(0, 0)), 255);
    EXPECT_EQ(AlphaOf(large.PixelAt(19, 0)), 0);

    // The kernel interpolates: at the same size every pixel comes back, in
    // every format (indexed ones through their palette).
    for (PixelFormat format : kAllFormats) {
        SCOPED_TRACE(PixelFormatName(format));
        const Bitmap noise = Noise(format);
        const Bitmap same = noise.ScaledCopy(noise.Width(), noise.Height()).value();
        for (int y = 0; y < noise.Height(); ++y)
            for (int x = 0; x < noise.Width(); ++x) {
                const Argb expected = noise.PixelAt(x, y);
                const Argb actual = same.PixelAt(x, y);
                // Alpha has to come back exactly, while the colours below may be off by one from
                // rounding.
                ASSERT_EQ(AlphaOf(actual), AlphaOf(expected));
                if (AlphaOf(expected) > 16) {  // colour of almost transparent pixels is not kept exactly
                    ASSERT_LE(std::abs(RedOf(actual) - RedOf(expected)), 1) << x << "," << y;
                    ASSERT_LE(std::abs(BlueOf(actual) - BlueOf(expected)), 1) << x << "," << y;
                }
            }
    }
}

TEST(PropertyItems, SetReplacesRemoveDeletes)
{
    Bitmap bitmap = Bitmap::Create(1, 1, PixelFormat::Rgb24).value();
    bitmap.SetPropertyItem({305, 2, {'a', 0}});
    bitmap.SetPropertyItem({306, 2, {'b', 0}});
    bitmap.SetPropertyItem({305, 2, {'c', 0}});
    // The second item for tag 305 replaced the first, so three calls leave two items.
    ASSERT_EQ(bitmap.PropertyItems().size(), 2u);
    EXPECT_EQ(bitmap.FindPropertyItem(305)->value[0], 'c');
    bitmap.RemovePropertyItem(305);
    EXPECT_EQ(bitmap.FindPropertyItem(305), nullptr);
    EXPECT_NE(bitmap.FindPropertyItem(306), nullptr);
}

// Frames of width 10 + index, so a selected frame shows which it is.
class SizedFrames : public FrameSource {
public:
    int FrameCount() const override { return 3; }
    Result<Bitmap> DecodeFrame(int index) const override
    {
        // The last frame is counted but cannot be decoded, which gives the test below a valid
        // index that still fails.
        if (index == 2)
            return Status::Failed;
        return Bitmap::Create(10 + index, 5, PixelFormat::Indexed1);
    }
};

TEST(Frames, SelectDecodesThePageAndKeepsTheSource)
{
    Bitmap bitmap = Bitmap::Create(10, 5, PixelFormat::Indexed1).value();
    EXPECT_EQ(bitmap.FrameCount(), 1);
    // Without a frame source the bitmap counts as its own single frame, so selecting 0 succeeds
    // and 1 is out of range.
    EXPECT_EQ(bitmap.SelectActiveFrame(0), Status::Ok);
    EXPECT_EQ(bitmap.SelectActiveFrame(1), Status::InvalidParameter);
    bitmap.SetFrameSource(std::make_shared<SizedFrames>(), 0);
    EXPECT_EQ(bitmap.FrameCount(), 3);
    ASSERT_EQ(bitmap.SelectActiveFrame(1), Status::Ok);
    // Width 11 is 10 + 1, so the pixels now come from frame 1. The source survives the swap, as
    // the count of 3 below shows.
    EXPECT_EQ(bitmap.Width(), 11);
    EXPECT_EQ(bitmap.ActiveFrame(), 1);
    EXPECT_EQ(bitmap.FrameCount(), 3);
    // -1 and 3 lie outside 0 to 2, while 2 is in range but fails to decode. In each case the
    // bitmap must keep frame 1 as it was, so the new frame may only be taken over once decoding
    // has succeeded.
    for (int bad : {-1, 3, 2}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(bitmap.SelectActiveFrame(bad), Status::Ok);
        EXPECT_EQ(bitmap.Width(), 11);
        EXPECT_EQ(bitmap.ActiveFrame(), 1);
    }
    // A clone takes the current frame only and does not carry the frame source along.
    EXPECT_EQ(bitmap.Clone()->FrameCount(), 1);
}

}  // namespace
}  // namespace kestrin::imaging
