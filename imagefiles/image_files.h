// The image files: loading the working image, saving it in every format,
// the TIFF tags, the page list's TIFF writer and the TIFF thumbnails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "imagefiles/control_folders.h"
#include "imagefiles/page_list.h"
#include "platform/automation/guid.h"
#include "platform/imaging/bitmap.h"

namespace kestrin::view {
class ImageView;
}

namespace kestrin::editing {
class ImageEditor;
struct WorkingImage;
}  // namespace kestrin::editing

namespace kestrin::imagefiles {

// The persisted properties the saves read.
struct SaveSettings {
    std::int32_t xJpegQuality = 100;
    std::int32_t xTiffCompression = 0;
};

// The descriptive texts the next TIFF output carries.
struct TiffTexts {
    std::string artist;
    std::string copyright;
    std::string dateTime;
    std::string description;
    std::string documentName;
    std::string equipMake;
    std::string equipModel;
    std::string hostComputer;
    std::string softwareUsed;
    std::string title;
};

class ImageFiles {
public:
    ImageFiles(editing::WorkingImage& working, view::ImageView& view, editing::ImageEditor& editor,
               const ControlFolders& folders, const SaveSettings& settings)
        : m_working(working), m_view(view), m_editor(editor), m_folders(folders), m_settings(settings)
    {
    }

    PageList& Pages() { return m_pages; }
    const PageList& Pages() const { return m_pages; }
    const TiffTexts& PendingTexts() const { return m_texts; }
    // The first page of the page list's TIFF writer, as decoded.
    std::unique_ptr<imaging::Bitmap>& PageImage() { return m_pageImage; }
    // The pending text of a tag (the nine page tags and the title 800);
    // null for any other tag.
    std::string* PendingTagText(std::uint32_t tag);
    // Forgets the thumbnails' count (the image was cleared).
    void ForgetThumbnails() { m_thumbnailCount = 0; }

    bool CreateTiffThumbnail(const std::string& filePath, std::int32_t width, std::int32_t height);
    std::int32_t GetTiffThumbnailCount();
    std::string GetTiffThumbnailName(std::int32_t page);
    bool MoveTiffPage(std::int32_t pageFrom, std::int32_t pageTo);
    bool SaveAsBmp(const std::string& filePath);
    bool SaveAsEmf(const std::string& filePath);
    bool SaveAsGif(const std::string& filePath);
    bool SaveAsJpeg(const std::string& filePath);
    bool SaveAsMultipageTiff();
    bool SaveAsPng(const std::string& filePath);
    bool SaveAsTiff(const std::string& filePath);
    bool SaveAsWmf(const std::string& filePath);
    void SetTiffDateTime(const std::string& dateTime);
    void SetTiffArtist(const std::string& artist);
    void SetTiffDescription(const std::string& description);
    void SetTiffDocumentName(const std::string& documentName);
    void SetTiffEquipMake(const std::string& equipMake);
    void SetTiffEquipModel(const std::string& equipModel);
    void SetTiffHostComputer(const std::string& hostComputer);
    void SetTiffSoftwareUsed(const std::string& softwareUsed);
    void SetTiffCopyright(const std::string& copyright);
    void LoadImage(const std::string& filePath);
    void LoadTiffPage(const std::string& filePath, std::int32_t page);
    void LoadTIF(const std::string& filePath);
    bool ImgToBmp(const std::string& sourcePath, const std::string& destinationPath);
    std::int32_t GetTiffPageCount(const std::string& filePath);
    void SetTiffTitle(const std::string& title);

private:
    // Decodes the file into the working image, the history restarted and the
    // view reset; `page` is the 0-based page to make active, or -1.
    void LoadDecoded(const std::string& filePath, int page);

public:
    // ---- Saving single images ----

    // The position of the installed encoder whose MIME type equals `mimeType`
    // exactly (case-sensitive), its class identifier stored in `classId` when
    // that is not null; -1 when none matches (the imaging library's list).
    static int FindEncoder(std::string_view mimeType, Guid* classId);

    // ---- TIFF tags ----

    // True when `image` (may be null) carries a property item with that tag.
    static bool HasTag(const imaging::Bitmap* image, std::uint32_t tag);
    // The ASCII text of that property item up to its first zero byte; empty
    // for a null image, a missing item or an item of another type.
    static std::string ReadTagText(const imaging::Bitmap* image, std::uint32_t tag);
    // Sets an ASCII tag (text plus one zero byte) on the page image and stores
    // the text as that tag's pending text. Nothing when the page image holds no
    // image or `text` is empty. For the nine page tags only.
    void WritePageTag(std::uint32_t tag, const std::string& text);

    // Begins a multipage output at `target` (the document's full path): the
    // page folder emptied, the writer's temporary files removed, the page
    // list cleared, page editing off.
    void StartMultipage(const std::string& target);

    // Writes `destinationBase` + ".bmp" from any image file the decoder reads
    // (first frame; an EMF is rendered to a raster). With `bilevel` a source of
    // more than 1 bit per pixel is reduced to 1 bit (white where red, green and
    // blue are all above 128). False for an empty argument, a path without an
    // image extension, a missing or undecodable file, or a failed write (which
    // leaves no partial target).
    bool ConvertToPageBmp(const std::string& sourcePath, const std::string& destinationBase, bool bilevel);
    // The same from a decoded image.
    bool ConvertToPageBmp(const imaging::Bitmap& image, const std::string& destinationBase, bool bilevel);
    // What a page file made by ConvertToPageBmp gives back of a picture
    // besides its pixels, applied to `image` in place: the resolution in
    // whole pixels per metre, no metadata, no further pages.
    static void KeepWhatAPageFileHolds(imaging::Bitmap& image);

    // Writes the page list, in order, as one TIFF at `targetPath` (no extension
    // appended). `compression` is a TiffCompression value (0 LZW, 1 CCITT3,
    // 2 CCITT4, 3 Rle, 4 None, others LZW), applied to every page. Pages for
    // a bilevel compression must already be 1-bit (ConvertToPageBmp with
    // `bilevel`), otherwise the write fails. The pending TIFF tags go into the
    // first page's directory and are emptied. An empty list writes nothing and
    // gives true. On failure no file appears at `targetPath` (an existing file
    // there is left as it was). The page files are neither changed nor
    // deleted; the caller removes them.
    bool WritePageList(const std::string& targetPath, std::int32_t compression);
    // WritePageList while the list fills, for a conversion that makes its
    // pages one after another: each page given to StreamPage (in list order)
    // goes into the TIFF at `targetPath` as WritePageList would write it as
    // part of the whole list, and its page file is removed once it is in the
    // file, so only the pages in flight are on disk. FinishPageStream ends the
    // file with the last page and returns what WritePageList would have (an
    // empty stream writes nothing and gives true); AbandonPageStream drops an
    // unfinished file. A stop request fails the stream at its next page.
    void BeginPageStream(const std::string& targetPath, std::int32_t compression);
    bool StreamPage(const std::string& pagePath);
    bool FinishPageStream();
    void AbandonPageStream();
    // The compression SaveAsMultipageTiff writes with now.
    std::int32_t MultipageTiffCompression() const;
    // SaveAsMultipageTiff for a page list written by the page stream: its
    // FinishPageStream in place of WritePageList.
    bool FinishMultipageTiff();

    // The steps of WritePageList for a one-page list and for the first page of
    // a longer one, and for each following page (`last` finishes the file).
    bool WriteSinglePageTiff(const std::string& pagePath, const std::string& targetPath, std::int32_t compression);
    bool BeginMultipageTiff(const std::string& pagePath, const std::string& targetPath, std::int32_t compression);
    bool AppendTiffPage(const std::string& pagePath, bool last);

    // "CompressionNone" (tag 1), "CompressionCCITT3" (3), "CompressionCCITT4"
    // (4), "CompressionLZW" (5), "CompressionRle" (32773), "Unknown" for any
    // other or absent value; empty when the file cannot be opened as an image.
    static std::string GetTiffCompressionName(const std::string& path);
    // The TiffCompression value of a compression name (exact match); 0 for
    // anything else.
    static std::int32_t CompressionNameToValue(const std::string& name);
    // True for 1, 2 and 3 (CCITT3, CCITT4, Rle).
    static bool IsBilevelCompression(std::int32_t value);

    // ---- TIFF thumbnails ----

    // Saves every page of `tiffPath` as folder + "/0001.bmp" ... (BMP), appends
    // each to the page list, and takes the first page's nine descriptive tags
    // as the pending tags. False when the file has no pages or cannot be
    // decoded, or a page cannot be written (files and entries made so far stay).
    bool SplitTiffIntoPageFiles(const std::string& tiffPath, const std::string& folder);

private:
    // The split of CreateTiffThumbnail: the same page list entries, pending
    // tags and count as SplitTiffIntoPageFiles, but each page file is
    // written once, already as its thumbnail. False as the split or the
    // thumbnails would fail; `split` tells whether the split part succeeded.
    bool WriteTiffThumbnails(const std::string& tiffPath, const std::string& folder, std::int32_t width,
                             std::int32_t height, bool* split);

    // The open multi-frame TIFF of BeginMultipageTiff, kept until the last page.
    struct PageWriterState;
    std::shared_ptr<PageWriterState> m_pageWriter;
    // The page stream: each page is written once the next one is given, so
    // that the last is known when the stream finishes.
    struct PageStream {
        std::string target;
        std::int32_t compression = 0;
        std::string pending;
        std::size_t written = 0;
        bool ok = true;
    };
    PageStream m_stream;
    // Writes the pending page of the stream, the last one when `last`.
    bool WritePendingPage(bool last);
    // Steps 3 and 4 of SaveAsMultipageTiff, after the list was written or not.
    bool CompleteMultipageTiff(bool written);

    // Sets an ASCII property item (text plus one zero byte) on `image`.
    static void SetAsciiTag(imaging::Bitmap& image, std::uint32_t tag, const std::string& text);
    // The setter behind the ten SetTiff... methods.
    void SetTiffTag(std::uint32_t tag, const std::string& text);
    // Re-applies the nine pending texts to the working image through their
    // setters, then empties them (the title stays).
    void ApplyPendingTagsToWorkingImage();
    // Writes the nine pending texts onto the page image and empties them.
    void ApplyPendingTagsToPage();
    // Decodes `pagePath` into the page image with the pending tags applied;
    // false (the page image empty) when the file cannot be decoded.
    bool LoadFirstPage(const std::string& pagePath);

    editing::WorkingImage& m_working;
    view::ImageView& m_view;
    editing::ImageEditor& m_editor;
    const ControlFolders& m_folders;
    const SaveSettings& m_settings;
    PageList m_pages;
    TiffTexts m_texts;
    std::unique_ptr<imaging::Bitmap> m_pageImage;
    std::int32_t m_thumbnailCount = 0;
};

}  // namespace kestrin::imagefiles
