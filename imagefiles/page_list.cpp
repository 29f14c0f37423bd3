// The page list of multipage output and the writer that turns it into one
// single- or multi-page TIFF file.
#include <array>
#include <optional>
#include <utility>

#include <sys/stat.h>

#include "editing/black_white.h"
#include "editing/image_editor.h"
#include "editing/working_image.h"
#include "imagefiles/image_files.h"
#include "imagefiles/imagefiles_internal.h"
#include "platform/files/file_system.h"
#include "platform/files/image_extensions.h"
#include "platform/files/stop_request.h"
#include "platform/imaging/decoders.h"
#include "platform/imaging/encoders.h"
#include "view/image_view.h"

namespace kestrin::imagefiles {

using imaging::EncoderParameter;
using imaging::EncoderValue;

// The multi-frame file between BeginMultipageTiff and the last AppendTiffPage.
// Destroying it before the last page removes the unfinished file.
struct ImageFiles::PageWriterState {
    std::unique_ptr<imaging::MultiFrameWriter> writer;
    // Set when the first page is written and reused for each later one.
    EncoderValue compression = EncoderValue::CompressionLZW;
};

bool PageList::Append(const std::string& path)
{
    auto entry = std::make_unique<PageFileEntry>(PageFileEntry {path});
    // The entry lives on the heap, so this pointer stays good when the vector reallocates or
    // shifts its elements.
    m_last = entry.get();
    m_entries.push_back(std::move(entry));
    return true;
}

bool PageList::InsertBefore(const std::string& path, std::int32_t index)
{
    // An index equal to the count is refused too, so an empty list can only be filled through
    // Append.
    if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size())
        return false;
    auto entry = std::make_unique<PageFileEntry>(PageFileEntry {path});
    m_last = entry.get();
    m_entries.insert(m_entries.begin() + index, std::move(entry));
    return true;
}

bool PageList::InsertAfter(const std::string& path, std::int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size())
        return false;
    auto entry = std::make_unique<PageFileEntry>(PageFileEntry {path});
    m_last = entry.get();
    m_entries.insert(m_entries.begin() + index + 1, std::move(entry));
    return true;
}

bool PageList::Move(std::int32_t from, std::int32_t to)
{
    if (from < 0 || static_cast<std::size_t>(from) >= m_entries.size())
        return false;
    // The old entry is remembered by address because the insertion may shift its index. For A B C
    // D and 3 -> 1, inserting gives A D B C D with the old D now at 4; erasing by address leaves A
    // D B C. The path is stored in a new entry, so pointers to the old one, Last() included, must
    // not be kept across a move.
    const PageFileEntry* moved = m_entries[static_cast<std::size_t>(from)].get();
    const std::string path = moved->path;
    // Both insertions count indices of the list before the removal, so the
    // path ends at index `to` either way.
    const bool inserted = from < to ? InsertAfter(path, to) : InsertBefore(path, to);
    if (inserted) {
        std::erase_if(m_entries, [moved](const std::unique_ptr<PageFileEntry>& entry) { return entry.get() == moved; });
    }
    return inserted;
}

void PageList::Clear()
{
    m_entries.clear();
    m_last = nullptr;
}

std::vector<std::string> PageList::Paths() const
{
    std::vector<std::string> paths;
    paths.reserve(m_entries.size());
    for (const auto& entry : m_entries)
        paths.push_back(entry->path);
    return paths;
}

// Starts a new document. A non-empty multipagePath is what marks a document as open, so it is
// cleared before the leftovers of the previous one are removed and set again only after the list
// is empty.
void ImageFiles::StartMultipage(const std::string& target)
{
    m_pages.multipagePath.clear();
    if (FileExists(m_folders.tempTifPath))
        RemoveFile(m_folders.tempTifPath);
    // The folder is deleted before mkdir because mkdir does not empty an existing one. Mode 0700
    // keeps the page files to the owning user.
    DeleteFolder(m_folders.tempTiffFolder);
    ::mkdir(m_folders.tempTiffFolder.c_str(), 0700);
    if (FileExists(m_folders.tempTifDestPath))
        RemoveFile(m_folders.tempTifDestPath);
    m_pages.Clear();
    m_pages.multipagePath = target;
    // With editing off, MultipageTiffCompression takes the compression from the settings instead
    // of from a file.
    m_pages.pageEditEnabled = false;
}

bool ImageFiles::ConvertToPageBmp(const std::string& sourcePath, const std::string& destinationBase, bool bilevel)
{
    if (sourcePath.empty() || destinationBase.empty())
        return false;
    if (!HasImageExtension(sourcePath) || !FileExists(sourcePath))
        return false;
    auto decoded = imaging::DecodeFile(sourcePath);
    if (!decoded)
        return false;
    return ConvertToPageBmp(*decoded, destinationBase, bilevel);
}

// Writes one page as destinationBase + ".bmp", so the base must come without an extension. An
// image that is already 1-bit is written as it is even when bilevel is asked for.
bool ImageFiles::ConvertToPageBmp(const imaging::Bitmap& image, const std::string& destinationBase, bool bilevel)
{
    if (image.IsEmpty() || destinationBase.empty())
        return false;
    const imaging::Bitmap* page = &image;
    // Declared outside the if because `page` may point into it until the save is done.
    std::optional<imaging::Bitmap> reduced;
    if (bilevel && image.Format() != imaging::PixelFormat::Indexed1) {
        auto blackWhite = editing::ToBlackWhite(image);
        if (!blackWhite)
            return false;
        reduced.emplace(std::move(*blackWhite));
        page = &*reduced;
    }
    return SaveBitmap(*page, destinationBase + ".bmp", "image/bmp");
}

void ImageFiles::KeepWhatAPageFileHolds(imaging::Bitmap& image)
{
    KeepOnlyWhatBmpHolds(image);
}

// Chooses the writer by position. One path gives a plain single-page save; three paths give
// BeginMultipageTiff, AppendTiffPage(false) and AppendTiffPage(true), the last of which finishes
// the file. The first failure ends the loop. An empty list returns true without writing a file.
bool ImageFiles::WritePageList(const std::string& targetPath, std::int32_t compression)
{
    // Paths are copied first: the list cannot change while it is written, but
    // the walk must not depend on that.
    const std::vector<std::string> paths = m_pages.Paths();

    const std::size_t count = paths.size();
    bool ok = true;
    for (std::size_t i = 1; ok && i <= count; ++i) {
        // A stop leaves the file unfinished, which drops it like a failed page.
        if (StopRequested()) {
            ok = false;
            break;
        }
        const std::string& path = paths[i - 1];
        if (i == 1 && count == 1)
            ok = WriteSinglePageTiff(path, targetPath, compression);
        else if (i == 1)
            ok = BeginMultipageTiff(path, targetPath, compression);
        else
            ok = AppendTiffPage(path, i == count);
    }
    // An unfinished multi-page file goes with its writer; nothing appears at
    // the target.
    m_pageWriter.reset();
    return ok;
}

// Shared start of both TIFF writers. The former writer and page are dropped before decoding, so
// after a failure AppendTiffPage finds no page and refuses. The pending descriptive tags go onto
// this page alone.
bool ImageFiles::LoadFirstPage(const std::string& pagePath)
{
    m_pageWriter.reset();
    m_pageImage.reset();
    auto decoded = imaging::DecodeFile(pagePath);
    if (!decoded)
        return false;
    m_pageImage = std::make_unique<imaging::Bitmap>(std::move(*decoded));
    ApplyPendingTagsToPage();
    return true;
}

bool ImageFiles::WriteSinglePageTiff(const std::string& pagePath, const std::string& targetPath,
                                       std::int32_t compression)
{
    if (!LoadFirstPage(pagePath))
        return false;
    // No reduction here: a bilevel compression needs 1-bit page files, and the
    // encoder refuses any other.
    const std::array<EncoderParameter, 1> parameters {
        {{imaging::kEncoderCompression,
          static_cast<std::uint32_t>(CompressionRowFor(compression).encoderValue)}}};
    return imaging::SaveToFile(*m_pageImage, targetPath, EncoderClassFor("image/tiff"), parameters) == imaging::Status::Ok;
}

bool ImageFiles::BeginMultipageTiff(const std::string& pagePath, const std::string& targetPath,
                                      std::int32_t compression)
{
    if (!LoadFirstPage(pagePath))
        return false;
    // The state is built locally and stored in m_pageWriter only once the writer exists, so a
    // failed start leaves m_pageWriter null.
    auto state = std::make_shared<PageWriterState>();
    state->compression = CompressionRowFor(compression).encoderValue;
    const std::array<EncoderParameter, 2> parameters {{
        {imaging::kEncoderCompression, static_cast<std::uint32_t>(state->compression)},
        {imaging::kEncoderSaveFlag, static_cast<std::uint32_t>(EncoderValue::MultiFrame)},
    }};
    auto writer = imaging::BeginMultiFrame(*m_pageImage, targetPath, EncoderClassFor("image/tiff"), parameters);
    if (!writer)
        return false;
    state->writer = std::move(*writer);
    m_pageWriter = std::move(state);
    return true;
}

// Needs a successful BeginMultipageTiff first. When decoding or appending fails, the writer is
// left in place, and the caller has to reset it to drop the unfinished file.
bool ImageFiles::AppendTiffPage(const std::string& pagePath, bool last)
{
    if (!m_pageImage || m_pageImage->IsEmpty() || !m_pageWriter || !m_pageWriter->writer)
        return false;
    auto page = imaging::DecodeFile(pagePath);
    if (!page)
        return false;
    // Later pages keep the first page's compression, so a bilevel document is
    // bilevel throughout; their directories carry no descriptive tags.
    for (const std::uint32_t tag : kPageTagOrder)
        page->RemovePropertyItem(tag);
    const std::array<EncoderParameter, 2> parameters {{
        {imaging::kEncoderCompression, static_cast<std::uint32_t>(m_pageWriter->compression)},
        {imaging::kEncoderSaveFlag, static_cast<std::uint32_t>(EncoderValue::FrameDimensionPage)},
    }};
    if (m_pageWriter->writer->Append(*page, parameters) != imaging::Status::Ok)
        return false;
    if (last) {
        const std::array<EncoderParameter, 1> flush {
            {{imaging::kEncoderSaveFlag, static_cast<std::uint32_t>(EncoderValue::Flush)}}};
        const imaging::Status finished = m_pageWriter->writer->Finish(flush);
        // Released before the status is tested, so the writer goes whether or not finishing
        // worked.
        m_pageWriter.reset();
        if (finished != imaging::Status::Ok)
            return false;
    }
    return true;
}

void ImageFiles::BeginPageStream(const std::string& targetPath, std::int32_t compression)
{
    // This must come before the stream is reset: clearing `pending` first would lose the path, and
    // the held page file would stay on disk.
    AbandonPageStream();
    m_stream = {};
    m_stream.target = targetPath;
    m_stream.compression = compression;
}

// Writes the held page; `last` tells whether another one follows. The first page with last set
// becomes a single-page file.
bool ImageFiles::WritePendingPage(bool last)
{
    // Emptied before writing, so a later AbandonPageStream does not try to remove the same file
    // again.
    const std::string path = std::exchange(m_stream.pending, {});
    bool ok = false;
    if (m_stream.written == 0)
        ok = last ? WriteSinglePageTiff(path, m_stream.target, m_stream.compression)
                  : BeginMultipageTiff(path, m_stream.target, m_stream.compression);
    else
        ok = AppendTiffPage(path, last);
    ++m_stream.written;
    // Written into the file (or refused), the page file is of no more use.
    RemoveFile(path);
    return ok;
}

// Takes over the page file and deletes it once written or refused. Writing lags one page behind,
// since the writers must know which page is last. For A, B, C: A is held, B's arrival writes A,
// C's arrival writes B, and FinishPageStream writes C as the last page.
bool ImageFiles::StreamPage(const std::string& pagePath)
{
    if (m_stream.ok && StopRequested())
        m_stream.ok = false;
    if (!m_stream.ok) {
        // The file is lost: later pages are not written, and their files go.
        m_pageWriter.reset();
        RemoveFile(pagePath);
        return false;
    }
    if (!m_stream.pending.empty() && !WritePendingPage(false)) {
        m_stream.ok = false;
        m_pageWriter.reset();
        // WritePendingPage has removed the held page's file already; the new page's file has to go
        // as well.
        RemoveFile(pagePath);
        return false;
    }
    m_stream.pending = pagePath;
    return true;
}

// Writes the page still held as the last one. After a stop or an earlier failure it is not
// written, and AbandonPageStream deletes its file.
bool ImageFiles::FinishPageStream()
{
    if (m_stream.ok && StopRequested())
        m_stream.ok = false;
    if (m_stream.ok && !m_stream.pending.empty())
        m_stream.ok = WritePendingPage(true);
    const bool ok = m_stream.ok;
    AbandonPageStream();
    return ok;
}

void ImageFiles::AbandonPageStream()
{
    // An unfinished multi-page file goes with its writer.
    m_pageWriter.reset();
    if (!m_stream.pending.empty())
        RemoveFile(std::exchange(m_stream.pending, {}));
    // The next page written counts as a first page again.
    m_stream.written = 0;
}

// While pages are being edited, the compression is read back from the temporary TIFF so that the
// rewritten document keeps it; a name missing from the table gives 0.
std::int32_t ImageFiles::MultipageTiffCompression() const
{
    return m_pages.pageEditEnabled ? CompressionNameToValue(GetTiffCompressionName(m_folders.tempTifPath))
                                   : m_settings.xTiffCompression;
}

bool ImageFiles::SaveAsMultipageTiff()
{
    if (m_pages.multipagePath.empty())
        return false;
    // The list is written to a temporary file first, so a failed write does not touch the document
    // itself.
    return CompleteMultipageTiff(WritePageList(m_folders.tempTifDestPath, MultipageTiffCompression()));
}

// Counterpart of SaveAsMultipageTiff for streamed pages. CompleteMultipageTiff copies from
// tempTifDestPath, so the stream must have been begun with that path as its target.
bool ImageFiles::FinishMultipageTiff()
{
    if (m_pages.multipagePath.empty()) {
        AbandonPageStream();
        return false;
    }
    return CompleteMultipageTiff(FinishPageStream());
}

// Copies the finished file to the document path, then removes the temporary files and folder
// whether or not that worked. The page list and multipagePath are left as they are.
bool ImageFiles::CompleteMultipageTiff(bool written)
{
    bool result = written;
    if (result)
        result = CopyFileReplacing(m_folders.tempTifDestPath, m_pages.multipagePath);

    for (const std::string* path : {&m_folders.tempTifPath, &m_folders.tempTifDestPath}) {
        if (FileExists(*path))
            RemoveFile(*path);
    }
    DeleteFolder(m_folders.tempTiffFolder);
    return result;
}

// Reorders the list only; the document changes when it is next saved. Page numbers start at 1 and
// list indices at 0, so moving page 1 to 3 becomes Move(0, 2).
bool ImageFiles::MoveTiffPage(std::int32_t pageFrom, std::int32_t pageTo)
{
    if (m_pages.multipagePath.empty() || !m_pages.pageEditEnabled)
        return false;
    if (pageFrom < 1 || pageTo < 1 || pageFrom == pageTo)
        return false;
    const std::int32_t count = GetTiffPageCount(m_pages.multipagePath);
    // A count of 0, for a missing or unreadable document, is refused here as well. A pageTo beyond
    // the end is left to Move, which finds no entry there.
    if (pageFrom > count || count == 1)
        return false;
    return m_pages.Move(pageFrom - 1, pageTo - 1);
}

// Returns an empty string for a file that does not decode, "Unknown" for a tag no row names, and
// otherwise the name in the first matching row.
std::string ImageFiles::GetTiffCompressionName(const std::string& path)
{
    if (!imaging::DecodeFile(path))
        return {};
    const std::uint16_t tag = imaging::ReadTiffCompressionTag(path);
    for (const TiffCompressionRow& row : kTiffCompressions) {
        if (row.namedTag == tag)
            return std::string(row.name);
    }
    return "Unknown";
}

std::int32_t ImageFiles::CompressionNameToValue(const std::string& name)
{
    for (const TiffCompressionRow& row : kTiffCompressions) {
        if (row.name == name)
            return row.tiffCompression;
    }
    // Also the answer for names outside the table, so 0 alone does not show that a name was found.
    return 0;
}

bool ImageFiles::IsBilevelCompression(std::int32_t value)
{
    // An unlisted value gets the first row's answer, as it does when a page is written.
    return CompressionRowFor(value).bilevel;
}

}  // namespace kestrin::imagefiles
