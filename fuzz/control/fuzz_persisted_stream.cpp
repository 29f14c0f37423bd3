// The persisted stream: any bytes load into a control or fail with a
// status, and a stream the control saves loads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "control/kestrin_ctrl.h"
#include "platform/headless/headless_services.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One control for the whole run: a load replaces every property.
    static kestrin::HeadlessServices services {false};
    static kestrin::ComPtr<kestrin::CKestrinCtrl> control = kestrin::CKestrinCtrl::Create(services);
    if (kestrin::Failed(control->LoadFromStream(std::span<const std::uint8_t>(data, size))))
        return 0;
    const std::vector<std::uint8_t> saved = control->SaveToStream();
    if (control->LoadFromStream(saved) != kestrin::S_OK)
        std::abort();
    if (control->SaveToStream() != saved)
        std::abort();
    return 0;
}
