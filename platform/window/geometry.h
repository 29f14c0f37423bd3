// Integer geometry of window coordinates.
#pragma once

#include "platform/export.h"

namespace kestrin {

struct Point {
    int x = 0;
    int y = 0;
};

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Left, top inclusive; right, bottom exclusive.
struct RectI {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    // With right exclusive the plain difference is the count: left 2 and right 5 cover 2, 3 and 4,
    // so 3.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // Inverted edges count as empty too, so Width() or Height() may be negative here.
    bool IsEmpty() const { return right <= left || bottom <= top; }
    friend bool operator==(const RectI&, const RectI&) = default;
};

KESTRIN_API RectI Union(const RectI& a, const RectI& b);
KESTRIN_API RectI Intersect(const RectI& a, const RectI& b);

}  // namespace kestrin
