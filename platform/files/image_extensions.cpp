#include "platform/files/image_extensions.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>

namespace kestrin {

namespace {

constexpr std::string_view kImageExtensions[] = {".BMP", ".DIB", ".GIF", ".PNG", ".JPG", ".JPE",
                                                 ".JPEG", ".TIF", ".TIFF", ".WMF", ".EMF"};
constexpr std::string_view kTiffExtensions[] = {".TIF", ".TIFF"};

template <std::size_t N>
bool HasExtensionIn(const std::string& path, const std::string_view (&list)[N])
{
    if (path.empty())
        return false;
    // The search covers the whole path, not only the file name.
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return std::find(std::begin(list), std::end(list), extension) != std::end(list);
}

}  // namespace

bool HasImageExtension(const std::string& path)
{
    return HasExtensionIn(path, kImageExtensions);
}

bool HasTiffExtension(const std::string& path)
{
    return HasExtensionIn(path, kTiffExtensions);
}

}  // namespace kestrin
