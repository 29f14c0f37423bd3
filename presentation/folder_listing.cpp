// Counting and naming the exported images of one type in a folder tree.
#include "imagefiles/control_folders.h"
#include "imagefiles/image_files.h"
#include "pdf/save/pdf_saving.h"
#include "platform/control/control_base.h"
#include "platform/files/file_system.h"
#include "platform/files/stop_request.h"
#include "presentation/presentation_driver.h"

namespace kestrin::presentation {

namespace {

struct TypeFilter {
    std::string_view type;
    std::string_view upper;
    std::string_view lower;
};

constexpr TypeFilter kTypeFilters[] = {
    {"BMP", "BMP", "bmp"}, {"EMF", "EMF", "emf"}, {"GIF", "GIF", "gif"}, {"JPG", "JPG", "jpg"},
    {"PNG", "PNG", "png"}, {"TIF", "TIF", "tif"}, {"WMF", "WMF", "wmf"},
};

// The row whose type equals `type` exactly; null for any other spelling.
const TypeFilter* FindTypeFilter(std::string_view type)
{
    for (const TypeFilter& filter : kTypeFilters) {
        if (filter.type == type)
            return &filter;
    }
    return nullptr;
}

class WaitCursor {
public:
    explicit WaitCursor(HostServices& services) : m_services(services) { m_services.BeginWaitCursor(); }
    ~WaitCursor() { m_services.EndWaitCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HostServices& m_services;
};

}  // namespace

std::int32_t PresentationDriver::GetImgCountFromFolder(const std::string& folderPath, const std::string& imgType)
{
    m_listingType = imgType;
    m_listingCount = 0;
    ScanImageFolder(folderPath);
    return m_listingCount;
}

std::string PresentationDriver::GetImgNameFromFolder(const std::string& folderPath, const std::string& imgType,
                                               std::int32_t pptPage)
{
    m_listingType = imgType;
    m_listingTarget = pptPage;
    m_listingCount = 0;
    // A lookup that meets no file at the position answers empty rather than
    // with the name an earlier lookup found.
    m_listingFoundPath.clear();
    ScanImageFolder(folderPath);
    return m_listingFoundPath;
}

std::vector<std::string> PresentationDriver::ListImagesInFolder(const std::string& folderPath,
                                                                const std::string& imgType)
{
    std::vector<std::string> matches;
    m_listingType = imgType;
    m_listingTarget = 0;
    m_listingCount = 0;
    m_listingFoundPath.clear();
    ScanImageFolder(folderPath, &matches);
    // The listing is left as the lookups of positions 1 to the count would
    // have left it.
    m_listingTarget = m_listingCount;
    if (!matches.empty())
        m_listingFoundPath = matches.back();
    return matches;
}

void PresentationDriver::ScanImageFolder(const std::string& folderPath, std::vector<std::string>* matches)
{
    WaitCursor wait(m_control.Services());
    const TypeFilter* filter = FindTypeFilter(m_listingType);
    // An empty path names no folder; it would otherwise stand for the root
    // of the whole file system.
    if (folderPath.empty())
        return;
    const std::string base = folderPath.back() == '/' ? folderPath : folderPath + "/";
    for (const DirectoryEntry& entry : ListDirectory(base)) {
        // A stopped listing ends where it is; whoever asked gives up too.
        if (StopRequested())
            return;
        if (entry.isDirectory) {
            ScanImageFolder(base + entry.name, matches);
            continue;
        }
        const std::string_view name = entry.name;
        const std::string_view ending = name.size() < 3 ? name : name.substr(name.size() - 3);
        if (filter && (ending == filter->upper || ending == filter->lower)) {
            ++m_listingCount;
            if (m_listingCount == m_listingTarget)
                m_listingFoundPath = base + entry.name;
            if (matches)
                matches->push_back(base + entry.name);
        }
    }
}

}  // namespace kestrin::presentation
