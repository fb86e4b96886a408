/*
 * Asks fontconfig what a family request turns into, and from those answers builds the alias
 * configuration for the page's sans and mono stacks.
 */
#include "desktop/font_aliases.hpp"

#include <fontconfig/fontconfig.h>

namespace velkin::shell {

FontFamilyProbe probe_font_family(FcConfig* config, std::string_view family) {
    FontFamilyProbe probe;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return probe;
    std::string name(family);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    // Substitution adds the configuration's alternates and defaults to the pattern, as a real
    // request would see them.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcValue value;
    FcValueBinding binding;
    for (int i = 0; FcPatternGetWithBinding(pattern, FC_FAMILY, i, &value, &binding) == FcResultMatch; ++i) {
        // Weakly bound values are skipped, leaving the requested family and its strongly bound
        // alternates.
        if (binding == FcValueBindingWeak) continue;
        if (value.type == FcTypeString) probe.strong_families.emplace_back(reinterpret_cast<const char*>(value.u.s));
    }
    FcResult result;
    // The family of the font fontconfig would actually pick, stored as probe.matched.
    if (FcPattern* font = FcFontMatch(config, pattern, &result)) {
        FcChar8* matched = nullptr;
        if (FcPatternGetString(font, FC_FAMILY, 0, &matched) == FcResultMatch)
            probe.matched = reinterpret_cast<const char*>(matched);
        FcPatternDestroy(font);
    }
    FcPatternDestroy(pattern);
    return probe;
}

std::vector<FontFamilyAlias> page_font_aliases(FcConfig* config) {
    auto probe = [config](std::string_view family) { return probe_font_family(config, family); };
    std::vector<FontFamilyAlias> aliases = absent_font_family_aliases(kPageSansFonts, probe);
    for (auto& alias : absent_font_family_aliases(kPageMonoFonts, probe)) aliases.push_back(std::move(alias));
    return aliases;
}

std::optional<std::string> page_font_config(FcConfig* config) {
    if (!config) config = FcConfigGetCurrent();
    if (!config) return std::nullopt;
    std::vector<FontFamilyAlias> aliases = page_font_aliases(config);
    if (aliases.empty()) return std::nullopt;
    // The main configuration file's path for the configuration in force. It is freed with
    // FcStrFree once font_alias_config has used it.
    FcChar8* base = FcConfigGetFilename(config, nullptr);
    if (!base) return std::nullopt;
    std::string text = font_alias_config(reinterpret_cast<const char*>(base), aliases);
    FcStrFree(base);
    return text;
}

}  // namespace velkin::shell
