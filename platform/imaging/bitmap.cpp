/*
 * Creates, shares, copies, converts and reads the pixel memory behind Bitmap. Clones point at one
 * shared pixel vector, and the first request for writable pixels gives the asking bitmap its own.
 * Such requests also clear the content stamp, which is handed out again only when someone asks for
 * it. Create makes checked, zeroed bitmaps, which the CopyRect overloads then fill row by row;
 * ToArgb32 goes through them. Create and ReplaceSharedPixels report a failed pixel allocation as
 * OutOfMemory, while MutableData lets std::bad_alloc through.
 */
#include "platform/imaging/bitmap.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/imaging/parallel_rows.h"
#include "platform/imaging/pixel_convert.h"

namespace kestrin::imaging {

std::string_view PixelFormatName(PixelFormat format)
{
    switch (format) {
    case PixelFormat::Undefined: return "Undefined";
    case PixelFormat::Indexed1: return "Indexed1";
    case PixelFormat::Indexed4: return "Indexed4";
    case PixelFormat::Indexed8: return "Indexed8";
    case PixelFormat::Gray16: return "Gray16";
    case PixelFormat::Rgb555: return "Rgb555";
    case PixelFormat::Rgb565: return "Rgb565";
    case PixelFormat::Argb1555: return "Argb1555";
    case PixelFormat::Rgb24: return "Rgb24";
    case PixelFormat::Rgb32: return "Rgb32";
    case PixelFormat::Argb32: return "Argb32";
    case PixelFormat::Pargb32: return "Pargb32";
    case PixelFormat::Rgb48: return "Rgb48";
    case PixelFormat::Argb64: return "Argb64";
    case PixelFormat::Pargb64: return "Pargb64";
    }
    // Reached only by a value outside the enumeration. The switch has no default case, so
    // compilers can warn when a new format lacks its name.
    return "Undefined";
}

namespace {

// An evenly spaced ramp from black to white, one entry per possible index. The division is exact
// for all three indexed depths: the step is 255 for 2 entries, 17 for 16 (index 5 gives 85) and 1
// for 256.
std::vector<Argb> GreyPalette(PixelFormat format)
{
    const int entries = 1 << BitsPerPixel(format);
    std::vector<Argb> palette(static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        const auto level = static_cast<std::uint8_t>(i * 255 / (entries - 1));
        palette[static_cast<std::size_t>(i)] = MakeArgb(255, level, level, level);
    }
    return palette;
}

// The pixel memory of a large image is faulted in by one call before it is
// first written: a 24-megapixel image is otherwise some 18,000 page faults,
// each a trip into the kernel, which is most of the time a whole-image edit
// spends outside its own loop. (Huge pages would need fewer faults still,
// but on a machine short of free contiguous memory getting them often took
// longer than the faults they save.)
constexpr std::size_t kPrefaultBytes = std::size_t(1) << 20;

// Reserves room for `size` bytes but leaves the vector empty. The caller must then fill it to no
// more than `size`, or the vector would reallocate and lose the prefaulted pages.
void Prefault(std::vector<std::uint8_t>& pixels, std::size_t size)
{
    pixels.reserve(size);
    if (size < kPrefaultBytes)
        return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    std::uint8_t* const data = pixels.data();
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    // madvise needs a page-aligned start, so the range shrinks to the whole pages inside the
    // buffer. With 4096-byte pages, a buffer at 0x10010 of 0x100000 bytes gives first 0x11000 and
    // last 0x110000, which is 255 pages. The partial pages at both ends fault in when they are
    // written.
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t last = (begin + size) & ~(page - 1);
    if (last <= first)
        return;
    // The kernel clears every page it faults in, which for a large image is
    // most of the cost; the pages of one mapping fault in on several
    // processors at once, so the range is split over the work pool in
    // pieces of whole pages. Only advice: a kernel without it faults the
    // pages in one by one as they are written.
    const std::size_t pages = (last - first) / page;
    // `from` and `to` count pages from `first`, so the pieces never overlap and each starts on a
    // page boundary.
    ParallelForRanges(pages, kPrefaultBytes / page, [&](std::size_t from, std::size_t to) {
        (void)madvise(data + (first - begin) + from * page, (to - from) * page, MADV_POPULATE_WRITE);
    });
}

// `size` zero bytes.
std::vector<std::uint8_t> NewPixels(std::size_t size)
{
    std::vector<std::uint8_t> pixels;
    Prefault(pixels, size);
    pixels.resize(size);
    return pixels;
}

// Assigning into reserved but empty storage writes each byte once; sizing the vector first would
// zero it all before the copy.
std::vector<std::uint8_t> CopyOfPixels(const std::vector<std::uint8_t>& source)
{
    std::vector<std::uint8_t> pixels;
    Prefault(pixels, source.size());
    pixels.assign(source.begin(), source.end());
    return pixels;
}

// True for a non-empty rectangle wholly within the bitmap. The limits subtract the size instead of
// adding it to the position, because left + width could overflow an int for a large left. An empty
// bitmap contains no rectangle, as 0 minus a positive width is negative.
bool RectInside(const Bitmap& bitmap, Rect rect)
{
    return rect.width > 0 && rect.height > 0 && rect.left >= 0 && rect.top >= 0
        && rect.left <= bitmap.Width() - rect.width && rect.top <= bitmap.Height() - rect.height;
}

}  // namespace

// Takes the sizes as given: the caller must pass exactly stride * height bytes, since Row computes
// addresses from the stride without a check.
Bitmap::Bitmap(int width, int height, PixelFormat format, std::size_t stride, std::vector<std::uint8_t> pixels)
    : m_width(width), m_height(height), m_format(format), m_stride(stride),
      m_pixels(std::make_shared<std::vector<std::uint8_t>>(std::move(pixels)))
{
}

// Written out because an atomic member cannot be moved. The stamp travels with the content it
// stands for, and the source loses it so that two different contents never carry the same number.
Bitmap::Bitmap(Bitmap&& other) noexcept
    : m_width(other.m_width), m_height(other.m_height), m_format(other.m_format), m_stride(other.m_stride),
      m_pixels(std::move(other.m_pixels)), m_palette(std::move(other.m_palette)),
      m_properties(std::move(other.m_properties)), m_dpiX(other.m_dpiX), m_dpiY(other.m_dpiY),
      m_frames(std::move(other.m_frames)), m_activeFrame(other.m_activeFrame),
      m_stamp(other.m_stamp.load(std::memory_order_relaxed))
{
    other.Changed();
}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept
{
    // Without this test a self-assignment would move the vectors onto themselves and then clear
    // the stamp.
    if (this == &other)
        return *this;
    m_width = other.m_width;
    m_height = other.m_height;
    m_format = other.m_format;
    m_stride = other.m_stride;
    m_pixels = std::move(other.m_pixels);
    m_palette = std::move(other.m_palette);
    m_properties = std::move(other.m_properties);
    m_dpiX = other.m_dpiX;
    m_dpiY = other.m_dpiY;
    m_frames = std::move(other.m_frames);
    m_activeFrame = other.m_activeFrame;
    m_stamp.store(other.m_stamp.load(std::memory_order_relaxed), std::memory_order_relaxed);
    other.Changed();
    return *this;
}

// Gives out a stamp lazily: 0 means none since the last change, and the counter starts at 1 so
// that no real stamp is 0. Many changes between two calls therefore use up only one number.
std::uint64_t Bitmap::ContentStamp() const
{
    // Stamps are handed out once each, from one counter for all bitmaps.
    static std::atomic<std::uint64_t> next {1};
    std::uint64_t stamp = m_stamp.load(std::memory_order_relaxed);
    if (stamp != 0)
        return stamp;
    const std::uint64_t fresh = next.fetch_add(1, std::memory_order_relaxed);
    // Another reader may have given it one meanwhile; theirs stands.
    if (m_stamp.compare_exchange_strong(stamp, fresh, std::memory_order_relaxed))
        return fresh;
    // The failed exchange has loaded the other reader's stamp into `stamp`. The number in `fresh`
    // is simply skipped.
    return stamp;
}

// The copy-on-write step behind the non-const Row and Pixels. After the first call the bitmap is
// sole owner, so further calls only clear the stamp, unless it has been cloned in between. The
// clone keeps the old vector, and pointers taken from this bitmap before the copy still point into
// that one.
std::uint8_t* Bitmap::MutableData()
{
    Changed();
    if (!m_pixels)
        return nullptr;
    // A copy that cannot be made here has no status to report; like any
    // other allocation failure of a writer it ends in std::bad_alloc.
    if (m_pixels.use_count() > 1)
        m_pixels = std::make_shared<std::vector<std::uint8_t>>(CopyOfPixels(*m_pixels));
    return m_pixels->data();
}

// Pixels that nobody shares stay as they are, old bytes included, so the caller must write every
// pixel in either case. When the allocation fails, the bitmap still shares its old pixels, but its
// stamp is already cleared.
Status Bitmap::ReplaceSharedPixels()
{
    Changed();
    if (!SharesPixels())
        return Status::Ok;
    try {
        m_pixels = std::make_shared<std::vector<std::uint8_t>>(NewPixels(m_pixels->size()));
    } catch (const std::bad_alloc&) {
        return Status::OutOfMemory;
    }
    return Status::Ok;
}

Result<Bitmap> Bitmap::Create(int width, int height, PixelFormat format)
{
    if (width <= 0 || height <= 0 || format == PixelFormat::Undefined)
        return Status::InvalidParameter;
    // Multiplied in 64 bits, where two positive ints cannot overflow. The limit itself is allowed:
    // 16384 x 16384 is exactly kMaximumPixels and passes.
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaximumPixels)
        return Status::ValueOverflow;
    // Rows are padded to four bytes: an Rgb24 row of 5 pixels has 15 bytes of colour and a stride
    // of 16.
    const std::size_t stride = MinimumStride(format, width);
    try {
        Bitmap bitmap(width, height, format, stride, NewPixels(stride * static_cast<std::size_t>(height)));
        if (IsIndexed(format))
            bitmap.m_palette = GreyPalette(format);
        return bitmap;
    } catch (const std::bad_alloc&) {
        return Status::OutOfMemory;
    }
}

// The pointer leads into the property vector, so it holds only until an item is added or removed.
const PropertyItem* Bitmap::FindPropertyItem(std::uint32_t tag) const
{
    const auto it = std::find_if(m_properties.begin(), m_properties.end(),
                                 [tag](const PropertyItem& item) { return item.tag == tag; });
    return it == m_properties.end() ? nullptr : &*it;
}

// Keeps the position of an item it replaces. The stamp stays, since metadata does not alter what
// drawing shows.
void Bitmap::SetPropertyItem(PropertyItem item)
{
    const auto it = std::find_if(m_properties.begin(), m_properties.end(),
                                 [&](const PropertyItem& existing) { return existing.tag == item.tag; });
    if (it != m_properties.end())
        *it = std::move(item);
    else
        m_properties.push_back(std::move(item));
}

void Bitmap::RemovePropertyItem(std::uint32_t tag)
{
    std::erase_if(m_properties, [tag](const PropertyItem& item) { return item.tag == tag; });
}

int Bitmap::FrameCount() const
{
    if (m_frames)
        return m_frames->FrameCount();
    return IsEmpty() ? 0 : 1;
}

// Only records the source. The caller must pass the index of the page whose pixels the bitmap
// already holds, because SelectActiveFrame does nothing when asked for that index.
void Bitmap::SetFrameSource(std::shared_ptr<const FrameSource> source, int activeFrame)
{
    m_frames = std::move(source);
    m_activeFrame = activeFrame;
}

Status Bitmap::SelectActiveFrame(int index)
{
    if (index < 0 || index >= FrameCount())
        return Status::InvalidParameter;
    if (!m_frames || index == m_activeFrame)
        return Status::Ok;
    // Decoded into a separate bitmap first, so a failure leaves this one untouched.
    Result<Bitmap> frame = m_frames->DecodeFrame(index);
    if (!frame)
        return frame.error();
    // The assignment below overwrites every member, including the frame source and active index,
    // so the source is set aside here and put back afterwards. Edits to the previous page are
    // dropped.
    std::shared_ptr<const FrameSource> frames = std::move(m_frames);
    *this = std::move(frame).value();
    m_frames = std::move(frames);
    m_activeFrame = index;
    return Status::Ok;
}

// Costs no pixel copy; only the palette and properties are duplicated. The frame source is left
// out, so the clone of a multi-page bitmap counts as a single image.
Result<Bitmap> Bitmap::Clone() const
{
    if (IsEmpty())
        return Bitmap();
    try {
        Bitmap copy;
        copy.m_width = m_width;
        copy.m_height = m_height;
        copy.m_format = m_format;
        copy.m_stride = m_stride;
        copy.m_pixels = m_pixels;
        copy.m_palette = m_palette;
        copy.m_properties = m_properties;
        copy.m_dpiX = m_dpiX;
        copy.m_dpiY = m_dpiY;
        // The same content, so the same stamp (0 stays 0: each then gets its own).
        copy.m_stamp.store(m_stamp.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return copy;
    } catch (const std::bad_alloc&) {
        return Status::OutOfMemory;
    }
}

Result<Bitmap> Bitmap::CopyRect(Rect rect) const
{
    if (IsEmpty())
        return Bitmap();
    // The whole image is cloned, so it shares pixels and stamp with this bitmap; a smaller part
    // gets memory of its own.
    if (rect.left == 0 && rect.top == 0 && rect.width == m_width && rect.height == m_height)
        return Clone();
    if (!RectInside(*this, rect))
        return Status::InvalidParameter;
    Result<Bitmap> created = Create(rect.width, rect.height, m_format);
    if (!created)
        return created.error();
    Bitmap copy = std::move(created).value();
    const int bits = BitsPerPixel(m_format);
    for (int y = 0; y < rect.height; ++y) {
        const std::uint8_t* source = Row(rect.top + y);
        std::uint8_t* target = copy.Row(y);
        if (bits % 8 == 0) {
            const std::size_t bytes = static_cast<std::size_t>(bits / 8);
            std::memcpy(target, source + bytes * static_cast<std::size_t>(rect.left),
                        bytes * static_cast<std::size_t>(rect.width));
        } else {
            // Pixels smaller than a byte may start in the middle of one, so they move one at a
            // time. With Indexed4 and left 3, the low nibble of source byte 1 becomes the high
            // nibble of target byte 0.
            for (int x = 0; x < rect.width; ++x)
                detail::WriteIndex(target, x, bits, detail::ReadIndex(source, rect.left + x, bits));
        }
    }
    // Replaces the grey palette Create supplied, so the copied indices keep their colours.
    copy.m_palette = m_palette;
    copy.m_properties = m_properties;
    copy.m_dpiX = m_dpiX;
    copy.m_dpiY = m_dpiY;
    return copy;
}

// The same-format case comes first, so every format can be copied unconverted, while conversion
// goes only to Rgb24 or Argb32. Each row passes through one reused line of 8-bit ARGB values.
// Neither target is indexed, so no palette is carried over.
Result<Bitmap> Bitmap::CopyRect(Rect rect, PixelFormat format) const
{
    if (format == m_format)
        return CopyRect(rect);
    if (format != PixelFormat::Rgb24 && format != PixelFormat::Argb32)
        return Status::InvalidParameter;
    if (IsEmpty())
        return Bitmap();
    if (!RectInside(*this, rect))
        return Status::InvalidParameter;
    Result<Bitmap> created = Create(rect.width, rect.height, format);
    if (!created)
        return created.error();
    Bitmap copy = std::move(created).value();
    try {
        std::vector<Argb> line(static_cast<std::size_t>(rect.width));
        for (int y = 0; y < rect.height; ++y) {
            detail::ReadArgbRow(*this, rect.top + y, rect.left, rect.width, line.data());
            detail::WriteArgbRow(format, copy.Row(y), 0, rect.width, line.data());
        }
    } catch (const std::bad_alloc&) {
        return Status::OutOfMemory;
    }
    copy.m_properties = m_properties;
    copy.m_dpiX = m_dpiX;
    copy.m_dpiY = m_dpiY;
    return copy;
}

// An image already in Argb32 comes back as a clone sharing its pixels, and an empty one as an
// empty bitmap.
Result<Bitmap> Bitmap::ToArgb32() const
{
    return CopyRect(Rect {0, 0, m_width, m_height}, PixelFormat::Argb32);
}

// The 0 for a point outside equals a fully transparent black pixel, so a caller that must tell
// them apart checks the bounds itself.
Argb Bitmap::PixelAt(int x, int y) const
{
    if (IsEmpty() || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return 0;
    Argb pixel = 0;
    detail::ReadArgbRow(*this, y, x, 1, &pixel);
    return pixel;
}

// An empty bitmap or a rectangle not fully inside gives an empty vector. There is no status here,
// so a failed allocation leaves as std::bad_alloc.
std::vector<std::uint8_t> Bitmap::ReadRgb24(Rect rect) const
{
    if (IsEmpty() || !RectInside(*this, rect))
        return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(rect.width) * 3 * static_cast<std::size_t>(rect.height));
    std::vector<Argb> line(static_cast<std::size_t>(rect.width));
    std::uint8_t* out = bytes.data();
    for (int y = 0; y < rect.height; ++y) {
        detail::ReadArgbRow(*this, rect.top + y, rect.left, rect.width, line.data());
        detail::WriteArgbRow(PixelFormat::Rgb24, out, 0, rect.width, line.data());
        // Advances by the packed row, not a stride: 5 pixels take 15 bytes and the next row starts
        // at byte 15.
        out += static_cast<std::size_t>(rect.width) * 3;
    }
    return bytes;
}

}  // namespace kestrin::imaging
