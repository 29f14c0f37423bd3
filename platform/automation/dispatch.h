// The dispatch interface: members reached by name or by dispatch identifier.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/automation/com.h"
#include "platform/automation/variant.h"
#include "platform/export.h"

namespace kestrin {

// Looks up one member name; a convenience over GetIDsOfNames.
KESTRIN_API HRESULT GetIDOfName(IDispatch& object, std::string_view name, DispId& id);

// Thrown by a member to end its call as an automation error; the dispatcher
// turns it into DISP_E_EXCEPTION with this description.
struct AutomationError {
    HRESULT code = E_FAIL;
    std::string source;
    std::string description;
};

}  // namespace kestrin
