// Extension tests on a path: the last "." of the whole path to the end,
// upper-cased, against the extensions of the image files the control reads
// (or of TIFF files).
#pragma once

#include <string>

namespace kestrin {

bool HasImageExtension(const std::string& path);
bool HasTiffExtension(const std::string& path);

}  // namespace kestrin
