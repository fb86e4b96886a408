#pragma once
// The page's font stacks name families that most Linux systems lack, and the
// web view searches slowly for each one it lacks, for every font size and
// weight of the page. The window hands its web processes a fontconfig
// configuration (the one in force plus aliases) that answers those families
// at once with the font they end in anyway.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/shell_logic.hpp"

typedef struct _FcConfig FcConfig;

namespace velkin::shell {

inline constexpr std::string_view kFontConfigName = "com.velkin.desktop.fonts.conf";

// What `config` (the one in force when null) makes of a request for `family`.
FontFamilyProbe probe_font_family(FcConfig* config, std::string_view family);

// The name fontconfig reads its configuration from when FONTCONFIG_FILE
// is not set.
inline constexpr const char* kDefaultFontConfigName = "fonts.conf";

// The aliases the page's stacks need under `config` (the one in force when
// null), the sans stack's first.
std::vector<FontFamilyAlias> page_font_aliases(FcConfig* config = nullptr);

// The configuration for the page's stacks under `config` (the one in force
// when null): nothing when no family needs an alias.
std::optional<std::string> page_font_config(FcConfig* config = nullptr);

}  // namespace velkin::shell
