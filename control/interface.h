// The control's automation surface: the type library, the dispatch interface
// _DKestrin, the event interface _DKestrinEvents, the coclass and the four
// enumerations, declared once here and read by the dispatcher, the command
// line and the hosts.
#pragma once

#include <span>
#include <string_view>

#include "platform/automation/type_info.h"
#include "platform/export.h"
#include "platform/host/host_services.h"
#include "presentation/conversion_events.h"

namespace kestrin {

struct TypeLibraryInfo {
    std::string_view name;
    Guid libraryId;
    int majorVersion;
    int minorVersion;
    std::string_view help;
    std::string_view helpFile;
};

KESTRIN_API const TypeLibraryInfo& KestrinTypeLibrary();
KESTRIN_API const InterfaceDesc& KestrinInterface();        // _DKestrin
KESTRIN_API const InterfaceDesc& KestrinEventsInterface();  // _DKestrinEvents
KESTRIN_API std::span<const EnumDesc> KestrinEnums();       // TiffCompression, Appearance, ImageAlign, BackStyle

inline constexpr Guid kKestrinLibraryId {0x6f1c2a40, 0x8d5e, 0x4b7a, {0x9e, 0x31, 0x52, 0x0c, 0x7d, 0x84, 0xa1, 0x10}};
inline constexpr Guid IID_DKestrin {0x6f1c2a41, 0x8d5e, 0x4b7a, {0x9e, 0x31, 0x52, 0x0c, 0x7d, 0x84, 0xa1, 0x10}};
inline constexpr Guid IID_DKestrinEvents {0x6f1c2a42, 0x8d5e, 0x4b7a, {0x9e, 0x31, 0x52, 0x0c, 0x7d, 0x84, 0xa1, 0x10}};
inline constexpr Guid CLSID_Kestrin {0x6f1c2a43, 0x8d5e, 0x4b7a, {0x9e, 0x31, 0x52, 0x0c, 0x7d, 0x84, 0xa1, 0x10}};
inline constexpr Guid CLSID_KestrinPropPage {0x6f1c2a44, 0x8d5e, 0x4b7a, {0x9e, 0x31, 0x52, 0x0c, 0x7d, 0x84, 0xa1, 0x10}};

// Dispatch identifiers of the events.
namespace event {
inline constexpr DispId kProcessing = presentation::kProcessingEvent;
inline constexpr DispId kComplete = presentation::kCompleteEvent;
}  // namespace event

}  // namespace kestrin
