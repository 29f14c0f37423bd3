// The control's private temporary places. All of them live inside the
// control's own private directory, which stands for the host folder and for
// the fixed places of drive C, so two controls never share a file.
#pragma once

#include <string>

namespace kestrin::imagefiles {

struct ControlFolders {
    std::string hostFolder;
    std::string tempTiffFolder;
    std::string tempTifPath;
    std::string tempTifDestPath;
    std::string thumbnailFolder;
    std::string thumbnailTifPath;

    // The places inside `hostFolder`.
    static ControlFolders In(const std::string& hostFolder);
};

}  // namespace kestrin::imagefiles
