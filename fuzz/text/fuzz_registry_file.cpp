// The registry file: any text parses; the parsed text serializes stably;
// setting and removing keys found in it keep the text parseable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "module/registry_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using kestrin::registry::RegistryText;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    RegistryText parsed = RegistryText::Parse(text);
    const std::string serialized = parsed.Serialize();
    // The first serialization may differ from the input, so the comparison starts with the
    // serialized text: parsing and writing that again must give the same bytes.
    if (RegistryText::Parse(serialized).Serialize() != serialized)
        std::abort();
    const auto entries = parsed.Entries();
    for (const auto& entry : entries) {
        const std::string* found = parsed.Find(entry.key, entry.name);
        if (!found)
            std::abort();
        // Both results are ignored; these calls are here to run the lookups on keys known to
        // exist.
        parsed.HasTree(entry.key);
        parsed.HasSubkeys(entry.key);
    }
    if (!entries.empty()) {
        const auto& first = entries.front();
        parsed.Set(first.key, first.name, "changed");
        const std::string* changed = parsed.Find(first.key, first.name);
        if (!changed || *changed != "changed")
            std::abort();
        // With a single entry, front and back are the same, so this also removes the value just
        // changed. The lookup after it must then find nothing.
        parsed.RemoveTree(entries.back().key);
        if (parsed.Find(entries.back().key, entries.back().name))
            std::abort();
    }
    // Stability is checked again because the text has now been through Set and RemoveTree.
    const std::string edited = parsed.Serialize();
    if (RegistryText::Parse(edited).Serialize() != edited)
        std::abort();
    return 0;
}
