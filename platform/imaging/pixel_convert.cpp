/*
 * Converts rows between the stored pixel layouts and straight ARGB words with 8 bits a channel.
 * ReadArgbRow picks one reader for the whole row by the bitmap's format, while WriteArgbRow
 * chooses the layout inside its pixel loop. Byte-wise colour layouts put blue first and alpha,
 * where there is one, last, and 16-bit values go through Load16 and Store16, low byte first. Since
 * the common form is 8 bits a channel, 16-bit channels lose precision on a round trip. Callers
 * must keep x + count within the row.
 */
#include "platform/imaging/pixel_convert.h"

namespace kestrin::imaging::detail {

namespace {

// One reader per storage layout: `count` pixels of `row` from column `x`.
// Each keeps its own loop, so a row costs one dispatch, not one per pixel.

void ReadIndexed(const Bitmap& bitmap, const std::uint8_t* row, int x, int count, Argb* out)
{
    const auto& palette = bitmap.Palette();
    // The index width sets how ReadIndex addresses the row: at 1 bit a pixel, pixel 10 is bit 5 of
    // byte 1, because the leftmost pixel sits in the high bit.
    const int bits = BitsPerPixel(bitmap.Format());
    for (int i = 0; i < count; ++i) {
        const unsigned index = ReadIndex(row, x + i, bits);
        out[i] = index < palette.size() ? palette[index] : MakeArgb(255, 0, 0, 0);
    }
}

void ReadGray16(const std::uint8_t* row, int x, int count, Argb* out)
{
    for (int i = 0; i < count; ++i) {
        // Rounds to the nearest 8-bit level, so 0x8000 becomes 128 and 0xFFFF becomes 255.
        const std::uint8_t g = Narrow16(Load16(row + 2 * (x + i)));
        out[i] = MakeArgb(255, g, g, g);
    }
}

void Read1555(bool opaque, const std::uint8_t* row, int x, int count, Argb* out)
{
    for (int i = 0; i < count; ++i) {
        const unsigned v = Load16(row + 2 * (x + i));
        // The || binds before the ?:, so an opaque format gives 255 whatever its top bit holds,
        // and otherwise that bit alone picks 255 or 0.
        const std::uint8_t a = opaque || (v & 0x8000u) ? 255 : 0;
        // Expand5 repeats the high bits in the low ones so the full range is reached: 31 becomes
        // 255 and 16 becomes 132.
        out[i] = MakeArgb(a, Expand5((v >> 10) & 31u), Expand5((v >> 5) & 31u), Expand5(v & 31u));
    }
}

void ReadRgb565(const std::uint8_t* row, int x, int count, Argb* out)
{
    for (int i = 0; i < count; ++i) {
        const unsigned v = Load16(row + 2 * (x + i));
        // Green has six bits here, hence its own mask and Expand6; 63 becomes 255 and 32 becomes
        // 130.
        out[i] = MakeArgb(255, Expand5((v >> 11) & 31u), Expand6((v >> 5) & 63u), Expand5(v & 31u));
    }
}

// Rgb24 (3 bytes a pixel) and Rgb32 (4): B, G, R, opaque.
template <int Bytes>
void ReadBgr(const std::uint8_t* row, int x, int count, Argb* out)
{
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* p = row + Bytes * (x + i);
        out[i] = MakeArgb(255, p[2], p[1], p[0]);
    }
}

void ReadArgb32(const std::uint8_t* row, int x, int count, Argb* out)
{
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* p = row + 4 * (x + i);
        out[i] = MakeArgb(p[3], p[2], p[1], p[0]);
    }
}

void ReadPargb32(const std::uint8_t* row, int x, int count, Argb* out)
{
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* p = row + 4 * (x + i);
        // Divides the alpha back out: colour 64 at alpha 128 gives 128. Zero alpha gives zero
        // colour, and a colour above its alpha is capped at 255.
        out[i] = MakeArgb(p[3], Unpremultiply(p[2], p[3]), Unpremultiply(p[1], p[3]), Unpremultiply(p[0], p[3]));
    }
}

void ReadRgb48(const std::uint8_t* row, int x, int count, Argb* out)
{
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* p = row + 6 * (x + i);
        out[i] = MakeArgb(255, Narrow16(Load16(p + 4)), Narrow16(Load16(p + 2)), Narrow16(Load16(p)));
    }
}

void ReadArgb64(const std::uint8_t* row, int x, int count, Argb* out)
{
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* p = row + 8 * (x + i);
        out[i] = MakeArgb(Narrow16(Load16(p + 6)), Narrow16(Load16(p + 4)), Narrow16(Load16(p + 2)),
                          Narrow16(Load16(p)));
    }
}

void ReadPargb64(const std::uint8_t* row, int x, int count, Argb* out)
{
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* p = row + 8 * (x + i);
        const unsigned a = Load16(p + 6);
        // Divides by alpha at 16 bits and narrows afterwards, which keeps colour at low alpha.
        // Colour 100 at alpha 200 gives 32768, then 128; narrowing first would turn them into 0
        // and 1 and lose the colour.
        const auto channel = [a](unsigned c) -> std::uint8_t {
            if (a == 0)
                return 0;
            const unsigned long long straight = (static_cast<unsigned long long>(c) * 65535u + a / 2) / a;
            // A stored colour larger than its alpha would exceed the 16-bit range, so it is capped
            // before narrowing.
            return Narrow16(unsigned(straight > 65535 ? 65535 : straight));
        };
        out[i] = MakeArgb(Narrow16(a), channel(Load16(p + 4)), channel(Load16(p + 2)), channel(Load16(p)));
    }
}

}  // namespace

void ReadArgbRow(const Bitmap& bitmap, int y, int x, int count, Argb* out)
{
    const std::uint8_t* row = bitmap.Row(y);
    switch (bitmap.Format()) {
    // Leaves `out` untouched, so the caller must not count on its contents for this format.
    case PixelFormat::Undefined: return;
    case PixelFormat::Indexed1:
    case PixelFormat::Indexed4:
    case PixelFormat::Indexed8: return ReadIndexed(bitmap, row, x, count, out);
    case PixelFormat::Gray16: return ReadGray16(row, x, count, out);
    case PixelFormat::Rgb555: return Read1555(true, row, x, count, out);
    case PixelFormat::Argb1555: return Read1555(false, row, x, count, out);
    case PixelFormat::Rgb565: return ReadRgb565(row, x, count, out);
    case PixelFormat::Rgb24: return ReadBgr<3>(row, x, count, out);
    case PixelFormat::Rgb32: return ReadBgr<4>(row, x, count, out);
    case PixelFormat::Argb32: return ReadArgb32(row, x, count, out);
    case PixelFormat::Pargb32: return ReadPargb32(row, x, count, out);
    case PixelFormat::Rgb48: return ReadRgb48(row, x, count, out);
    case PixelFormat::Argb64: return ReadArgb64(row, x, count, out);
    case PixelFormat::Pargb64: return ReadPargb64(row, x, count, out);
    }
}

void WriteArgbRow(PixelFormat format, std::uint8_t* row, int x, int count, const Argb* in)
{
    // Rounded c * a / 255: 200 at alpha 128 gives 100. Alpha 255 returns c unchanged, and the
    // result never exceeds a.
    const auto premultiply = [](unsigned c, unsigned a) { return std::uint8_t((c * a + 127u) / 255u); };
    for (int i = 0; i < count; ++i) {
        const Argb c = in[i];
        const unsigned a = AlphaOf(c), r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
        switch (format) {
        case PixelFormat::Undefined:
        case PixelFormat::Indexed1:
        case PixelFormat::Indexed4:
        // Returns at the first pixel with nothing written to the row.
        case PixelFormat::Indexed8: return;
        case PixelFormat::Gray16: {
            // Rec. 601 luma, the weights the colour adjustments use too.
            const unsigned luma = (r * 299u + g * 587u + b * 114u + 500u) / 1000u;
            // Multiplying by 257 repeats the byte in both halves, taking 255 to exactly 65535;
            // Narrow16 gets the same byte back.
            Store16(row + 2 * (x + i), std::uint16_t(luma * 257u));
            break;
        }
        case PixelFormat::Rgb555:
        case PixelFormat::Argb1555: {
            // Drops the low three bits of each channel without rounding. Values that came from
            // Expand5 return to their original five bits.
            unsigned v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
            // One bit of alpha is left, so 127 becomes transparent and 128 opaque; the colour is
            // stored either way. For Rgb555 the top bit stays 0.
            if (format == PixelFormat::Argb1555 && a >= 128)
                v |= 0x8000u;
            Store16(row + 2 * (x + i), std::uint16_t(v));
            break;
        }
        case PixelFormat::Rgb565:
            Store16(row + 2 * (x + i), std::uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)));
            break;
        case PixelFormat::Rgb24: {
            // Alpha is dropped, not blended: a transparent pixel stores its colour at full
            // strength.
            std::uint8_t* p = row + 3 * (x + i);
            p[0] = std::uint8_t(b);
            p[1] = std::uint8_t(g);
            p[2] = std::uint8_t(r);
            break;
        }
        case PixelFormat::Rgb32:
        case PixelFormat::Argb32: {
            std::uint8_t* p = row + 4 * (x + i);
            p[0] = std::uint8_t(b);
            p[1] = std::uint8_t(g);
            p[2] = std::uint8_t(r);
            // The fourth byte of Rgb32 is filled with 255, whatever alpha came in.
            p[3] = format == PixelFormat::Rgb32 ? 255 : std::uint8_t(a);
            break;
        }
        case PixelFormat::Pargb32: {
            std::uint8_t* p = row + 4 * (x + i);
            p[0] = premultiply(b, a);
            p[1] = premultiply(g, a);
            p[2] = premultiply(r, a);
            p[3] = std::uint8_t(a);
            break;
        }
        case PixelFormat::Rgb48: {
            std::uint8_t* p = row + 6 * (x + i);
            Store16(p, std::uint16_t(b * 257u));
            Store16(p + 2, std::uint16_t(g * 257u));
            Store16(p + 4, std::uint16_t(r * 257u));
            break;
        }
        case PixelFormat::Argb64:
        case PixelFormat::Pargb64: {
            std::uint8_t* p = row + 8 * (x + i);
            const bool pre = format == PixelFormat::Pargb64;
            // Premultiplies at 8 bits before widening, so colour and alpha are both multiples of
            // 257 and colour stays at or below alpha.
            Store16(p, std::uint16_t((pre ? premultiply(b, a) : b) * 257u));
            Store16(p + 2, std::uint16_t((pre ? premultiply(g, a) : g) * 257u));
            Store16(p + 4, std::uint16_t((pre ? premultiply(r, a) : r) * 257u));
            Store16(p + 6, std::uint16_t(a * 257u));
            break;
        }
        }
    }
}

}  // namespace kestrin::imaging::detail
