// The colour adjustments are compiled once per call into tables: 8-bit
// inputs scale to 0..1 by 1/255, so every matrix coefficient folds into a
// byte-unit coefficient, and gamma and threshold become one 256-entry table
// applied after the matrix. Opaque 24- and 32-bit images then take one of
// three loops: a byte table per channel when each output channel depends
// only on the same input channel (invert, the channel offsets, contrast,
// lightness, gamma, threshold, colour map); otherwise three 16.16
// fixed-point table lookups per channel (saturation, grey), or a float
// 3 x 3 multiply when the coefficients are too large for fixed point.
// 32-bit ARGB images redrawn in place take the same loops for their opaque
// pixels. Indexed images adjust their palette once. All other pixels go
// through the full pipeline and the source-over blend. The plain loops of
// large images run on several threads.
#include "platform/imaging/color_matrix.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "platform/imaging/compositing.h"
#include "platform/imaging/parallel_rows.h"
#include "platform/imaging/pixel_convert.h"

namespace kestrin::imaging {

namespace {

// Clamps to 0..1 and rounds to the nearest 8-bit level; not-a-number gives 0.
inline std::uint8_t Quantize(float v)
{
    v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

// The same for a value already in byte units (0..255).
inline std::uint8_t QuantizeBytes(float v)
{
    v = v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f;
    return static_cast<std::uint8_t>(v + 0.5f);
}

struct CompiledAdjustment {
    bool hasMap = false;
    Argb mapFrom = 0;
    Argb mapTo = 0;

    bool hasMatrix = false;
    ColorMatrix matrix {};

    bool hasPost = false;
    std::uint8_t post[256] {};

    // For opaque input pixels: output alpha is 255 whatever the colour, so
    // the blend reduces to a store.
    bool opaqueStaysOpaque = true;
    // For opaque inputs, output channel o depends only on input channel o.
    bool separable = true;
    // Byte tables of the separable case (red, green, blue), post included.
    std::uint8_t lut[3][256] {};
    // Byte-unit coefficients of the 3 x 3 case: out[o] = sum k[c][o] * in[c] + offset[o].
    float k[3][3] {};
    float offset[3] {};
    // The same in 16.16 fixed point, one table per input channel with the
    // three output contributions side by side (the offsets folded into the
    // red table), when no sum can overflow 32 bits.
    bool fixedPoint = false;
    std::int32_t products[3][256][3] {};

    explicit CompiledAdjustment(const ColorAdjustment& adjustment)
    {
        if (const auto& map = adjustment.ColorMap()) {
            hasMap = true;
            mapFrom = map->from;
            mapTo = map->to;
        }
        if (const auto& m = adjustment.Matrix()) {
            hasMatrix = *m != IdentityColorMatrix();
            matrix = *m;
        }
        const std::optional<float> gamma = adjustment.Gamma();
        const bool useGamma = gamma && *gamma > 0.0f && std::isfinite(*gamma) && *gamma != 1.0f;
        const std::optional<float> threshold = adjustment.Threshold();
        hasPost = useGamma || threshold.has_value();
        for (int v = 0; v < 256; ++v) {
            float value = float(v) / 255.0f;
            if (useGamma)
                value = std::pow(value, *gamma);
            std::uint8_t level = Quantize(value);
            if (threshold)
                level = float(level) / 255.0f > *threshold ? 255 : 0;
            post[v] = level;
        }

        const ColorMatrix& mm = matrix;
        if (hasMatrix) {
            opaqueStaysOpaque = mm[0][3] == 0.0f && mm[1][3] == 0.0f && mm[2][3] == 0.0f
                && Quantize(mm[3][3] + mm[4][3]) == 255;
            for (int c = 0; c < 3; ++c)
                for (int o = 0; o < 3; ++o)
                    if (c != o && mm[static_cast<std::size_t>(c)][static_cast<std::size_t>(o)] != 0.0f)
                        separable = false;
            for (int o = 0; o < 3; ++o) {
                const auto oi = static_cast<std::size_t>(o);
                for (int c = 0; c < 3; ++c)
                    k[c][o] = mm[static_cast<std::size_t>(c)][oi];
                offset[o] = (mm[3][oi] + mm[4][oi]) * 255.0f;
            }
        } else {
            for (int o = 0; o < 3; ++o)
                k[o][o] = 1.0f;
        }
        // An opaque pixel mapped to a colour that is not opaque leaves the
        // plain loops.
        if (hasMap && AlphaOf(mapFrom) == 255 && AlphaOf(ApplyAfterMap(mapTo)) != 255)
            opaqueStaysOpaque = false;
        if (!separable) {
            double largest = 0;
            for (int o = 0; o < 3; ++o) {
                const double sum = std::fabs(k[0][o]) * 255.0 + std::fabs(k[1][o]) * 255.0 + std::fabs(k[2][o]) * 255.0
                    + std::fabs(offset[o]);
                largest = std::max(largest, sum);
            }
            fixedPoint = std::isfinite(largest) && largest < 30000.0;
            if (fixedPoint) {
                for (int c = 0; c < 3; ++c)
                    for (int v = 0; v < 256; ++v)
                        for (int o = 0; o < 3; ++o)
                            products[c][v][o] = static_cast<std::int32_t>(
                                std::lround(double(k[c][o]) * v * 65536.0 + (c == 0 ? double(offset[o]) * 65536.0 : 0.0)));
            }
        }
        if (separable) {
            // Channel order of the tables: 0 red, 1 green, 2 blue; matrix
            // channel order is the same.
            for (int o = 0; o < 3; ++o)
                for (int v = 0; v < 256; ++v) {
                    const std::uint8_t level = hasMatrix ? QuantizeBytes(k[o][o] * float(v) + offset[o]) : std::uint8_t(v);
                    lut[o][v] = post[level];
                }
        }
    }

    // Matrix and post stages of one straight pixel.
    Argb ApplyAfterMap(Argb pixel) const
    {
        std::uint8_t r = RedOf(pixel), g = GreenOf(pixel), b = BlueOf(pixel), a = AlphaOf(pixel);
        if (hasMatrix) {
            const float in[4] = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
            std::uint8_t out[4];
            for (std::size_t o = 0; o < 4; ++o)
                out[o] = Quantize(in[0] * matrix[0][o] + in[1] * matrix[1][o] + in[2] * matrix[2][o]
                                  + in[3] * matrix[3][o] + matrix[4][o]);
            r = out[0];
            g = out[1];
            b = out[2];
            a = out[3];
        }
        if (hasPost) {
            r = post[r];
            g = post[g];
            b = post[b];
        }
        return MakeArgb(a, r, g, b);
    }

    Argb Apply(Argb pixel) const
    {
        if (hasMap && pixel == mapFrom)
            pixel = mapTo;
        return ApplyAfterMap(pixel);
    }

    bool Trivial() const { return !hasMap && !hasMatrix && !hasPost; }

    // A pixel of alpha 0 gets alpha 0 whatever its colour, so drawing it
    // changes nothing.
    bool TransparentStaysTransparent() const
    {
        if (hasMap && AlphaOf(mapFrom) == 0 && AlphaOf(ApplyAfterMap(mapTo)) != 0)
            return false;
        return !hasMatrix
            || (matrix[0][3] == 0.0f && matrix[1][3] == 0.0f && matrix[2][3] == 0.0f && Quantize(matrix[4][3]) == 0);
    }
};

bool IsOpaqueFormat(const Bitmap& bitmap)
{
    if (HasAlpha(bitmap.Format()))
        return false;
    if (IsIndexed(bitmap.Format()))
        return std::all_of(bitmap.Palette().begin(), bitmap.Palette().end(), [](Argb c) { return AlphaOf(c) == 255; });
    return true;
}

// Opaque B, G, R (, x) bytes to B, G, R (, x) bytes; source and target rows
// may be the same memory. `Pixel` maps the three input bytes to the three
// output bytes. With `Map` the one-entry colour map picks its colour for
// matching pixels; it is a template argument so the plain loops carry no
// test at all (a data-dependent branch here costs several times the loop on
// images with large flat areas).
template <int SourceBytes, int TargetBytes, bool Map, typename Pixel>
void RunOpaqueRow(const CompiledAdjustment& adjustment, const std::uint8_t* in, std::uint8_t* out, int width,
                  Pixel pixel)
{
    const std::uint8_t mapR = RedOf(adjustment.mapFrom), mapG = GreenOf(adjustment.mapFrom), mapB = BlueOf(adjustment.mapFrom);
    const Argb mapped = adjustment.ApplyAfterMap(adjustment.mapTo);
    for (int x = 0; x < width; ++x, in += SourceBytes, out += TargetBytes) {
        const std::uint8_t b = in[0], g = in[1], r = in[2];
        std::uint8_t result[3];
        pixel(b, g, r, result);
        if constexpr (Map) {
            // A select, not a branch: matches are as unpredictable as the image.
            const unsigned match = unsigned(r == mapR) & unsigned(g == mapG) & unsigned(b == mapB);
            const auto mask = std::uint8_t(0u - match);
            result[0] = std::uint8_t((BlueOf(mapped) & mask) | (result[0] & ~mask));
            result[1] = std::uint8_t((GreenOf(mapped) & mask) | (result[1] & ~mask));
            result[2] = std::uint8_t((RedOf(mapped) & mask) | (result[2] & ~mask));
        }
        out[0] = result[0];
        out[1] = result[1];
        out[2] = result[2];
    }
}

// Calls `body` with the per-pixel function of the opaque loops: byte tables,
// fixed-point tables or the float multiply.
template <typename Body>
void WithPixelFunction(const CompiledAdjustment& adjustment, Body body)
{
    const std::uint8_t* post = adjustment.post;
    if (adjustment.separable) {
        const std::uint8_t* lutR = adjustment.lut[0];
        const std::uint8_t* lutG = adjustment.lut[1];
        const std::uint8_t* lutB = adjustment.lut[2];
        body([=](std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t* result) {
            result[0] = lutB[b];
            result[1] = lutG[g];
            result[2] = lutR[r];
        });
    } else if (adjustment.fixedPoint) {
        const auto& products = adjustment.products;
        body([&products, post](std::uint8_t b, std::uint8_t g, std::uint8_t r, std::uint8_t* result) {
            const auto level = [](std::int32_t v) {
                v = (v + 32768) >> 16;
                return std::uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
            };
            const std::int32_t* pr = products[0][r];
            const std::int32_t* pg = products[1][g];
            const std::int32_t* pb = products[2][b];
            result[0] = post[level(pr[2] + pg[2] + pb[2])];
            result[1] = post[level(pr[1] + pg[1] + pb[1])];
            result[2] = post[level(pr[0] + pg[0] + pb[0])];
        });
    } else {
        const auto& k = adjustment.k;
        const float* offset = adjustment.offset;
        body([&k, offset, post](std::uint8_t bb, std::uint8_t gg, std::uint8_t rr, std::uint8_t* result) {
            const float r = rr, g = gg, b = bb;
            result[0] = post[QuantizeBytes(r * k[0][2] + g * k[1][2] + b * k[2][2] + offset[2])];
            result[1] = post[QuantizeBytes(r * k[0][1] + g * k[1][1] + b * k[2][1] + offset[1])];
            result[2] = post[QuantizeBytes(r * k[0][0] + g * k[1][0] + b * k[2][0] + offset[0])];
        });
    }
}

// Rows at least this many pixels a thread; each pixel depends on its own
// old value only, so any split gives the same image.
constexpr std::size_t kPixelsPerThread = 1 << 18;

std::size_t MinimumRowsPerThread(const Bitmap& bitmap)
{
    return std::max<std::size_t>(1, kPixelsPerThread / static_cast<std::size_t>(std::max(1, bitmap.Width())));
}

// The target's pixels must be its own (not shared) before this runs.
template <int SourceBytes, int TargetBytes, bool Map>
void RunOpaqueRows(const CompiledAdjustment& adjustment, const Bitmap& source, Bitmap& target)
{
    WithPixelFunction(adjustment, [&](auto pixel) {
        ParallelForRanges(static_cast<std::size_t>(source.Height()), MinimumRowsPerThread(source),
                          [&](std::size_t begin, std::size_t end) {
                              for (auto y = static_cast<int>(begin); y < static_cast<int>(end); ++y)
                                  RunOpaqueRow<SourceBytes, TargetBytes, Map>(adjustment, source.Row(y), target.Row(y),
                                                                              source.Width(), pixel);
                          });
    });
}

// A 32-bit ARGB image redrawn in place: opaque pixels take the plain loop's
// value, fully transparent ones stay when the adjustment keeps them
// transparent, and the rest go through the whole pipeline and the blend over
// their old value.
template <bool Map>
void RunArgbInPlace(const CompiledAdjustment& adjustment, Bitmap& image)
{
    const std::uint8_t mapR = RedOf(adjustment.mapFrom), mapG = GreenOf(adjustment.mapFrom), mapB = BlueOf(adjustment.mapFrom);
    const Argb mapped = adjustment.ApplyAfterMap(adjustment.mapTo);
    const bool transparentStays = adjustment.TransparentStaysTransparent();
    WithPixelFunction(adjustment, [&](auto pixel) {
        for (int y = 0; y < image.Height(); ++y) {
            std::uint8_t* p = image.Row(y);
            for (int x = 0; x < image.Width(); ++x, p += 4) {
                const std::uint8_t a = p[3];
                if (a == 255) {
                    const std::uint8_t b = p[0], g = p[1], r = p[2];
                    std::uint8_t result[3];
                    pixel(b, g, r, result);
                    if constexpr (Map) {
                        const unsigned match = unsigned(r == mapR) & unsigned(g == mapG) & unsigned(b == mapB);
                        const auto mask = std::uint8_t(0u - match);
                        result[0] = std::uint8_t((BlueOf(mapped) & mask) | (result[0] & ~mask));
                        result[1] = std::uint8_t((GreenOf(mapped) & mask) | (result[1] & ~mask));
                        result[2] = std::uint8_t((RedOf(mapped) & mask) | (result[2] & ~mask));
                    }
                    p[0] = result[0];
                    p[1] = result[1];
                    p[2] = result[2];
                    continue;
                }
                if (a == 0 && transparentStays)
                    continue;
                const Argb adjusted = adjustment.Apply(MakeArgb(a, p[2], p[1], p[0]));
                BlendSpan(image, x, y, 1, &adjusted);
            }
        }
    });
}

template <int SourceBytes>
void RunOpaque(const CompiledAdjustment& adjustment, const Bitmap& source, Bitmap& target)
{
    const bool map = adjustment.hasMap && AlphaOf(adjustment.mapFrom) == 255;
    const bool narrow = target.Format() == PixelFormat::Rgb24;
    if (map)
        narrow ? RunOpaqueRows<SourceBytes, 3, true>(adjustment, source, target)
               : RunOpaqueRows<SourceBytes, 4, true>(adjustment, source, target);
    else
        narrow ? RunOpaqueRows<SourceBytes, 3, false>(adjustment, source, target)
               : RunOpaqueRows<SourceBytes, 4, false>(adjustment, source, target);
}

Status UnsharePixels(Bitmap& target)
{
    try {
        (void)target.Pixels();  // unshares the pixels now, where running out of memory can be told
    } catch (const std::bad_alloc&) {
        return Status::OutOfMemory;
    }
    return Status::Ok;
}

// The plain loops of an opaque 24 or 32-bit source drawn on a 24 or 32-bit
// target whose result stays opaque; false when the source is neither and the
// general path has to draw it.
Result<bool> DrawOpaqueBytes(const CompiledAdjustment& compiled, const Bitmap& source, Bitmap& target)
{
    if (compiled.Trivial() && &source == &target)
        return true;
    if (&source == &target && source.Format() == PixelFormat::Rgb24 && target.SharesPixels()) {
        // Every byte of every pixel is rewritten, so pixels shared with a
        // copy (an undo step) need not be copied first: the new values
        // go to fresh memory, read from the shared old ones.
        KESTRIN_TRY_ASSIGN(const Bitmap old, source.Clone());
        KESTRIN_TRY(target.ReplaceSharedPixels());
        RunOpaque<3>(compiled, old, target);
        return true;
    }
    KESTRIN_TRY(UnsharePixels(target));
    if (source.Format() == PixelFormat::Rgb24) {
        RunOpaque<3>(compiled, source, target);
        return true;
    }
    if (source.Format() == PixelFormat::Rgb32) {
        RunOpaque<4>(compiled, source, target);
        return true;
    }
    return false;
}

// An indexed source whose result stays opaque: the palette is adjusted once
// and every pixel then takes its entry.
void DrawThroughPalette(const CompiledAdjustment& compiled, const Bitmap& source, Bitmap& target)
{
    const int width = source.Width();
    std::vector<Argb> line(static_cast<std::size_t>(width));
    std::vector<Argb> palette = source.Palette();
    palette.resize(std::size_t(1) << BitsPerPixel(source.Format()), MakeArgb(255, 0, 0, 0));
    for (Argb& entry : palette)
        entry = compiled.Apply(entry);
    const int bits = BitsPerPixel(source.Format());
    for (int y = 0; y < source.Height(); ++y) {
        const std::uint8_t* row = source.Row(y);
        for (int x = 0; x < width; ++x)
            line[static_cast<std::size_t>(x)] = palette[detail::ReadIndex(row, x, bits)];
        BlendSpan(target, 0, y, width, line.data());
    }
}

// Any other pair of formats: each row read as ARGB, adjusted and blended.
void DrawThroughPipeline(const CompiledAdjustment& compiled, const Bitmap& source, Bitmap& target)
{
    const int width = source.Width();
    std::vector<Argb> line(static_cast<std::size_t>(width));
    for (int y = 0; y < source.Height(); ++y) {
        detail::ReadArgbRow(source, y, 0, width, line.data());
        if (!compiled.Trivial())
            for (Argb& pixel : line)
                pixel = compiled.Apply(pixel);
        BlendSpan(target, 0, y, width, line.data());
    }
}

}  // namespace

void ColorAdjustment::Apply(Argb* pixels, std::size_t count) const
{
    const CompiledAdjustment compiled(*this);
    if (compiled.Trivial())
        return;
    for (std::size_t i = 0; i < count; ++i)
        pixels[i] = compiled.Apply(pixels[i]);
}

Status DrawAdjusted(const Bitmap& source, Bitmap& target, const ColorAdjustment& adjustment)
{
    if (target.IsEmpty() || source.IsEmpty())
        return Status::Ok;
    if (source.Width() != target.Width() || source.Height() != target.Height())
        return Status::InvalidParameter;
    if (!CanOpenDrawingSurface(target.Format()))
        return Status::InvalidParameter;
    const CompiledAdjustment compiled(adjustment);
    const bool plainStore = IsOpaqueFormat(source) && compiled.opaqueStaysOpaque;
    const PixelFormat targetFormat = target.Format();
    const bool byteTarget = targetFormat == PixelFormat::Rgb24 || targetFormat == PixelFormat::Rgb32;
    if (plainStore && byteTarget) {
        KESTRIN_TRY_ASSIGN(const bool drawn, DrawOpaqueBytes(compiled, source, target));
        if (drawn)
            return Status::Ok;
    }

    KESTRIN_TRY(UnsharePixels(target));
    if (&source == &target && targetFormat == PixelFormat::Argb32 && compiled.opaqueStaysOpaque) {
        if (compiled.hasMap && AlphaOf(compiled.mapFrom) == 255)
            RunArgbInPlace<true>(compiled, target);
        else
            RunArgbInPlace<false>(compiled, target);
        return Status::Ok;
    }
    try {
        if (plainStore && IsIndexed(source.Format()))
            DrawThroughPalette(compiled, source, target);
        else
            DrawThroughPipeline(compiled, source, target);
    } catch (const std::bad_alloc&) {
        return Status::OutOfMemory;
    }
    return Status::Ok;
}

}  // namespace kestrin::imaging
