/*
 * Combines rectangles, keeps a pixel buffer in step with its size, and works out scroll bar state.
 * Fill relies on Intersect to stay inside the buffer, and ApplyScrollInfo ends in ClampScrollPos,
 * so both share one limit for positions. Stored pixels have their top byte cleared.
 */
#include "platform/window/surface.h"

#include <algorithm>
#include <cstdint>

#include "platform/window/window_host.h"

namespace kestrin {

RectI Union(const RectI& a, const RectI& b)
{
    // An empty operand is skipped, otherwise its coordinates would stretch the result.
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

RectI Intersect(const RectI& a, const RectI& b)
{
    RectI r {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Rectangles that do not overlap give all zeros rather than inverted edges, so empty results
    // compare equal.
    return r.IsEmpty() ? RectI {} : r;
}

Surface::Surface(int width, int height, std::uint32_t fill)
{
    Resize(width, height, fill);
}

void Surface::Resize(int width, int height, std::uint32_t fill)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    // A changed width moves the start of each row, so the kept rows are copied one by one into a
    // new buffer.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, fill & 0x00FFFFFF);
    const int keepWidth = std::min(width, m_width);
    const int keepHeight = std::min(height, m_height);
    for (int y = 0; y < keepHeight; ++y)
        std::copy_n(m_pixels.begin() + static_cast<std::ptrdiff_t>(y) * m_width, keepWidth,
                    pixels.begin() + static_cast<std::ptrdiff_t>(y) * width);
    m_pixels = std::move(pixels);
    m_width = width;
    m_height = height;
}

void Surface::Fill(const RectI& rect, std::uint32_t rgb)
{
    const RectI clipped = Intersect(rect, {0, 0, m_width, m_height});
    for (int y = clipped.top; y < clipped.bottom; ++y)
        std::fill_n(m_pixels.begin() + static_cast<std::ptrdiff_t>(y) * m_width + clipped.left, clipped.Width(),
                    rgb & 0x00FFFFFF);
}

// The bar's fields are 32-bit, but a range over all of them holds 2^32
// positions and its end less the page can lie below the lowest, so the
// arithmetic is done in 64 bits.
int ClampScrollPos(const ScrollInfo& info, int pos)
{
    const std::int64_t page = std::max(info.page, 0);
    // Range 0..99 with page 10 gives 90; page 0 or 1 gives 99. The outer max keeps the upper bound
    // at or above min, which std::clamp requires.
    const std::int64_t highest = std::max<std::int64_t>(info.min, info.max - std::max<std::int64_t>(page - 1, 0));
    return static_cast<int>(std::clamp<std::int64_t>(pos, info.min, highest));
}

ScrollInfo ApplyScrollInfo(ScrollInfo bar, const ScrollInfo& info, unsigned mask)
{
    if (mask & kScrollRange) {
        bar.min = info.min;
        bar.max = std::max(info.min, info.max);
    }
    if (mask & kScrollPage)
        bar.page = info.page;
    // The page never exceeds the range.
    const std::int64_t positions = std::int64_t {bar.max} - bar.min + 1;
    // Range 0..99 cuts a page of 150 to 100. The INT32_MAX cap matters when the range holds more
    // positions than an int can count.
    bar.page = static_cast<int>(std::clamp<std::int64_t>(bar.page, 0, std::min<std::int64_t>(positions, INT32_MAX)));
    if (mask & kScrollPos)
        bar.pos = info.pos;
    // Clamped even without kScrollPos, since a new range or page can strand the old position: 95
    // in 0..99 becomes 90 once the page is 10.
    bar.pos = ClampScrollPos(bar, bar.pos);
    return bar;
}

}  // namespace kestrin
