// The descriptive TIFF tags: the ten setters, the pending texts and the tag
// readers and writers of the TIFF output.
#include <algorithm>

#include "editing/image_editor.h"
#include "editing/working_image.h"
#include "imagefiles/image_files.h"
#include "imagefiles/imagefiles_internal.h"
#include "view/image_view.h"

namespace kestrin::imagefiles {

namespace {

// TIFF field type 2 is ASCII text ended by a zero byte. SetAsciiTag writes this type and
// ReadTagText accepts no other.
constexpr std::uint16_t kTypeAscii = 2;

}  // namespace

// The pointer leads into m_texts, so callers read and change the pending text in place. A tag
// without a case gives null. The loops over kPageTagOrder dereference the result untested, so each
// tag in that list needs a case here.
std::string* ImageFiles::PendingTagText(std::uint32_t tag)
{
    switch (tag) {
    case kTagArtist: return &m_texts.artist;
    case kTagCopyright: return &m_texts.copyright;
    case kTagDateTime: return &m_texts.dateTime;
    case kTagDescription: return &m_texts.description;
    case kTagEquipMake: return &m_texts.equipMake;
    case kTagEquipModel: return &m_texts.equipModel;
    case kTagDocumentName: return &m_texts.documentName;
    case kTagHostComputer: return &m_texts.hostComputer;
    case kTagSoftwareUsed: return &m_texts.softwareUsed;
    case kTagTitle: return &m_texts.title;
    default: return nullptr;
    }
}

void ImageFiles::SetAsciiTag(imaging::Bitmap& image, std::uint32_t tag, const std::string& text)
{
    // The library refuses items on an image without pixels; the text is kept
    // as pending all the same.
    if (image.IsEmpty())
        return;
    imaging::PropertyItem item;
    item.tag = tag;
    item.type = kTypeAscii;
    item.value.assign(text.begin(), text.end());
    // The terminating zero belongs to the value: "abc" is stored as four bytes.
    item.value.push_back(0);
    image.SetPropertyItem(std::move(item));
}

void ImageFiles::SetTiffTag(std::uint32_t tag, const std::string& text)
{
    std::string* pending = PendingTagText(tag);
    if (!pending)
        return;
    // With a working image an empty text changes nothing, neither the tag nor the pending text.
    // Other texts go to both, so SaveAsTiff can put them back after it has stripped the image to
    // its pixels.
    if (m_working.image) {
        if (text.empty())
            return;
        SetAsciiTag(*m_working.image, tag, text);
        *pending = text;
        return;
    }
    // Without a working image a text only counts for a multipage output under
    // way, where an empty text clears what is pending.
    if (!m_pages.multipagePath.empty())
        *pending = text;
}

void ImageFiles::SetTiffDateTime(const std::string& dateTime) { SetTiffTag(kTagDateTime, dateTime); }
void ImageFiles::SetTiffArtist(const std::string& artist) { SetTiffTag(kTagArtist, artist); }
void ImageFiles::SetTiffDescription(const std::string& description)
{
    SetTiffTag(kTagDescription, description);
}
void ImageFiles::SetTiffDocumentName(const std::string& documentName)
{
    SetTiffTag(kTagDocumentName, documentName);
}
void ImageFiles::SetTiffEquipMake(const std::string& equipMake) { SetTiffTag(kTagEquipMake, equipMake); }
void ImageFiles::SetTiffEquipModel(const std::string& equipModel)
{
    SetTiffTag(kTagEquipModel, equipModel);
}
void ImageFiles::SetTiffHostComputer(const std::string& hostComputer)
{
    SetTiffTag(kTagHostComputer, hostComputer);
}
void ImageFiles::SetTiffSoftwareUsed(const std::string& softwareUsed)
{
    SetTiffTag(kTagSoftwareUsed, softwareUsed);
}
void ImageFiles::SetTiffCopyright(const std::string& copyright) { SetTiffTag(kTagCopyright, copyright); }
void ImageFiles::SetTiffTitle(const std::string& title) { SetTiffTag(kTagTitle, title); }

// A null image counts as having no tag, which lets ReadTagText use the pointer once this has
// returned true.
bool ImageFiles::HasTag(const imaging::Bitmap* image, std::uint32_t tag)
{
    return image && image->FindPropertyItem(tag) != nullptr;
}

// Missing tags and items of another type read as an empty text. The value is cut at its first zero
// byte, so "ab", zero, "cd" gives "ab"; a value with no zero is taken whole.
std::string ImageFiles::ReadTagText(const imaging::Bitmap* image, std::uint32_t tag)
{
    if (!HasTag(image, tag))
        return {};
    const imaging::PropertyItem* item = image->FindPropertyItem(tag);
    if (item->type != kTypeAscii)
        return {};
    const auto end = std::find(item->value.begin(), item->value.end(), std::uint8_t {0});
    return std::string(item->value.begin(), end);
}

void ImageFiles::WritePageTag(std::uint32_t tag, const std::string& text)
{
    if (!m_pageImage || text.empty())
        return;
    std::string* pending = PendingTagText(tag);
    // The title is not written to pages, though SetTiffTag accepts it.
    if (!pending || tag == kTagTitle)
        return;
    SetAsciiTag(*m_pageImage, tag, text);
    *pending = text;
}

void ImageFiles::ApplyPendingTagsToWorkingImage()
{
    for (const std::uint32_t tag : kPageTagOrder) {
        std::string* pending = PendingTagText(tag);
        if (pending->empty())
            continue;
        const std::string text = *pending;
        SetTiffTag(tag, text);
        // SetTiffTag may just have stored the text as pending again, so the clearing has to follow
        // the call; done before it, the text would stay pending and be applied again next time.
        pending->clear();
    }
}

// Needs m_pageImage set beforehand: without it WritePageTag returns at once, yet the texts are
// still cleared here and reach no page.
void ImageFiles::ApplyPendingTagsToPage()
{
    for (const std::uint32_t tag : kPageTagOrder) {
        std::string* pending = PendingTagText(tag);
        if (pending->empty())
            continue;
        const std::string text = *pending;
        WritePageTag(tag, text);
        pending->clear();
    }
}

}  // namespace kestrin::imagefiles
