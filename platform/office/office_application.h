// The presentation application "Powerpoint.Application", backed by a private
// headless LibreOffice reached over UNO. Its objects speak the dispatch
// interface with the identifiers of the presentation object model:
//
//   Application:    Presentations (2001, get), Quit (2021), Width (2027, get),
//                   Height (2028, get)
//   Presentations:  Open (2005)
//   Presentation:   Export (2038), SaveAs (2036), Close (2039)
//
// (platform/office/office_dispids.h names them.)
// Creating the application for a temporary directory starts an office with
// its own profile in that directory and a uniquely named pipe; creating it
// again for the same directory while that office runs gives the running one.
// The office ends at Quit or when the last object of it is released, and its
// process is always reaped. A call that fails, or that the office does not
// answer within the time-out, throws AutomationError with the office's
// description.
#pragma once

#include <string>
#include <string_view>

#include "platform/automation/object_factory.h"

namespace kestrin::office {

inline constexpr std::string_view kPresentationProgId = "Powerpoint.Application";

// Registers the application under kPresentationProgId unless a class (a
// test double) is registered there already.
void RegisterPresentationApplication();

// The creator behind the ProgID: CLASS_E_CLASSNOTAVAILABLE when no office is
// installed, E_FAIL when it does not come up.
HRESULT CreatePresentationApplication(const ObjectContext& context, ComPtr<IDispatch>& object);

// Starts an office now, on a thread of its own, for the first presentation
// application created afterwards (for whatever directory) to take over, so
// that a command overlaps the office's start with its own preparations. An
// office nobody takes ends with the process.
void StartOfficeEarly();

// Ends every office this process runs at once, from any thread (an
// interrupted program does so before it cleans up): calls blocked in them
// return with automation errors.
void EndAllOffices();

// Ends the office of one temporary directory (one control's) at once, from
// any thread, like EndAllOffices does for all of them.
void EndOfficeOf(const std::string& tempDirectory);

// Installs the office as the imaging library's renderer of the metafiles
// its own decoder cannot draw. The office that draws them is started on
// first use, in a private directory of its own, and ends with the process.
void RegisterMetafileRenderer();

}  // namespace kestrin::office
