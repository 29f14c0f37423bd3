// The 32-bit pixels of a window's client area. Pixels are 0x00RRGGBB in
// native 32-bit words (the layout Cairo calls RGB24), rows `Stride()` bytes
// apart. Paints draw into it, XOR drawing writes it, pixel reads read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/export.h"
#include "platform/window/geometry.h"

namespace kestrin {

class KESTRIN_API Surface {
public:
    Surface() = default;
    Surface(int width, int height, std::uint32_t fill = 0x00FFFFFF);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    std::size_t Stride() const { return static_cast<std::size_t>(m_width) * 4; }
    std::uint32_t* Data() { return m_pixels.data(); }
    const std::uint32_t* Data() const { return m_pixels.data(); }

    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }
    std::uint32_t Pixel(int x, int y) const { return m_pixels[static_cast<std::size_t>(y) * m_width + x]; }
    void SetPixel(int x, int y, std::uint32_t rgb) { m_pixels[static_cast<std::size_t>(y) * m_width + x] = rgb & 0x00FFFFFF; }

    // Keeps the pixels that still fit at the top-left; new ones get `fill`.
    void Resize(int width, int height, std::uint32_t fill = 0x00FFFFFF);
    void Fill(const RectI& rect, std::uint32_t rgb);

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint32_t> m_pixels;
};

}  // namespace kestrin
