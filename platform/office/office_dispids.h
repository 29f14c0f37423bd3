// The dispatch identifiers of the presentation object model that the office
// application answers and its clients call.
#pragma once

#include "platform/automation/com.h"

namespace kestrin::office::dispid {

// Application
inline constexpr DispId kPresentations = 2001;  // get: the collection of open presentations
inline constexpr DispId kQuit = 2021;
inline constexpr DispId kWidth = 2027;   // get: slide width of the presentation opened last
inline constexpr DispId kHeight = 2028;  // get: slide height of the presentation opened last

// Presentations
inline constexpr DispId kOpen = 2005;
// Not of the object model: Open with what Kestrin's own clients may ask
// besides (a password, hidden slides left out of every export).
inline constexpr DispId kOpenWithOptions = 2105;

// Presentation
inline constexpr DispId kSaveAs = 2036;
inline constexpr DispId kExport = 2038;
inline constexpr DispId kClose = 2039;

}  // namespace kestrin::office::dispid
