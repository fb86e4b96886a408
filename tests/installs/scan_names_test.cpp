// The scan's naming rules (installs/records/scan_names.cpp) on entries and
// paths alone: a name's tokens, which entries the scan looks at and their
// tokens, how a token names a file, and which claim wins it. The scan of
// real folders and adoption: external_scan_test.cpp.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installs/records/external_scan.hpp"
#include "installs/scan_fixture.hpp"

namespace velkin::installs {
namespace {

using namespace scan_fixture;
using model::PluginCatalogEntry;

using Tokens = std::vector<std::string>;

TEST(NameTokens, SlugsAndVariants) {
    EXPECT_EQ(slugify("Scene Clock 2"), "scene-clock-2");
    EXPECT_EQ(slugify("A\u00e9b\u2192c_d"), "a-b-c-d");  // one "-" per character, not per byte
    EXPECT_EQ(name_tokens("  Scene Clock 2 "), (Tokens{"scene clock 2", "scene-clock-2", "scene_clock_2", "sceneclock2"}));
    EXPECT_EQ(name_tokens("Fx"), Tokens{});
    EXPECT_EQ(name_tokens("obs"), Tokens{});
    EXPECT_EQ(name_tokens("--Move--It--"), (Tokens{"--move--it--", "move--it", "move__it", "moveit"}));
    EXPECT_EQ(name_tokens("tuna"), Tokens{"tuna"});
}

TEST(ScanEntries, ScriptMarkersAndSelection) {
    PluginCatalogEntry e = entry("x", "x-mod");
    EXPECT_FALSE(is_script_entry(e));
    e.description = "Helps you evaluate scenes";  // "lua" inside "evaluate"
    EXPECT_TRUE(is_script_entry(e));
    e.description = "Add it under Tools \u2192 Scripts";
    EXPECT_TRUE(is_script_entry(e));
    e.description.clear();
    e.category = "SCRIPTS";
    EXPECT_TRUE(is_script_entry(e));

    PluginCatalogEntry p = entry("p", "p-mod");
    EXPECT_TRUE(is_scannable_entry(p, false));
    p.resourceType = "overlay_pack";
    EXPECT_FALSE(is_scannable_entry(p, false));
    EXPECT_TRUE(is_scannable_entry(p, true));  // scripts skip the type rules
    p.resourceType = "tool";
    p.resourceInstallType = model::ResourceInstallType::DockBundle;
    EXPECT_FALSE(is_scannable_entry(p, false));
    p.resourceInstallType = model::ResourceInstallType::NativePlugin;
    EXPECT_TRUE(is_scannable_entry(p, false));
    p.supportedPlatforms = {model::PluginPlatform::Macos};
    EXPECT_FALSE(is_scannable_entry(p, false));
    EXPECT_FALSE(is_scannable_entry(p, true));
    p.supportedPlatforms = {model::PluginPlatform::Macos, model::PluginPlatform::Windows};
    EXPECT_TRUE(is_scannable_entry(p, false));

    PluginCatalogEntry s = script_entry("s", "Scene Clock");
    s.moduleName = "obs";  // too short to give a token
    s.installStrategy = model::PluginInstallStrategy{};
    s.installStrategy->binaryNameHints = {"clock-bin"};
    s.installStrategy->resourceDirHints = {"clock-data", "effects"};  // folders inside the add-on's own
    EXPECT_EQ(entry_tokens(s, true), (Tokens{"clock-bin", "clock_bin", "clockbin", "scene clock", "scene-clock",
                                              "scene_clock", "sceneclock"}));
    EXPECT_EQ(entry_tokens(s, false), (Tokens{"clock-bin", "clock_bin", "clockbin"}));
}

TEST(ScanEntries, TokenTestAndCandidateFilter) {
    auto c = make_scan_candidate(0, ScanRootKind::PluginFolder, "obs-plugins/64bit/Scene-Clock.dll");
    EXPECT_EQ(c.relative_path, "obs-plugins/64bit/Scene-Clock.dll");
    EXPECT_EQ(c.file_name_lower, "scene-clock.dll");
    EXPECT_EQ(c.stem_lower, "scene-clock");
    EXPECT_EQ(c.extension_lower, "dll");
    EXPECT_EQ(c.addon_folder_lower, "");
    EXPECT_TRUE(candidate_passes_root_rule(false, c));
    EXPECT_TRUE(claims(c, "scene-clock"));
    EXPECT_FALSE(candidate_passes_root_rule(true, c));  // scripts want .lua or .py

    auto hidden = make_scan_candidate(1, ScanRootKind::ScriptsFolder, "dir/.lua");
    EXPECT_EQ(hidden.stem_lower, ".lua");
    EXPECT_FALSE(hidden.extension_lower);
    auto lua = make_scan_candidate(1, ScanRootKind::ScriptsFolder, "Scene-Clock.LUA");
    EXPECT_TRUE(candidate_passes_root_rule(true, lua));
    EXPECT_TRUE(claims(lua, "scene-clock"));
    EXPECT_FALSE(candidate_passes_root_rule(false, lua));  // not from the plugin folder

    // A "\" is part of a name here: the file keeps its name, and no folder
    // is read into it.
    auto named = make_scan_candidate(0, ScanRootKind::PluginFolder, "obs-plugins/64bit/Scene-Clock\\x.dll");
    EXPECT_EQ(named.relative_path, "obs-plugins/64bit/Scene-Clock\\x.dll");
    EXPECT_EQ(named.file_name_lower, "scene-clock\\x.dll");
    EXPECT_EQ(named.addon_folder_lower, "");
    EXPECT_FALSE(claims(named, "scene-clock"));
    EXPECT_TRUE(claims(named, "scene-clock\\x"));
    auto inside = make_scan_candidate(0, ScanRootKind::PluginFolder, "Move\\Transition/x.dll");
    EXPECT_EQ(inside.addon_folder_lower, "move\\transition");
    EXPECT_FALSE(claims(inside, "move"));
}

// A token names a file only as a whole name, never a piece of a longer name
// or of the path: the file's add-on folder (the first folder past OBS's own
// layout folders), or the file itself when it has no add-on folder; never a
// common folder word.
TEST(ScanEntries, TokensNameOnlyWholeNames) {
    struct Case {
        const char* path;
        const char* token;
        bool claimed;
    };
    const Case cases[] = {
        {"obs-plugins/64bit/Scene-Clock.dll", "scene-clock", true},
        {"obs-plugins/64bit/Scene-Clock.dll", "scene-clock.dll", true},
        {"obs-plugins/64bit/scene-clock.x64.dll", "scene-clock", true},
        {"obs-plugins/64bit/scene-clock.x64.dll", "scene-clock.x64", true},
        {"obs-plugins/64bit/Scene-Clock.dll", "sceneclock", false},
        {"obs-plugins/64bit/Scene-Clock.dll", "clock", false},
        {"obs-plugins/64bit/Scene-Clock.dll", "64bit/scene", false},
        {"obs-plugins/64bit/Scene-Clock.dll", "obs-plugins", false},  // OBS's folder, no add-on's
        {"data/obs-plugins/Tuna/locale/en-US.ini", "tuna", true},
        {"data/scene-clock/locale/en-US.ini", "scene-clock", true},
        {"tuna/bin/64bit/tuna.dll", "tuna", true},
        {"fortunate-filter/bin/64bit/fortunate-filter.dll", "tuna", false},
        {"fortunate-filter/bin/64bit/fortunate-filter.dll", "fortunate", false},
        {"atlas-auto-recorder/bin/64bit/atlas-auto-recorder.dll", "recorder", false},
        {"tuna-2/bin/64bit/tuna-2.dll", "tuna", false},
        {"tuna.bak/bin/64bit/x.dll", "tuna", false},
        // A folder inside another add-on's folder is a piece of that add-on.
        {"shader-kit/data/effects/blur.effect", "effects", false},
        {"shader-kit/data/tuna/x.ini", "tuna", false},
        // A common folder word claims nothing, wherever an add-on folder is read.
        {"effects/blur.effect", "effects", false},
        {"Shaders/my-blur.shader", "shaders", false},
        {"data/obs-plugins/shaders/my-blur.shader", "shaders", false},
        {"obs-plugins/64bit/textures/grain.png", "textures", false},
        {"obs-plugins/64bit/presets.dll", "presets", false},
        {"presets.lua", "presets.lua", true},
        {"StreamFX/data/effects/blur.effect", "streamfx", true},
        {"data/obs-plugins/StreamFX/shaders/blur.shader", "streamfx", true},
        // Inside a user's own add-on folder a file's name claims nothing.
        {"mine/bin/64bit/tuna.dll", "tuna", false},
        {"my-filters/data/effects/noise.effect", "noise", false},
        {"my-notes/now-playing.txt", "now-playing", false},
        {"obs-plugins/64bit/my-tools/tuna.dll", "tuna", false},
        {"data/obs-plugins/my-pack/tuna.ini", "tuna", false},
        // Loose files: the library, a Linux one, a script.
        {"obs-plugins/64bit/noise.so", "noise", true},
        {"bin/64bit/noise.dll", "noise", true},
        {"noise.lua", "noise", true},
    };
    for (const Case& c : cases) {
        const auto candidate = make_scan_candidate(0, ScanRootKind::PluginFolder, c.path);
        EXPECT_EQ(claims(candidate, c.token), c.claimed) << c.path << " " << c.token;
    }
}

// One file, one owner: the entry whose token names its add-on folder, or
// the file itself when it has none; the entry's own name before an alias; a
// tie goes to no one. A resource folder's name claims no folder of its own.
TEST(ScanEntries, EachFileGoesToTheStrongestClaimOnly) {
    PluginCatalogEntry tuna = entry("tuna", "tuna");
    PluginCatalogEntry filter = entry("filter", "fortunate-filter");
    PluginCatalogEntry aliased = entry("aliased", "aliased");
    aliased.installStrategy = model::PluginInstallStrategy{};
    aliased.installStrategy->moduleNameAliases = {"tuna"};
    PluginCatalogEntry fx = entry("fx", "streamfx");
    fx.installStrategy = model::PluginInstallStrategy{};
    fx.installStrategy->resourceDirHints = {"effects", "fx-data"};
    PluginCatalogEntry effects = entry("effects", "effects");
    PluginCatalogEntry twin = entry("twin", "fortunate-filter");
    PluginCatalogEntry move = entry("move", "move");
    PluginCatalogEntry transition = entry("transition", "move-transition");
    const std::vector<ScanRoot> roots{{"/p", ScanRootKind::PluginFolder}};
    struct Case {
        const char* path;
        std::vector<PluginCatalogEntry> catalog;
        const char* owner;  // nullptr: no one
    };
    const std::vector<Case> cases = {
        {"tuna/bin/64bit/tuna.dll", {tuna, filter}, "tuna"},
        {"fortunate-filter/bin/64bit/fortunate-filter.dll", {tuna, filter}, "filter"},
        {"fortunate-filter/bin/64bit/tuna.dll", {tuna, filter}, "filter"},  // its folder, not its name
        {"mine/bin/64bit/tuna.dll", {tuna, filter}, nullptr},  // the user's own folder
        {"tuna/bin/64bit/tuna.dll", {aliased, tuna}, "tuna"},  // own name before an alias
        {"effects/blur.effect", {fx, effects}, nullptr},  // a common word, whoever holds it
        {"effects/blur.effect", {fx}, nullptr},
        {"fx-data/blur.effect", {fx}, nullptr},
        {"streamfx/data/effects/blur.effect", {fx, effects}, "fx"},
        {"data/obs-plugins/StreamFX/effects/blur.effect", {fx, effects}, "fx"},
        {"fortunate-filter/x.dll", {filter, twin}, nullptr},  // two entries, one name
        {"fortunate-filter/x.dll", {filter, twin, tuna}, nullptr},
        // Names that hold one another, in each layout.
        {"obs-plugins/64bit/move.dll", {move, transition}, "move"},
        {"obs-plugins/64bit/move-transition.dll", {move, transition}, "transition"},
        {"data/obs-plugins/move/locale/en-US.ini", {move, transition}, "move"},
        {"data/obs-plugins/move-transition/move.effect", {move, transition}, "transition"},
        {"move-transition/bin/64bit/move.dll", {move, transition}, "transition"},
        {"move/data/move-transition.effect", {move, transition}, "move"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::vector<ScanCandidate> candidates{make_scan_candidate(0, ScanRootKind::PluginFolder, c.path)};
        const auto records = match_external_installs(roots, candidates, c.catalog, {});
        if (!c.owner) {
            EXPECT_TRUE(records.empty());
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].pluginId, c.owner);
        EXPECT_EQ(records[0].installedFiles, std::vector<std::string>{c.path});
    }
}

}  // namespace
}  // namespace velkin::installs
