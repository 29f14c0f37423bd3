#include "platform/files/image_extensions.h"

#include "platform/imaging/codec_list.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>

namespace kestrin {

namespace {

// The extensions of every format of platform/imaging/codec_list.h.
struct FormatExtensions {
    std::string_view format;      // "Tiff"
    std::string_view extensions;  // ".TIF .TIFF"
};
#define KESTRIN_FORMAT_EXTENSIONS(format, name, extensions, ...) FormatExtensions {#format, extensions},
constexpr FormatExtensions kFormats[] = {KESTRIN_CODECS(KESTRIN_FORMAT_EXTENSIONS)};
#undef KESTRIN_FORMAT_EXTENSIONS

// The extension of `path` (from its last dot, anywhere in the path),
// upper case; empty without a dot.
std::string UpperExtension(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return {};
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return extension;
}

// Whether the extension of `path` is one of the formats' that `chosen`
// accepts.
template <typename Chosen>
bool HasExtensionOf(const std::string& path, Chosen chosen)
{
    // The search covers the whole path, not only the file name.
    const std::string extension = UpperExtension(path);
    if (extension.empty())
        return false;
    for (const FormatExtensions& row : kFormats) {
        if (!chosen(row.format))
            continue;
        for (std::string_view list = row.extensions; !list.empty();) {
            const std::size_t space = list.find(' ');
            if (list.substr(0, space) == extension)
                return true;
            list = space == std::string_view::npos ? std::string_view() : list.substr(space + 1);
        }
    }
    return false;
}

}  // namespace

bool HasImageExtension(const std::string& path)
{
    return HasExtensionOf(path, [](std::string_view) { return true; });
}

bool HasTiffExtension(const std::string& path)
{
    return HasExtensionOf(path, [](std::string_view format) { return format == "Tiff"; });
}

}  // namespace kestrin
