/*
 * Answers string table lookups with views of literals, so a returned text stays valid for the
 * program's whole life.
 */
#include "module/resources.h"

namespace kestrin::resources {

std::string_view LoadString(int id)
{
    switch (id) {
    case kControlTypeName:
        return "Kestrin Control";
    case kPropertyPageTypeName:
        return "Kestrin Property Page";
    case kPropertyPageCaption:
        return "General";
    default:
        return {};
    }
}

}  // namespace kestrin::resources
