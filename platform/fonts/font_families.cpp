/*
 * Lists installed font families by loading a fontconfig configuration for the call, and returns an
 * empty list when none loads.
 */
#include "platform/fonts/font_families.h"

#include <algorithm>
#include <fontconfig/fontconfig.h>

namespace kestrin {

std::vector<std::string> InstalledFontFamilies()
{
    std::vector<std::string> families;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return families;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (FcFontSet* fonts = FcFontList(config, pattern, objects)) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcChar8* family = nullptr;
            // A font may list several family names (localised ones); the first is its own.
            if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
                families.emplace_back(reinterpret_cast<const char*>(family));
        }
        // The names were copied into strings above, because their pointers belong to this set.
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    // Unique drops only adjacent equals, so sorting comes first; "A" and "A, A Light" are separate
    // entries that both yield "A".
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    return families;
}

}  // namespace kestrin
