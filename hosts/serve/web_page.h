// The web page the server answers at "/": one self-contained HTML file with
// its styles and script, nothing fetched from elsewhere.
#pragma once

#include <string>

namespace kestrin::serve {

const std::string& WebPage();

}  // namespace kestrin::serve
