/*
 * Turns a picture in memory or a TIFF page into the finished parts of a PDF image object, so that
 * the costly encoding can be done before the document is written. PreparePicture works out how the
 * page would have been stored as a TIFF and builds the bytes the converter would read from it;
 * PrepareTiffPage reads a real file. Both end in Encode. PreparedStreams then keeps the streams in
 * memory up to a budget and puts the rest in a temporary file. PreparedPages finally writes the
 * selected page, fetching its stream back and encoding it again when the document's page count
 * calls for the other way of cutting blocks.
 */
#include "pdf/page_stream.h"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <tuple>

#include "pdf/flate.h"
#include "pdf/tiff_image.h"

namespace kestrin::pdf {
namespace {

// A TIFF file in memory, for libtiff's client procedures.
struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    // The position of the next read or write. It may lie beyond the end of the bytes: a read there
    // gives nothing, a write fills the gap with zeros.
    std::uint64_t at = 0;
};

MemoryFile& FileOf(thandle_t handle)
{
    return *static_cast<MemoryFile*>(handle);
}

// Gives what is left when less than `size` remains: with 100 bytes held and the position at 90, a
// request for 16 returns 10.
tmsize_t ReadMemory(thandle_t handle, void* buffer, tmsize_t size)
{
    MemoryFile& file = FileOf(handle);
    if (size <= 0 || file.at >= file.bytes.size())
        return 0;
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(size),
                                                                        file.bytes.size() - file.at));
    std::memcpy(buffer, file.bytes.data() + file.at, take);
    file.at += take;
    return static_cast<tmsize_t>(take);
}

tmsize_t WriteMemory(thandle_t handle, void* buffer, tmsize_t size)
{
    MemoryFile& file = FileOf(handle);
    if (size <= 0)
        return 0;
    const std::uint64_t end = file.at + static_cast<std::uint64_t>(size);
    // Grows the file only when the write passes its end; libtiff also goes back to patch offsets
    // it has already written, and that must not cut off what follows.
    if (end > file.bytes.size())
        file.bytes.resize(static_cast<std::size_t>(end));
    std::memcpy(file.bytes.data() + file.at, buffer, static_cast<std::size_t>(size));
    file.at = end;
    return size;
}

// The offset type is unsigned, so a backward seek arrives as a wrapped value, and the addition
// wraps it round to the right position.
toff_t SeekMemory(thandle_t handle, toff_t offset, int whence)
{
    MemoryFile& file = FileOf(handle);
    if (whence == SEEK_CUR)
        file.at += offset;
    else if (whence == SEEK_END)
        file.at = file.bytes.size() + offset;
    else
        file.at = offset;
    return file.at;
}

// Nothing is released here: the MemoryFile belongs to the caller, who reads its bytes again after
// the writing handle is closed.
int CloseMemory(thandle_t)
{
    return 0;
}

toff_t MemorySize(thandle_t handle)
{
    return FileOf(handle).bytes.size();
}

// Zero tells libtiff that the file cannot be mapped, so it reads through ReadMemory instead.
int MapNothing(thandle_t, void**, toff_t*)
{
    return 0;
}

void UnmapNothing(thandle_t, void*, toff_t) {}

// Returning 1 marks the message as handled, which keeps libtiff from passing it on to the
// process-wide handlers.
int Quiet(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// The handle keeps the address of `file`, so the file must stay in place and outlive it. The
// result is empty when the options cannot be allocated or libtiff refuses the file.
TiffHandle OpenMemory(MemoryFile& file, const char* mode)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    TIFF* tiff = TIFFClientOpenExt("memory", mode, &file, ReadMemory, WriteMemory, SeekMemory, CloseMemory,
                                   MemorySize, MapNothing, UnmapNothing, options);
    TIFFOpenOptionsFree(options);
    return TiffHandle(tiff);
}

// What the page list's writer stores for an 8-bit RGB page of that width
// and resolution, as the converter reads it back: the rows a strip holds
// (libtiff's default strip size) and the resolutions after their trip
// through the file's rationals.
struct StoredLayout {
    bool ok = false;
    std::uint32_t rowsPerStrip = 1;
    float xResolution = 0;
    float yResolution = 0;
};

// Writes a one-row TIFF to memory and reads its resolutions back, so that libtiff itself does the
// rounding. One row is enough because the default strip size follows from the length of a row, not
// from the picture's height. `ok` stays false on every early return.
StoredLayout MeasureStoredLayout(std::uint32_t width, double dpiX, double dpiY)
{
    StoredLayout layout;
    MemoryFile file;
    {
        // The inner scope closes the writer, which completes the file in memory, before the same
        // bytes are opened for reading.
        const TiffHandle out = OpenMemory(file, "w");
        if (!out)
            return layout;
        TIFF* tiff = out.get();
        // The fields in the order the page list's writer sets them.
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t {1});
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t {8});
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t {3});
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, std::uint16_t {PHOTOMETRIC_RGB});
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, std::uint16_t {PLANARCONFIG_CONTIG});
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, std::uint16_t {COMPRESSION_LZW});
        // Has to come after the width, sample, planar and compression fields, from which libtiff
        // computes the size.
        layout.rowsPerStrip = TIFFDefaultStripSize(tiff, 0);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, dpiX);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, dpiY);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, std::uint16_t {RESUNIT_INCH});
        std::vector<std::uint8_t> row(std::size_t {width} * 3, 0);
        if (TIFFWriteScanline(tiff, row.data(), 0, 0) < 0 || TIFFWriteDirectory(tiff) != 1)
            return layout;
    }
    // Reader and writer share one position, which the writer left wherever it finished.
    file.at = 0;
    const TiffHandle in = OpenMemory(file, "r");
    float x = 0;
    float y = 0;
    if (!in || TIFFGetField(in.get(), TIFFTAG_XRESOLUTION, &x) != 1 || TIFFGetField(in.get(), TIFFTAG_YRESOLUTION, &y) != 1)
        return layout;
    layout.xResolution = x;
    layout.yResolution = y;
    layout.ok = layout.rowsPerStrip > 0;
    return layout;
}

// A deck's pages share one width and resolution: each layout is measured
// once per process.
StoredLayout StoredLayoutFor(std::uint32_t width, double dpiX, double dpiY)
{
    static std::mutex mutex;
    static std::map<std::tuple<std::uint32_t, double, double>, StoredLayout> known;
    const auto key = std::make_tuple(width, dpiX, dpiY);
    {
        std::lock_guard lock(mutex);
        if (const auto found = known.find(key); found != known.end())
            return found->second;
    }
    // Measured without the lock, so other threads can look up layouts meanwhile. Two threads may
    // measure the same key at once; both get equal results and emplace keeps the first.
    const StoredLayout layout = MeasureStoredLayout(width, dpiX, dpiY);
    std::lock_guard lock(mutex);
    // Failures are not remembered, so a later page tries again. Once 64 layouts are held, a new
    // one is measured at each call, which bounds the map in a long-lived process.
    if (layout.ok && known.size() < 64)
        known.emplace(key, layout);
    return layout;
}

// As the converter takes a resolution from the file.
float ReadResolution(float resolution)
{
    // Written as a negation so that NaN, which fails every comparison, is replaced too, along with
    // zero, negative and infinite values.
    if (!(resolution > 0.0f) || !std::isfinite(resolution))
        return 200.0f;
    return resolution;
}

// The bytes the converter's strip reader gives for the stored page: every
// strip decoded into one strip-sized buffer and appended whole, so the last
// strip, when it holds fewer rows, carries the rest of the strip before it
// (zeros when there is none).
Bytes StripData(const RgbPicture& picture, std::uint32_t rowsPerStrip, const ImageLimits& limits)
{
    const std::uint64_t scanline = std::uint64_t {picture.width} * 3;
    // A picture shorter than a strip makes one strip of its own height: 3 rows with rowsPerStrip 8
    // give a strip of 3 rows and nothing to fill up.
    const std::uint64_t stripRows = std::min(rowsPerStrip, picture.height);
    const std::uint64_t stripSize = stripRows * scanline;
    const std::uint64_t strips = (std::uint64_t {picture.height} + rowsPerStrip - 1) / rowsPerStrip;
    // Whole strips, so usually more than the picture: 10 rows in strips of 4 make 3 strips, room
    // for 12 rows. The second bound, 8 bytes a pixel, is not reached by 3-byte pixels, as several
    // strips together hold fewer than twice the picture's rows.
    const std::uint64_t capacity =
        std::min<std::uint64_t>(strips * stripSize, std::uint64_t {picture.width} * picture.height * 8);
    if (stripSize > limits.maxPageBytes || capacity > limits.maxPageBytes)
        return PdfError::ImageObject;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(capacity), 0);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        const std::uint8_t* source = picture.pixels + std::size_t {y} * picture.stride;
        std::uint8_t* target = out.data() + y * scanline;
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            // The picture holds its pixels blue first and the stream is DeviceRGB, so the outer
            // two bytes change places. Row padding counted in the stride is left behind.
            target[3 * x] = source[3 * x + 2];
            target[3 * x + 1] = source[3 * x + 1];
            target[3 * x + 2] = source[3 * x];
        }
    }
    // The rest of the last strip, past the picture's rows, as the strip
    // before it left the buffer.
    const std::uint64_t written = std::uint64_t {picture.height} * scanline;
    // In the example of 10 rows in strips of 4, rows 10 and 11 are copies of rows 6 and 7, one
    // strip earlier. The gap is always shorter than a strip, so source and target do not overlap.
    if (strips > 1 && written < capacity)
        std::memcpy(out.data() + written, out.data() + written - stripSize, static_cast<std::size_t>(capacity - written));
    return out;
}

// The stream as the converter encodes the data of a page of a document of
// `documentPages` pages.
PdfError Encode(PreparedPage& page, std::vector<std::uint8_t> data, bool flate, const ImageOptions& options,
                std::int32_t documentPages)
{
    // Data in another encoding, or with compression turned off, passes through as it is.
    page.deflated = flate && options.compressStreams && !data.empty();
    if (!page.deflated) {
        page.stream = std::move(data);
        return PdfError::Ok;
    }
    // Remembered with the page so that WriteImageObject can tell whether the final document
    // follows the same rule.
    page.blocked = documentPages < kBlockedDocumentPages;
    KESTRIN_TRY_ASSIGN(page.stream, DeflateStream(data, options.flateEncoder, options.limits.maxPageBytes, page.blocked));
    // The encoder's buffer is sized for the worst case, the whole page:
    // the stream is held until its document is written, so it keeps only
    // its own bytes.
    page.stream.shrink_to_fit();
    return PdfError::Ok;
}

// The data a zlib stream holds; empty when it does not inflate.
std::vector<std::uint8_t> Inflate(const std::vector<std::uint8_t>& stream, std::uint64_t maxBytes)
{
    std::vector<std::uint8_t> out;
    z_stream z {};
    if (inflateInit(&z) != Z_OK)
        return out;
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    std::vector<std::uint8_t> chunk(std::size_t {1} << 20);
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = chunk.data();
        z.avail_out = static_cast<uInt>(chunk.size());
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        // Leaves out the part of the chunk that inflate did not fill.
        out.insert(out.end(), chunk.begin(), chunk.end() - z.avail_out);
        if (out.size() > maxBytes) {
            status = Z_MEM_ERROR;
            break;
        }
    }
    inflateEnd(&z);
    // A stream that is cut short, damaged or beyond maxBytes ends with another status, and its
    // partial data is dropped rather than passed on as a whole picture.
    if (status != Z_STREAM_END)
        out.clear();
    return out;
}

}  // namespace

PreparedResult PreparePicture(const RgbPicture& picture, const ImageOptions& options, std::int32_t documentPages)
{
    // StripData reads width * 3 bytes from every row, so a smaller stride would run rows into each
    // other and past the last one.
    if (picture.width == 0 || picture.height == 0 || !picture.pixels || picture.stride < std::size_t {picture.width} * 3)
        return PdfError::ImageObject;
    try {
        // The page list's writer gives a page without a resolution 96 dpi.
        const StoredLayout layout = StoredLayoutFor(picture.width, picture.dpiX > 0 ? picture.dpiX : 96.0,
                                                    picture.dpiY > 0 ? picture.dpiY : 96.0);
        if (!layout.ok)
            return PdfError::ImageObject;
        PreparedPage page;
        page.description.width = picture.width;
        page.description.height = picture.height;
        page.description.xResolution = ReadResolution(layout.xResolution);
        page.description.yResolution = ReadResolution(layout.yResolution);
        page.description.colour = true;
        page.filterLines = options.compressStreams ? "/Filter /FlateDecode\r" : "";
        page.colourSpace = "/ColorSpace /DeviceRGB\r";
        page.bitsPerComponent = 8;
        KESTRIN_TRY_ASSIGN(std::vector<std::uint8_t> data, StripData(picture, layout.rowsPerStrip, options.limits));
        KESTRIN_TRY(Encode(page, std::move(data), true, options, documentPages));
        return page;
    } catch (const std::exception&) {
        return PdfError::ImageObject;
    }
}

PreparedResult PrepareTiffPage(const std::string& tiffPath, const ImageOptions& options, std::int32_t documentPages)
{
    TiffPageInfo source;
    source.options = options;
    // One page: no stream workers, and the stream is encoded below for the
    // whole document's page count.
    source.options.threads = 1;
    source.options.compressStreams = false;
    if (source.OpenTiff(tiffPath) != PdfError::Ok)
        return PdfError::CannotOpenInput;
    if (!source.PlausibleForFile())
        return PdfError::ImageObject;
    try {
        const ImagePlan plan = PlanImage(source, ReadPageTraits(source));
        PreparedPage page;
        page.description = source.CurrentPage();
        // Takes the caller's compressStreams, not the copy switched off above: the dictionary must
        // name the filter that Encode is about to apply.
        page.filterLines = FilterLines(plan, source, options.compressStreams);
        page.colourSpace = ColourSpaceText(plan, source);
        page.bitsPerComponent = plan.bitsPerComponent;
        KESTRIN_TRY_ASSIGN(std::vector<std::uint8_t> data, ReadImageStream(source, plan));
        KESTRIN_TRY(Encode(page, std::move(data), plan.encoding == StreamEncoding::Flate, options, documentPages));
        return page;
    } catch (const std::exception&) {
        return PdfError::ImageObject;
    }
}

// The mutex guards `held`, `file`, `failed` and `end`, which change as pages are kept; `end` is
// the first offset of the file not yet given to a stream.
struct PreparedStreams::State {
    std::string folder;
    std::size_t budget = 0;
    std::mutex mutex;
    std::size_t held = 0;  // bytes of streams in memory
    int file = -1;         // opened with the first stream beyond the budget
    bool failed = false;
    std::uint64_t end = 0;
};

PreparedStreams::PreparedStreams(std::string folder, std::size_t budget) : m_state(std::make_unique<State>())
{
    m_state->folder = std::move(folder);
    m_state->budget = budget;
}

PreparedStreams::~PreparedStreams()
{
    if (m_state->file >= 0)
        ::close(m_state->file);
}

// Leaves the stream in the page when it fits the budget, otherwise moves it to the file and
// empties the page's copy. On failure the page still has its stream. The order of arrival decides:
// with a budget of 100 and 70 held, a stream of 40 goes to the file, and a following one of 20
// still stays in memory.
PdfError PreparedStreams::Keep(PreparedPage& page)
{
    State& state = *m_state;
    const std::size_t bytes = page.stream.size();
    std::uint64_t at = 0;
    {
        std::lock_guard lock(state.mutex);
        if (state.held + bytes <= state.budget) {
            state.held += bytes;
            return PdfError::Ok;
        }
        if (state.file < 0 && !state.failed) {
            std::string name = state.folder + "/prepared-pages-XXXXXX";
            state.file = ::mkostemp(name.data(), O_CLOEXEC);
            // Nothing is left behind whatever happens next: the file lives
            // only as long as its descriptor.
            if (state.file >= 0)
                ::unlink(name.c_str());
            // A failed open is final: later streams beyond the budget are refused without another
            // attempt.
            state.failed = state.file < 0;
        }
        if (state.failed)
            return PdfError::CannotCompleteOutput;
        // Only the range is reserved under the lock. The writing happens after it is released, and
        // since ranges never overlap and pwrite takes its own offset, several threads can write at
        // once.
        at = state.end;
        state.end += bytes;
    }
    for (std::size_t done = 0; done < bytes;) {
        const ssize_t written = ::pwrite(state.file, page.stream.data() + done, bytes - done, off_t(at + done));
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure, as the loop would otherwise never end; a
        // short write just continues from where it stopped.
        if (written <= 0)
            return PdfError::CannotCompleteOutput;
        done += std::size_t(written);
    }
    page.keptAt = at;
    page.keptBytes = bytes;
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<std::uint8_t>().swap(page.stream);
    return PdfError::Ok;
}

// Does nothing for a page whose stream is in memory, which keptBytes of 0 stands for. The bytes
// read back are not added to `held`, so they must not be passed to Released afterwards.
PdfError PreparedStreams::Restore(PreparedPage& page)
{
    if (page.keptBytes == 0)
        return PdfError::Ok;
    std::vector<std::uint8_t> stream(page.keptBytes);
    for (std::size_t done = 0; done < stream.size();) {
        const ssize_t read = ::pread(m_state->file, stream.data() + done, stream.size() - done,
                                     off_t(page.keptAt + done));
        if (read < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before the stream did. The page is changed only after the
        // whole stream has been read.
        if (read <= 0)
            return PdfError::ImageObject;
        done += std::size_t(read);
    }
    page.stream = std::move(stream);
    page.keptBytes = 0;
    return PdfError::Ok;
}

void PreparedStreams::Released(std::size_t bytes)
{
    std::lock_guard lock(m_state->mutex);
    // Clamped because the count is unsigned: giving back more than is held would wrap to a huge
    // value and send every later stream to the file.
    m_state->held -= std::min(bytes, m_state->held);
}

bool PreparedPages::SelectPage(std::int32_t k)
{
    if (k < 0 || k >= PageCount())
        return false;
    m_current = k;
    return true;
}

PageDescription PreparedPages::CurrentPage() const
{
    PageDescription description = m_pages.empty() ? PageDescription {} : m_pages[std::size_t(m_current)].description;
    // The index comes from the page's place in this document, whatever its description held when
    // it was prepared.
    description.pageIndex = m_current;
    return description;
}

// Writes the selected page's dictionary and stream, and sets the markers to the sink's counts
// around the stream bytes so that the caller can work out the length. The dictionary only refers
// to that length by object number. The stream is freed afterwards, so a page can be written once.
PdfError PreparedPages::WriteImageObject(CountingSink& sink, std::uint32_t lengthObjectNumber, StreamMarkers& markers)
{
    if (m_current < 0 || m_current >= PageCount())
        return PdfError::ImageObject;
    PreparedPage& page = m_pages[std::size_t(m_current)];
    // Taken before Restore and Encode, which change keptBytes and the stream's size: the budget
    // must get back exactly what Keep counted, and nothing for a page that came from the file.
    const bool fromMemory = page.keptBytes == 0;
    const std::size_t heldBytes = fromMemory ? page.stream.size() : 0;
    if (m_streams && !fromMemory && m_streams->Restore(page) != PdfError::Ok)
        return PdfError::ImageObject;
    try {
        // Made for a document on the other side of the block rule: the same
        // data encoded again as this document's converter would.
        const bool blocked = PageCount() < kBlockedDocumentPages;
        if (page.deflated && page.blocked != blocked) {
            std::vector<std::uint8_t> data = Inflate(page.stream, m_options.limits.maxPageBytes);
            if (data.empty())
                return PdfError::ImageObject;
            KESTRIN_TRY(Encode(page, std::move(data), true, m_options, PageCount()));
        }
        sink.Write("<<\r/Type /XObject\r/Subtype /Image\r");
        sink.Print("/Name /Im%lu\r", static_cast<unsigned long>(m_current));
        sink.Write(page.filterLines);
        sink.Write(page.colourSpace);
        sink.Print("/Width %lu\r", static_cast<unsigned long>(page.description.width));
        sink.Print("/Height %lu\r", static_cast<unsigned long>(page.description.height));
        sink.Print("/BitsPerComponent %d\r", page.bitsPerComponent);
        sink.Print("/Length %lu 0 R\r", static_cast<unsigned long>(lengthObjectNumber));
        // PDF wants a line feed after the word "stream"; a carriage return alone, as used
        // elsewhere here, is not allowed. The markers start behind it.
        sink.Write(">>\rstream\r\n");
        markers.start = sink.Count();
        sink.Write(page.stream);
        markers.end = sink.Count();
        sink.Write("\rendstream\r");
        sink.Write("endobj\r");
        // Written once: its memory goes with it.
        if (m_streams)
            m_streams->Released(heldBytes);
        std::vector<std::uint8_t>().swap(page.stream);
    } catch (...) {
        return PdfError::ImageObject;
    }
    // The outcome of the single writes is not looked at above, so a sink that failed in any of
    // them is reported here.
    return sink.Failed() ? PdfError::ImageObject : PdfError::Ok;
}

}  // namespace kestrin::pdf
