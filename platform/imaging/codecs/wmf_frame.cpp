// Framing a placeable Windows metafile on what it draws. The platform plays
// such a file by converting it into an enhanced metafile whose frame is the
// extent of its drawing, so a drawing that reaches past the window its header
// names still fills the picture. The office, which renders WMF files here,
// maps the window instead; giving it a copy whose window is the drawing's
// extent draws the picture as the platform does.
//
// Only files whose every record is understood are reframed: vector drawing
// records (lines, polygons, rectangles, ellipses, arcs), object and state
// records, and one window origin and extent set before anything is drawn.
// Anything else (text, bitmaps, viewports, regions) leaves the file as it is.
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "platform/imaging/codecs/decoder_internal.h"

namespace kestrin::imaging::decoding {

namespace {

std::uint32_t Le32(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr std::size_t kPlaceableSize = 22;
constexpr std::size_t kHeaderSize = 18;

enum Function : std::uint16_t {
    kEof = 0x0000,
    kSaveDc = 0x001E,
    kRealizePalette = 0x0035,
    kSetPalEntries = 0x0037,
    kCreatePalette = 0x00F7,
    kSetBkMode = 0x0102,
    kSetMapMode = 0x0103,
    kSetRop2 = 0x0104,
    kSetRelAbs = 0x0105,
    kSetPolyFillMode = 0x0106,
    kSetStretchBltMode = 0x0107,
    kSetTextCharExtra = 0x0108,
    kRestoreDc = 0x0127,
    kSelectClipRegion = 0x012C,
    kSelectObject = 0x012D,
    kSetTextAlign = 0x012E,
    kDeleteObject = 0x01F0,
    kSetBkColor = 0x0201,
    kSetTextColor = 0x0209,
    kSetWindowOrg = 0x020B,
    kSetWindowExt = 0x020C,
    kLineTo = 0x0213,
    kMoveTo = 0x0214,
    kSetMapperFlags = 0x0231,
    kSelectPalette = 0x0234,
    kCreatePenIndirect = 0x02FA,
    kCreateFontIndirect = 0x02FB,
    kCreateBrushIndirect = 0x02FC,
    kPolygon = 0x0324,
    kPolyline = 0x0325,
    kEllipse = 0x0418,
    kRectangle = 0x041B,
    kPolyPolygon = 0x0538,
    kRoundRect = 0x061C,
    kEscape = 0x0626,
    kArc = 0x0817,
    kPie = 0x081A,
    kChord = 0x0830,
};

bool ChangesNothingDrawn(std::uint16_t function)
{
    switch (function) {
    case kSaveDc: case kRealizePalette: case kSetPalEntries: case kCreatePalette: case kSetBkMode:
    case kSetMapMode: case kSetRop2: case kSetRelAbs: case kSetPolyFillMode: case kSetStretchBltMode:
    case kSetTextCharExtra: case kRestoreDc: case kSelectObject: case kSetTextAlign: case kDeleteObject:
    case kSetBkColor: case kSetTextColor: case kSetMapperFlags: case kSelectPalette: case kCreateFontIndirect:
    case kCreateBrushIndirect: case kEscape: case kSelectClipRegion:
        return true;
    default:
        return false;
    }
}

struct Extent {
    std::int32_t left = std::numeric_limits<std::int32_t>::max();
    std::int32_t top = std::numeric_limits<std::int32_t>::max();
    std::int32_t right = std::numeric_limits<std::int32_t>::min();
    std::int32_t bottom = std::numeric_limits<std::int32_t>::min();

    void Add(std::int32_t x, std::int32_t y)
    {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    bool Empty() const { return left > right || top > bottom; }
};

void Put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::int32_t value)
{
    bytes[at] = std::uint8_t(value & 0xFF);
    bytes[at + 1] = std::uint8_t((value >> 8) & 0xFF);
}

std::int16_t Word(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::int16_t(bytes[at] | (bytes[at + 1] << 8));
}

// What the records seen so far draw, and where the window records are.
// Each step returns false for a record that leaves the file as it is.
class DrawingScan {
public:
    explicit DrawingScan(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    // One record: its function, where its parameters start and how many
    // parameter words it has.
    bool Record(std::uint16_t function, std::size_t params, std::size_t count)
    {
        m_params = params;
        m_count = count;
        if (ChangesNothingDrawn(function))
            return true;
        switch (function) {
        case kSetWindowOrg: return Window(windowOrg);
        case kSetWindowExt: return Window(windowExt);
        case kCreatePenIndirect: return Pen();
        case kMoveTo:
        case kLineTo: return Move(function == kLineTo);
        case kPolygon:
        case kPolyline: return Points();
        case kPolyPolygon: return Polygons();
        case kRectangle: case kEllipse: case kRoundRect: case kArc: case kPie: case kChord: return Box();
        default: return false;
        }
    }

    Extent drawn;
    std::int32_t penWidth = 0;
    std::size_t windowOrg = 0;
    std::size_t windowExt = 0;

private:
    std::int32_t Param(std::size_t index) const { return std::int32_t(Word(m_bytes, m_params + 2 * index)); }

    bool Window(std::size_t& seen)
    {
        if (seen || m_drawing || m_count < 2)
            return false;
        seen = m_params;
        return true;
    }

    bool Pen()
    {
        if (m_count < 5)
            return false;
        constexpr std::int32_t kNullPen = 5;
        if ((Param(0) & 0x0F) != kNullPen)
            penWidth = std::max(penWidth, std::abs(Param(1)));
        return true;
    }

    bool Move(bool line)
    {
        if (m_count < 2)
            return false;
        if (line) {
            drawn.Add(m_x, m_y);
            drawn.Add(Param(1), Param(0));
            m_drawing = true;
        }
        m_y = Param(0);
        m_x = Param(1);
        return true;
    }

    bool Points()
    {
        const std::size_t points = m_count ? std::size_t(std::uint16_t(Param(0))) : 0;
        if (m_count < 1 + 2 * points)
            return false;
        for (std::size_t i = 0; i < points; ++i)
            drawn.Add(Param(1 + 2 * i), Param(2 + 2 * i));
        m_drawing = true;
        return true;
    }

    bool Polygons()
    {
        const std::size_t polygons = m_count ? std::size_t(std::uint16_t(Param(0))) : 0;
        if (m_count < 1 + polygons)
            return false;
        std::size_t points = 0;
        for (std::size_t i = 0; i < polygons; ++i)
            points += std::uint16_t(Param(1 + i));
        if (m_count < 1 + polygons + 2 * points)
            return false;
        for (std::size_t i = 0; i < points; ++i)
            drawn.Add(Param(1 + polygons + 2 * i), Param(2 + polygons + 2 * i));
        m_drawing = true;
        return true;
    }

    // The bounding rectangle is the last four words: bottom, right, top, left.
    bool Box()
    {
        if (m_count < 4)
            return false;
        drawn.Add(Param(m_count - 1), Param(m_count - 2));
        drawn.Add(Param(m_count - 3), Param(m_count - 4));
        m_drawing = true;
        return true;
    }

    std::span<const std::uint8_t> m_bytes;
    std::size_t m_params = 0;
    std::size_t m_count = 0;
    std::int32_t m_x = 0;
    std::int32_t m_y = 0;
    bool m_drawing = false;
};

// Walks the records up to the end-of-file record; false when one is not
// understood or the file ends without it.
bool ScanRecords(std::span<const std::uint8_t> bytes, DrawingScan& scan)
{
    const std::size_t headerWords = std::uint16_t(Word(bytes, kPlaceableSize + 2));
    std::size_t offset = kPlaceableSize + headerWords * 2;
    while (offset + 6 <= bytes.size()) {
        const std::uint64_t words = Le32(bytes.data() + offset);
        const std::uint16_t function = std::uint16_t(Word(bytes, offset + 4));
        if (words < 3 || offset + words * 2 > bytes.size())
            return false;
        if (function == kEof)
            return true;
        if (!scan.Record(function, offset + 6, std::size_t(words) - 3))
            return false;
        offset += std::size_t(words) * 2;
    }
    return false;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> FrameWmfOnDrawing(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < kPlaceableSize + kHeaderSize || Le32(bytes.data()) != kPlaceableKey)
        return std::nullopt;
    DrawingScan scan(bytes);
    if (!ScanRecords(bytes, scan) || scan.drawn.Empty() || !scan.windowOrg || !scan.windowExt)
        return std::nullopt;

    // A pen draws half its width outside the path.
    const Extent& drawn = scan.drawn;
    const std::int32_t half = (scan.penWidth + 1) / 2;
    const std::int32_t left = drawn.left - half, top = drawn.top - half;
    const std::int32_t right = drawn.right + half, bottom = drawn.bottom + half;
    if (left < -32768 || top < -32768 || right > 32767 || bottom > 32767 || right <= left || bottom <= top)
        return std::nullopt;

    std::vector<std::uint8_t> framed(bytes.begin(), bytes.end());
    // Window records hold y before x.
    Put16(framed, scan.windowOrg, top);
    Put16(framed, scan.windowOrg + 2, left);
    Put16(framed, scan.windowExt, bottom - top);
    Put16(framed, scan.windowExt + 2, right - left);
    // The placeable bounding box, and its checksum over the first ten words.
    Put16(framed, 6, left);
    Put16(framed, 8, top);
    Put16(framed, 10, right);
    Put16(framed, 12, bottom);
    std::uint16_t checksum = 0;
    for (std::size_t i = 0; i < 20; i += 2)
        checksum = std::uint16_t(checksum ^ (framed[i] | (framed[i + 1] << 8)));
    Put16(framed, 20, checksum);
    return framed;
}

}  // namespace kestrin::imaging::decoding
