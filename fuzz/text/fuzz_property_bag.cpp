// The property bag's text form ("Name=Value" lines): any text reads as a
// bag, and a bag written out reads back as the same bag.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/control/property_exchange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const kestrin::PropertyBag bag = kestrin::PropertyBag::FromText(text);
    const std::string written = bag.ToText();
    const kestrin::PropertyBag again = kestrin::PropertyBag::FromText(written);
    if (again.ToText() != written || again.Entries().size() != bag.Entries().size())
        std::abort();
    return 0;
}
