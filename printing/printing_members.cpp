#include "control/kestrin_ctrl.h"
#include "control/member_bindings.h"

namespace kestrin {

std::span<const MethodBinding> PrintingMethods()
{
    return {};
}

}  // namespace kestrin
