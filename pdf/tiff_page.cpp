#include "pdf/tiff_page.h"

#include <tiffio.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdarg>
#include <optional>

#include "pdf/stream_pipeline.h"
#include "platform/imaging/decode_limits.h"

namespace kestrin::pdf {
namespace {

template <typename T>
T GetTag(TIFF* tiff, ttag_t tag)
{
    T value{};
    if (TIFFGetField(tiff, tag, &value) != 1)
        return T{};
    return value;
}

// The handlers of every handle opened here: libtiff's messages end here
// (returning 1 keeps them from the process-wide handlers).
int QuietHandler(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

// Open options that keep libtiff's messages with the handle.
struct OpenOptions {
    OpenOptions() : options(TIFFOpenOptionsAlloc())
    {
        if (!options)
            return;
        TIFFOpenOptionsSetErrorHandlerExtR(options, QuietHandler, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, QuietHandler, nullptr);
    }
    ~OpenOptions()
    {
        if (options)
            TIFFOpenOptionsFree(options);
    }
    OpenOptions(const OpenOptions&) = delete;
    OpenOptions& operator=(const OpenOptions&) = delete;

    TIFFOpenOptions* options;
};

// A file read through a mapping of its own, as libtiff maps a file it opens
// itself, but whose pages already read can be given back (ReleaseReadPages):
// every handle of a long document (the writer's and each stream worker's)
// otherwise keeps each page it touched resident, and the process grows by
// the file's size per handle.
struct MappedInput {
    int descriptor = -1;
    void* base = nullptr;
    std::size_t size = 0;
    std::optional<toff_t> knownSize;
};

tmsize_t ReadInput(thandle_t handle, void* buffer, tmsize_t size)
{
    const int descriptor = static_cast<MappedInput*>(handle)->descriptor;
    tmsize_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(descriptor, static_cast<char*>(buffer) + done, static_cast<std::size_t>(size - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return done > 0 ? done : static_cast<tmsize_t>(got);
        done += got;
    }
    return done;
}

tmsize_t RefuseWrite(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t SeekInput(thandle_t handle, toff_t offset, int whence)
{
    const off_t at = ::lseek(static_cast<MappedInput*>(handle)->descriptor, static_cast<off_t>(offset), whence);
    return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}

int CloseInput(thandle_t handle)
{
    auto* input = static_cast<MappedInput*>(handle);
    const int result = ::close(input->descriptor);
    delete input;
    return result;
}

toff_t InputSize(thandle_t handle)
{
    // Asked for on every page and strip: the size the file had when it was
    // first asked for, which is also the mapping's.
    auto* input = static_cast<MappedInput*>(handle);
    if (input->knownSize)
        return *input->knownSize;
    struct stat info {};
    if (::fstat(input->descriptor, &info) != 0)
        return 0;
    input->knownSize = static_cast<toff_t>(info.st_size);
    return *input->knownSize;
}

int MapInput(thandle_t handle, void** base, toff_t* size)
{
    auto* input = static_cast<MappedInput*>(handle);
    const toff_t length = InputSize(handle);
    if (length == 0 || static_cast<std::uint64_t>(length) > SIZE_MAX)
        return 0;
    void* mapped = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED, input->descriptor, 0);
    if (mapped == MAP_FAILED)
        return 0;
    input->base = mapped;
    input->size = static_cast<std::size_t>(length);
    *base = mapped;
    *size = length;
    return 1;
}

void UnmapInput(thandle_t handle, void* base, toff_t size)
{
    auto* input = static_cast<MappedInput*>(handle);
    ::munmap(base, static_cast<std::size_t>(size));
    input->base = nullptr;
    input->size = 0;
}

// Lets the pages of the file read so far go from memory; they are read
// again from the file should they be needed.
void ReleaseReadPages(TIFF* tiff)
{
    // A small file is not worth giving back: it would only be read again,
    // page fault by page fault.
    constexpr std::size_t kSmallFile = std::size_t{32} << 20;
    if (TIFFGetReadProc(tiff) != ReadInput)
        return;
    const auto* input = static_cast<const MappedInput*>(TIFFClientdata(tiff));
    if (input && input->base && input->size > kSmallFile)
        ::madvise(input->base, input->size, MADV_DONTNEED);
}

}  // namespace

std::span<const std::uint8_t> MappedFileBytes(TIFF* tiff)
{
    if (!tiff || TIFFGetReadProc(tiff) != ReadInput)
        return {};
    const auto* input = static_cast<const MappedInput*>(TIFFClientdata(tiff));
    if (!input || !input->base)
        return {};
    return {static_cast<const std::uint8_t*>(input->base), input->size};
}

namespace {

// Absent resolutions are 200 pixels per inch. Values no reader could lay a
// page out by (negative, infinite, not a number) count as absent too.
float ResolutionOrDefault(float resolution)
{
    if (!(resolution > 0.0f) || !std::isfinite(resolution))
        return 200.0f;
    return resolution;
}

}  // namespace

TiffPageInfo::TiffPageInfo() = default;

TiffPageInfo::~TiffPageInfo()
{
    CloseTiff();
}

void TiffPageInfo::ResetFields()
{
    pageOffsets.reset();
    imageLength = 0;
    imageWidth = 0;
    bitsPerSample = 0;
    samplesPerPixel = 0;
    rowsPerStrip = 0;
    photometric = 0;
    compression = 0;
    orientation = 0;
    xResolution = 0.0f;
    yResolution = 0.0f;
    pageCount = -1;
    currentPage = 0;
    colour = false;
}

void TiffCloser::operator()(TIFF* tiff) const
{
    TIFFClose(tiff);
}

TiffHandle OpenTiffForReading(const std::string& path)
{
    OpenOptions open;
    if (!open.options)
        return nullptr;
    // libtiff refuses single allocations above the limit every reader
    // shares, instead of asking for what a damaged directory declares.
    TIFFOpenOptionsSetMaxSingleMemAlloc(open.options, tmsize_t(imaging::kMaximumSingleAllocation));
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    auto* input = new MappedInput;
    input->descriptor = descriptor;
    TIFF* tiff = TIFFClientOpenExt(path.c_str(), "r", input, ReadInput, RefuseWrite, SeekInput, CloseInput,
                                   InputSize, MapInput, UnmapInput, open.options);
    // A handle that was never made does not close its input.
    if (!tiff)
        CloseInput(input);
    return TiffHandle(tiff);
}

TiffHandle OpenTiffForWriting(const std::string& path)
{
    OpenOptions open;
    if (!open.options)
        return nullptr;
    return TiffHandle(TIFFOpenExt(path.c_str(), "w", open.options));
}

namespace {

MemoryTiff& Memory(thandle_t handle)
{
    return *static_cast<MemoryTiff*>(handle);
}

tmsize_t ReadMemory(thandle_t handle, void* buffer, tmsize_t size)
{
    MemoryTiff& file = Memory(handle);
    if (size < 0 || file.at >= file.bytes.size())
        return 0;
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t(size), file.bytes.size() - file.at));
    std::memcpy(buffer, file.bytes.data() + file.at, count);
    file.at += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t WriteMemory(thandle_t handle, void* buffer, tmsize_t size)
{
    MemoryTiff& file = Memory(handle);
    if (size < 0 || file.at + std::uint64_t(size) > file.limit)
        return -1;
    const auto count = static_cast<std::size_t>(size);
    if (file.at + count > file.bytes.size())
        file.bytes.resize(static_cast<std::size_t>(file.at + count));
    std::memcpy(file.bytes.data() + file.at, buffer, count);
    file.at += count;
    return size;
}

toff_t SeekMemory(thandle_t handle, toff_t offset, int whence)
{
    MemoryTiff& file = Memory(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = file.at;
    else if (whence == SEEK_END)
        base = file.bytes.size();
    if (offset > file.limit || base + offset > file.limit)
        return static_cast<toff_t>(-1);
    file.at = base + offset;
    return file.at;
}

int CloseMemory(thandle_t)
{
    return 0;
}

toff_t MemorySize(thandle_t handle)
{
    return Memory(handle).bytes.size();
}

int MapMemory(thandle_t handle, void** base, toff_t* size)
{
    MemoryTiff& file = Memory(handle);
    if (file.bytes.empty())
        return 0;
    *base = file.bytes.data();
    *size = file.bytes.size();
    return 1;
}

void UnmapMemory(thandle_t, void*, toff_t) {}

}  // namespace

TiffHandle OpenMemoryTiff(MemoryTiff& file, const char* mode)
{
    OpenOptions open;
    if (!open.options)
        return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(open.options, tmsize_t(imaging::kMaximumSingleAllocation));
    file.at = 0;
    return TiffHandle(TIFFClientOpenExt("memory", mode, &file, ReadMemory, WriteMemory, SeekMemory, CloseMemory,
                                        MemorySize, MapMemory, UnmapMemory, open.options));
}

PdfError TiffPageInfo::OpenTiff(const std::string& path)
{
    CloseTiff();
    ResetFields();
    filePath = path;
    tiff = OpenTiffForReading(path);
    if (!tiff)
        return PdfError::CannotOpenInput;
    // The page count is the first directory index that cannot be selected:
    // the directories are read one after another, each from the one before,
    // recording where each starts.
    auto offsets = std::make_shared<std::vector<std::uint64_t>>();
    std::int32_t count = 0;
    if (TIFFSetDirectory(tiff.get(), 0) == 1) {
        do {
            offsets->push_back(TIFFCurrentDirOffset(tiff.get()));
            // The directories lie between the pages' data: what reading them
            // brings in goes again as it is passed.
            if (++count % 64 == 0)
                ReleaseReadPages(tiff.get());
        } while (count < 65535 && TIFFReadDirectory(tiff.get()) == 1);
    }
    pageCount = count;
    pageOffsets = std::move(offsets);
    ReleaseReadPages(tiff.get());
    if (TIFFSetDirectory(tiff.get(), 0) != 1) {
        CloseTiff();
        return PdfError::CannotOpenInput;
    }
    currentPage = 0;
    LoadPageTags();
    return PdfError::Ok;
}

PdfError TiffPageInfo::OpenTiffForWriting(const std::string& path)
{
    CloseTiff();
    ResetFields();
    filePath.clear();
    tiff = pdf::OpenTiffForWriting(path);
    return tiff ? PdfError::Ok : PdfError::CannotCreateOutput;
}

void TiffPageInfo::LoadPageTags()
{
    imageLength = 0;
    imageWidth = 0;
    bitsPerSample = 0;
    samplesPerPixel = 0;
    rowsPerStrip = 0;
    photometric = 0;
    compression = 0;
    orientation = 0;
    xResolution = 0.0f;
    yResolution = 0.0f;
    if (!tiff)
        return;
    TIFF* const handle = tiff.get();
    imageLength = GetTag<std::uint32_t>(handle, TIFFTAG_IMAGELENGTH);
    imageWidth = GetTag<std::uint32_t>(handle, TIFFTAG_IMAGEWIDTH);
    bitsPerSample = GetTag<std::uint16_t>(handle, TIFFTAG_BITSPERSAMPLE);
    samplesPerPixel = GetTag<std::uint16_t>(handle, TIFFTAG_SAMPLESPERPIXEL);
    rowsPerStrip = GetTag<std::uint32_t>(handle, TIFFTAG_ROWSPERSTRIP);
    photometric = GetTag<std::uint16_t>(handle, TIFFTAG_PHOTOMETRIC);
    compression = GetTag<std::uint16_t>(handle, TIFFTAG_COMPRESSION);
    orientation = GetTag<std::uint16_t>(handle, TIFFTAG_ORIENTATION);
    xResolution = ResolutionOrDefault(GetTag<float>(handle, TIFFTAG_XRESOLUTION));
    yResolution = ResolutionOrDefault(GetTag<float>(handle, TIFFTAG_YRESOLUTION));
    colour = (bitsPerSample >= 8 && photometric == PHOTOMETRIC_RGB) || photometric == PHOTOMETRIC_SEPARATED ||
             photometric == PHOTOMETRIC_YCBCR || photometric == PHOTOMETRIC_LOGLUV;
}

bool TiffPageInfo::SelectPage(std::int32_t k)
{
    if (k == currentPage)
        return tiff != nullptr;
    if (!tiff || k < 0)
        return false;
    const bool known = pageOffsets && static_cast<std::size_t>(k) < pageOffsets->size();
    ReleaseReadPages(tiff.get());
    // Forward, each directory is read from the one before: selecting one
    // far ahead by number or by an offset this handle has not met would have
    // libtiff walk the whole chain of directories from the first.
    bool selected = k > currentPage;
    for (std::int32_t at = currentPage; selected && at < k; ++at)
        selected = TIFFReadDirectory(tiff.get()) == 1;
    if (!selected && (known ? TIFFSetSubDirectory(tiff.get(), (*pageOffsets)[static_cast<std::size_t>(k)])
                            : TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(k))) != 1)
        return false;
    LoadPageTags();
    currentPage = k;
    return true;
}

bool TiffPageInfo::PlausibleForFile() const
{
    if (!tiff)
        return false;
    const std::uint64_t fileSize = TIFFGetSizeProc(tiff.get())(TIFFClientdata(tiff.get()));
    imaging::Packing packing = imaging::Packing::General;
    switch (compression) {
    case COMPRESSION_NONE:
        // Subsampled YCbCr stores fewer bytes than it shows.
        packing = photometric == PHOTOMETRIC_YCBCR ? imaging::Packing::General : imaging::Packing::Stored;
        break;
    case COMPRESSION_PACKBITS: packing = imaging::Packing::PackBits; break;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: packing = imaging::Packing::Fax; break;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: packing = imaging::Packing::Deflate; break;
    case COMPRESSION_LZW: packing = imaging::Packing::Lzw; break;
    default: break;
    }
    // Absent depth and samples are libtiff's defaults, one each.
    imaging::TiffLayout layout;
    layout.width = imageWidth;
    layout.height = imageLength;
    layout.bitsPerSample = bitsPerSample == 0 ? 1 : bitsPerSample;
    layout.samplesPerPixel = samplesPerPixel == 0 ? 1 : samplesPerPixel;
    layout.photometric = photometric;
    layout.separatePlanes = GetTag<std::uint16_t>(tiff.get(), TIFFTAG_PLANARCONFIG) == PLANARCONFIG_SEPARATE;
    layout.tiled = TIFFIsTiled(tiff.get()) != 0;
    layout.tileWidth = GetTag<std::uint32_t>(tiff.get(), TIFFTAG_TILEWIDTH);
    layout.tileLength = GetTag<std::uint32_t>(tiff.get(), TIFFTAG_TILELENGTH);
    return imaging::TiffLayoutFitsFile(layout, fileSize, packing);
}

void TiffPageInfo::CloseTiff()
{
    m_pipeline.reset();
    tiff.reset();
}

PageDescription TiffPageInfo::CurrentPage() const
{
    PageDescription page;
    page.pageIndex = currentPage;
    page.width = imageWidth;
    page.height = imageLength;
    page.xResolution = xResolution;
    page.yResolution = yResolution;
    page.colour = colour;
    page.fax = IsFax();
    return page;
}

}  // namespace kestrin::pdf
