// The installed font families, through fontconfig.
#pragma once

#include <string>
#include <vector>

namespace kestrin {

// Family names of every installed font, sorted, without duplicates.
std::vector<std::string> InstalledFontFamilies();

}  // namespace kestrin
