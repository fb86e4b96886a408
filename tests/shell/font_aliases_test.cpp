// The font aliases the window hands its web processes: which families of the
// page's stacks get one, and that with them every family ends in the same font
// file as before.

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/font_aliases.hpp"
#include "desktop/shell_logic.hpp"

using namespace velkin::shell;

namespace {

// A probe callback that records each family it is asked for, in order; known families get their
// scripted probe, and any other family gets DejaVu Sans as its match.
struct FakeFonts {
    std::map<std::string, FontFamilyProbe> known;
    std::vector<std::string> asked;
    FontFamilyProbe operator()(std::string_view family) {
        asked.emplace_back(family);
        auto it = known.find(std::string(family));
        if (it != known.end()) return it->second;
        return {"DejaVu Sans", {std::string(family)}};  // absent: the default font, not an alias
    }
};

// Flattens aliases to "family=font;" pairs so a case can be compared as one string.
std::string aliases_text(const std::vector<FontFamilyAlias>& aliases) {
    std::string out;
    for (const auto& a : aliases) out += a.family + "=" + a.font + ";";
    return out;
}

// The page's own style sheet, where the stacks come from.
std::vector<std::string> css_stack(const std::string& variable) {
    // Reads the stylesheet relative to VELKIN_TEST_DIR; a missing variable yields an empty list.
    std::ifstream in(std::string(VELKIN_TEST_DIR) + "/../ui/theme/index.css");
    std::stringstream css;
    css << in.rdbuf();
    std::string text = css.str();
    // Takes the first "variable:" and the text up to the next ';', then trims spaces and quotes
    // from each comma-separated item: `--font-sans: "Segoe UI", Roboto;` gives {"Segoe UI",
    // "Roboto"}.
    auto at = text.find(variable + ":");
    if (at == std::string::npos) return {};
    at += variable.size() + 1;
    std::string list = text.substr(at, text.find(';', at) - at);
    std::vector<std::string> families;
    std::stringstream items(list);
    for (std::string item; std::getline(items, item, ',');) {
        auto first = item.find_first_not_of(" \"'");
        auto last = item.find_last_not_of(" \"'");
        families.push_back(item.substr(first, last - first + 1));
    }
    return families;
}

// Copies the string views into strings so they compare directly with css_stack's result.
std::vector<std::string> as_strings(std::span<const std::string_view> stack) {
    return {stack.begin(), stack.end()};
}

// The file fontconfig picks for `family` at `weight` under `config`.
std::string font_file(FcConfig* config, const std::string& family, int weight) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    // Applies the config's substitutions and then fontconfig's defaults before matching; the
    // result is the match's FC_FILE, or an empty string when nothing matches.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    std::string file;
    if (FcPattern* font = FcFontMatch(config, pattern, &result)) {
        FcChar8* path = nullptr;
        if (FcPatternGetString(font, FC_FILE, 0, &path) == FcResultMatch) file = reinterpret_cast<const char*>(path);
        FcPatternDestroy(font);
    }
    FcPatternDestroy(pattern);
    return file;
}

}  // namespace

TEST(FontAliases, TheStacksAreThePageStyleSheets) {
    EXPECT_EQ(as_strings(kPageSansFonts), css_stack("--font-sans"));
    EXPECT_EQ(as_strings(kPageMonoFonts), css_stack("--font-mono"));
}

// Families are probed in order until one is accepted, and every family before it is aliased to the
// accepted one's matched font, so `probes` counts the families asked up to and including the
// accepted one.
TEST(FontAliases, FamiliesAheadOfTheFirstAcceptedOneAreAliasedToItsFont) {
    const std::vector<std::string_view> stack = {"Segoe UI", "Roboto", "Helvetica", "Arial", "sans-serif"};
    struct Case {
        const char* name;
        std::map<std::string, FontFamilyProbe> known;
        std::string aliases;
        std::size_t probes;
    };
    // In the Helvetica case, Segoe UI and Roboto are unmatched, and Helvetica is accepted on the
    // third probe, so both earlier families map to Nimbus Sans; when even sans-serif matches "",
    // all five are probed and nothing is aliased.
    const std::vector<Case> cases = {
        {"none present: the generic family's font",
         {{"sans-serif", {"DejaVu Sans", {"sans-serif"}}}},
         "Segoe UI=DejaVu Sans;Roboto=DejaVu Sans;Helvetica=DejaVu Sans;Arial=DejaVu Sans;",
         5},
        {"a present family ends the aliases and the probing",
         {{"Roboto", {"Roboto", {"Roboto"}}}},
         "Segoe UI=Roboto;",
         2},
        {"a strong alias counts as present, named by its font",
         {{"Helvetica", {"Nimbus Sans", {"Helvetica", "Nimbus Sans"}}}},
         "Segoe UI=Nimbus Sans;Roboto=Nimbus Sans;",
         3},
        {"families compare without case and blanks",
         {{"Roboto", {"roboto", {"Roboto"}}}},
         "Segoe UI=roboto;",
         2},
        {"the first family present needs no alias", {{"Segoe UI", {"Segoe UI", {"Segoe UI"}}}}, "", 1},
        {"nothing accepted, not even the generic family: no aliases", {{"sans-serif", {"", {"sans-serif"}}}}, "", 5},
    };
    for (const auto& c : cases) {
        // A fresh fake per case, so `asked` counts only that case's probes.
        FakeFonts fonts{c.known, {}};
        // std::ref passes the fake by reference, so the probes are recorded in `fonts` and not in
        // a copy.
        auto aliases = absent_font_family_aliases(stack, std::ref(fonts));
        EXPECT_EQ(aliases_text(aliases), c.aliases) << c.name;
        EXPECT_EQ(fonts.asked.size(), c.probes) << c.name;
    }
}

// The generated config must include the file in force, XML-escape &, < and > in names, and place
// that include before any match rule.
TEST(FontAliases, TheConfigurationIncludesTheOneInForceAndEscapesNames) {
    std::string text = font_alias_config("/etc/fonts & more/fonts.conf", {{"A<B>", "C&D"}});
    EXPECT_NE(text.find("<include ignore_missing=\"no\">/etc/fonts &amp; more/fonts.conf</include>"),
              std::string::npos);
    EXPECT_NE(text.find("<string>A&lt;B&gt;</string></test>"), std::string::npos);
    EXPECT_NE(text.find("<string>C&amp;D</string></edit>"), std::string::npos);
    EXPECT_LT(text.find("<include"), text.find("<match"));
}

// With this system's fonts and configuration: every family of the stacks that
// gets an alias is then found at once, in the same file, regular and bold, as
// the family it was aliased to; other families keep their fonts.
TEST(FontAliases, WithTheAliasesEveryFamilyEndsInTheSameFontFile) {
    FcConfig* base = FcInitLoadConfigAndFonts();
    ASSERT_NE(base, nullptr);
    // An empty result means no family of either stack needs an alias on this system, so there is
    // nothing to check.
    auto text = page_font_config(base);
    if (!text) {
        FcConfigDestroy(base);
        GTEST_SKIP() << "this system has the first family of both stacks";
    }
    // The process id keeps concurrent runs from sharing a directory.
    auto dir = std::filesystem::temp_directory_path() / ("velkin-fonts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto file = dir / std::string(kFontConfigName);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // fontconfig parses it.
    std::ofstream(file) << *text;

    // A fresh config holds only the written file, which in turn includes the configuration in
    // force, as the escaping test above checks.
    FcConfig* aliased = FcConfigCreate();
    // With FcTrue, parse errors are reported and fail the load.
    ASSERT_TRUE(FcConfigParseAndLoad(aliased, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue));
    ASSERT_TRUE(FcConfigBuildFonts(aliased));

    std::vector<FontFamilyAlias> aliases = page_font_aliases(base);
    ASSERT_FALSE(aliases.empty());

    for (const auto& alias : aliases) {
        // Probing an aliased family under the new config must now match its alias's font directly
        // and name it first among the strong families.
        FontFamilyProbe now = probe_font_family(aliased, alias.family);
        EXPECT_EQ(now.matched, alias.font) << alias.family;
        EXPECT_EQ(now.strong_families.front(), alias.font) << alias.family;
        // Asking for the aliased family must give the same file, at both regular and bold weight,
        // as asking the base config for the font by name.
        for (int weight : {FC_WEIGHT_REGULAR, FC_WEIGHT_BOLD})
            EXPECT_EQ(font_file(aliased, alias.family, weight), font_file(base, alias.font, weight))
                << alias.family << " at weight " << weight;
    }
    // Families outside the alias list must resolve to the same files as before, at both weights.
    for (const char* other : {"sans-serif", "monospace", "serif", "Verdana", "Cantarell"})
        for (int weight : {FC_WEIGHT_REGULAR, FC_WEIGHT_BOLD})
            EXPECT_EQ(font_file(aliased, other, weight), font_file(base, other, weight)) << other;

    FcConfigDestroy(aliased);
    FcConfigDestroy(base);
    std::filesystem::remove_all(dir);
}
