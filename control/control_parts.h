// The subsystems behind CKestrinCtrl and the state they share, wired
// together once per control. The members of the control forward to these.
#pragma once

#include <string>

#include "control/kestrin_ctrl.h"
#include "editing/image_editor.h"
#include "editing/working_image.h"
#include "imagefiles/control_folders.h"
#include "imagefiles/image_files.h"
#include "pdf/save/pdf_saving.h"
#include "platform/automation/dispatcher.h"
#include "platform/files/temp_directory.h"
#include "platform/imaging/library.h"
#include "presentation/presentation_driver.h"
#include "printing/image_printer.h"
#include "view/image_view.h"

namespace kestrin {

// The imaging library's start-up token, ended last.
class ImagingSession {
public:
    ImagingSession();
    ~ImagingSession();
    ImagingSession(const ImagingSession&) = delete;
    ImagingSession& operator=(const ImagingSession&) = delete;

private:
    imaging::StartupInput m_input;
    imaging::LibraryToken m_token = 0;
};

struct CKestrinCtrl::Parts {
    Parts(CKestrinCtrl& control, HostServices& services);

    ImagingSession imaging;
    TableDispatcher dispatcher;

    // The persisted properties, grouped by the subsystem that reads them.
    view::ViewSettings viewSettings;
    editing::EditSettings editSettings;
    imagefiles::SaveSettings saveSettings;
    std::string xFileName;

    // The private temporary directory and the places inside it.
    PrivateTempDirectory tempDirectory;
    imagefiles::ControlFolders folders;

    // The working image every subsystem works on, and the subsystems.
    editing::WorkingImage working;
    view::ImageView view;
    editing::ImageEditor editor;
    imagefiles::ImageFiles files;
    pdf::PdfSaving pdf;
    presentation::PresentationDriver presentation;
    printing::ImagePrinter printer;
};

}  // namespace kestrin
