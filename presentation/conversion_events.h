// The events the multipage conversions fire, by dispatch identifier in the
// control's event interface: Processing(current, max), then Complete.
#pragma once

#include "platform/automation/com.h"

namespace kestrin::presentation {

inline constexpr DispId kProcessingEvent = 1;
inline constexpr DispId kCompleteEvent = 2;

}  // namespace kestrin::presentation
