// The descriptive TIFF tags: the ten setters, the pending texts and the tag
// readers and writers of the TIFF output.
#include <algorithm>

#include "control/kestrin_ctrl.h"
#include "imagefiles/imagefiles_internal.h"

namespace kestrin {

using imagefiles::kPageTagOrder;

namespace {

constexpr std::uint16_t kTypeAscii = 2;

}  // namespace

std::string* CKestrinCtrl::PendingTagText(std::uint32_t tag)
{
    switch (tag) {
    case imagefiles::kTagArtist: return &m_tiffArtist;
    case imagefiles::kTagCopyright: return &m_tiffCopyright;
    case imagefiles::kTagDateTime: return &m_tiffDateTime;
    case imagefiles::kTagDescription: return &m_tiffDescription;
    case imagefiles::kTagEquipMake: return &m_tiffEquipMake;
    case imagefiles::kTagEquipModel: return &m_tiffEquipModel;
    case imagefiles::kTagDocumentName: return &m_tiffDocumentName;
    case imagefiles::kTagHostComputer: return &m_tiffHostComputer;
    case imagefiles::kTagSoftwareUsed: return &m_tiffSoftwareUsed;
    case imagefiles::kTagTitle: return &m_tiffTitle;
    default: return nullptr;
    }
}

void CKestrinCtrl::SetAsciiTag(imaging::Bitmap& image, std::uint32_t tag, const std::string& text)
{
    // The library refuses items on an image without pixels; the text is kept
    // as pending all the same.
    if (image.IsEmpty())
        return;
    imaging::PropertyItem item;
    item.tag = tag;
    item.type = kTypeAscii;
    item.value.assign(text.begin(), text.end());
    item.value.push_back(0);
    image.SetPropertyItem(std::move(item));
}

void CKestrinCtrl::SetTiffTag(std::uint32_t tag, const std::string& text)
{
    std::string* pending = PendingTagText(tag);
    if (!pending)
        return;
    if (m_image) {
        if (text.empty())
            return;
        SetAsciiTag(*m_image, tag, text);
        *pending = text;
        return;
    }
    // Without a working image a text only counts for a multipage output under
    // way, where an empty text clears what is pending.
    if (!m_multipagePath.empty())
        *pending = text;
}

void CKestrinCtrl::SetTiffDateTime(const std::string& dateTime) { SetTiffTag(imagefiles::kTagDateTime, dateTime); }
void CKestrinCtrl::SetTiffArtist(const std::string& artist) { SetTiffTag(imagefiles::kTagArtist, artist); }
void CKestrinCtrl::SetTiffDescription(const std::string& description)
{
    SetTiffTag(imagefiles::kTagDescription, description);
}
void CKestrinCtrl::SetTiffDocumentName(const std::string& documentName)
{
    SetTiffTag(imagefiles::kTagDocumentName, documentName);
}
void CKestrinCtrl::SetTiffEquipMake(const std::string& equipMake) { SetTiffTag(imagefiles::kTagEquipMake, equipMake); }
void CKestrinCtrl::SetTiffEquipModel(const std::string& equipModel)
{
    SetTiffTag(imagefiles::kTagEquipModel, equipModel);
}
void CKestrinCtrl::SetTiffHostComputer(const std::string& hostComputer)
{
    SetTiffTag(imagefiles::kTagHostComputer, hostComputer);
}
void CKestrinCtrl::SetTiffSoftwareUsed(const std::string& softwareUsed)
{
    SetTiffTag(imagefiles::kTagSoftwareUsed, softwareUsed);
}
void CKestrinCtrl::SetTiffCopyright(const std::string& copyright) { SetTiffTag(imagefiles::kTagCopyright, copyright); }
void CKestrinCtrl::SetTiffTitle(const std::string& title) { SetTiffTag(imagefiles::kTagTitle, title); }

bool CKestrinCtrl::HasTag(const imaging::Bitmap* image, std::uint32_t tag)
{
    return image && image->FindPropertyItem(tag) != nullptr;
}

std::string CKestrinCtrl::ReadTagText(const imaging::Bitmap* image, std::uint32_t tag)
{
    if (!HasTag(image, tag))
        return {};
    const imaging::PropertyItem* item = image->FindPropertyItem(tag);
    if (item->type != kTypeAscii)
        return {};
    const auto end = std::find(item->value.begin(), item->value.end(), std::uint8_t {0});
    return std::string(item->value.begin(), end);
}

void CKestrinCtrl::WritePageTag(std::uint32_t tag, const std::string& text)
{
    if (!m_pageImage || text.empty())
        return;
    std::string* pending = PendingTagText(tag);
    if (!pending || tag == imagefiles::kTagTitle)
        return;
    SetAsciiTag(*m_pageImage, tag, text);
    *pending = text;
}

void CKestrinCtrl::ApplyPendingTagsToWorkingImage()
{
    for (const std::uint32_t tag : kPageTagOrder) {
        std::string* pending = PendingTagText(tag);
        if (pending->empty())
            continue;
        const std::string text = *pending;
        SetTiffTag(tag, text);
        pending->clear();
    }
}

void CKestrinCtrl::ApplyPendingTagsToPage()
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

}  // namespace kestrin
