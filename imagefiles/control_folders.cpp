/*
 * Derives the temporary paths from one host folder by joining strings; nothing is created or
 * checked on disk, and an empty folder name would put them at the root.
 */
#include "imagefiles/control_folders.h"

namespace kestrin::imagefiles {

ControlFolders ControlFolders::In(const std::string& hostFolder)
{
    ControlFolders folders;
    folders.hostFolder = hostFolder;
    folders.tempTiffFolder = hostFolder + "/TempTiffFolder";
    folders.thumbnailFolder = hostFolder + "/TempTiffThumbnailFolder";
    folders.tempTifPath = hostFolder + "/TempTif00009.tif";
    folders.tempTifDestPath = hostFolder + "/TempTifDest00009.tif";
    folders.thumbnailTifPath = hostFolder + "/TempTifThumbnail.tif";
    return folders;
}

}  // namespace kestrin::imagefiles
