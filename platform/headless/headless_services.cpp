/*
 * Copies each message box into a list, optionally echoing it.
 */
#include "platform/headless/headless_services.h"

#include <cstdio>

namespace kestrin {

void HeadlessServices::MessageBox(std::string_view text, std::string_view caption)
{
    m_messages.push_back({std::string(text), std::string(caption)});
    // The views may lack a terminating null, hence explicit lengths.
    if (m_echo)
        std::fprintf(stderr, "[%.*s] %.*s\n", int(caption.size()), caption.data(), int(text.size()), text.data());
}

}  // namespace kestrin
