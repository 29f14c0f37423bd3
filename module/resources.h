// The module's resources: the string table, the version record and the two
// dialog templates, with the identifiers the registration refers to.
#pragma once

#include <string_view>

#include "control/interface.h"

namespace kestrin::resources {

inline constexpr int kTypeLibrary = 1;
inline constexpr int kToolboxBitmap = 1;
inline constexpr int kIconGroup = 1;
inline constexpr int kAboutDialog = 1;
inline constexpr int kPropertyPageDialog = 200;

inline constexpr int kControlTypeName = 1;
inline constexpr int kPropertyPageTypeName = 2;
inline constexpr int kPropertyPageCaption = 200;

// The text of string resource `id`; empty for an unknown identifier.
std::string_view LoadString(int id);

// The module's application name, the caption of its message boxes.
using kestrin::kApplicationName;

inline constexpr std::string_view kControlProgId = "Kestrin.KestrinCtrl.1";
inline constexpr std::string_view kPropertyPageProgId = "Kestrin.KestrinPropPage.1";

struct VersionInfo {
    int fileVersion[4];
    std::string_view fileVersionText;
    std::string_view fileDescription;
    std::string_view productName;
    std::string_view internalName;
    std::string_view originalFileName;
    int language;   // US English
    int codePage;   // Unicode
};
inline constexpr VersionInfo kVersion {{1, 0, 0, 1}, "1, 0, 0, 1", "Kestrin ActiveX Control Module",
                                       "Kestrin ActiveX Control Module", "Kestrin", "Kestrin.OCX", 0x0409, 1200};

// A dialog template in dialog units.
struct DialogItem {
    int id;
    std::string_view kind;  // "icon", "static", "defpushbutton"
    std::string_view text;
    int x, y, width, height;
};
struct DialogTemplate {
    int id;
    int x, y, width, height;
    std::string_view caption;
    std::string_view font;
    int fontSize;
};

inline constexpr DialogTemplate kPropertyPageTemplate {kPropertyPageDialog, 0, 0, 250, 62, "", "MS Sans Serif", 8};
inline constexpr DialogItem kPropertyPageText {-1, "static",
                                               "All properties of the Kestrin Control are shown in the properties "
                                               "window of the host application.",
                                               20, 25, 212, 16};

inline constexpr DialogTemplate kAboutTemplate {kAboutDialog, 34, 22, 260, 55, "About Kestrin", "MS Sans Serif", 8};
inline constexpr DialogItem kAboutItems[] = {
    {-1, "icon", "", 10, 10, 0, 0},
    {-1, "static", "Kestrin ActiveX Control, Version 1.0", 40, 10, 170, 8},
    {-1, "static", "Copyright (C) Zorvane Software", 40, 25, 170, 8},
    {1, "defpushbutton", "OK", 221, 7, 32, 14},
};

}  // namespace kestrin::resources
