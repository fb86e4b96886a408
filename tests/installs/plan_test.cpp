/*
 * Tests the package pipeline step by step: `decide_package_kind` either finds a folder layout
 * through `detect_archive_layout` or falls back to a file-by-file plan built from
 * `inspect_package`. Layouts become copy entries through `layout_to_copy_entries`, plans become
 * copy entries through `install_plan_to_copy_entries`, and `expand_copy_entries` turns both into
 * per-file operations with tracked paths. The helpers build trees from path lists and flatten each
 * result into strings, so a whole case is checked with one vector comparison.
 */
#include <gtest/gtest.h>

#include "install_test_dir.hpp"
#include "installs/package/extract.hpp"
#include "installs/package/inspect.hpp"
#include "installs/package/layouts.hpp"
#include "installs/package/operations.hpp"
#include "installs/package/plan.hpp"
#include "fixtures/archive_builder.hpp"

namespace velkin::installs {
namespace {

namespace stdfs = std::filesystem;
using model::InstallStrategyKind;
using model::PluginCatalogEntry;
using testing::TestDir;
using testing::past_path_max;

// `id` and `moduleName` take the same value. `installStrategy` is set only when a kind is given,
// so the default leaves it absent and the decision rests on the package contents alone.
PluginCatalogEntry make_entry(std::string module, std::string name,
                              std::optional<InstallStrategyKind> kind = std::nullopt, std::string category = "Effects") {
    PluginCatalogEntry e;
    e.id = module;
    e.moduleName = std::move(module);
    e.name = std::move(name);
    e.category = std::move(category);
    if (kind) {
        e.installStrategy.emplace();
        e.installStrategy->kind = kind;
    }
    return e;
}

// A path ending in '/' creates an empty folder, which lets a case hold a folder with no files. Any
// other path becomes a file whose content is "x".
void make_files(const stdfs::path& root, const std::vector<std::string>& files) {
    for (const auto& f : files) {
        if (f.ends_with('/'))
            stdfs::create_directories(root / f);
        else
            testing::write_bytes(root / f, "x");
    }
}

// The path is computed lexically with no filesystem lookup. Generic form keeps '/' so that
// expectations read the same on every platform.
std::string rel(const stdfs::path& p, const stdfs::path& base) { return p.lexically_relative(base).generic_string(); }

// The decision in one line per fact, paths relative to the extraction folder
// and to the root of their kind.
std::vector<std::string> describe(const PackageKindDecision& d, const PluginCatalogEntry& entry,
                                  const stdfs::path& extracted) {
    // Layout facts come first and are expanded against the fixed target "/T", so each tracked path
    // reads relative to it, for example "mymod/bin/64bit/mymod.dll". A copy error ends the list
    // early.
    std::vector<std::string> out;
    if (d.layout) {
        out.push_back(std::string("layout ") + layout_name(*d.layout));
        const stdfs::path target = "/T";
        auto copies = layout_to_copy_entries(*d.layout, entry, target);
        if (!copies.ok()) {
            out.push_back("error " + copies.error().display());
            return out;
        }
        for (const auto& op : expand_copy_entries(*copies, target))
            out.push_back(rel(op.source, extracted) + " -> " + op.trackedPath);
    }
    if (d.plan) {
        out.push_back(std::string("plan ") + plan_mode_name(d.plan->mode));
        for (const auto& f : d.plan->files)
            out.push_back(std::string(plan_file_kind_name(f.kind)) + " " + rel(f.sourcePath, extracted) + " -> " +
                          f.destination.generic_string() + " (" + f.reason + ")");
        out.push_back("summary " + d.plan->review.summary);
        // Review items are listed only for review-only plans, so the review list that a managed
        // plan also carries does not show up in managed cases.
        for (const auto& item : d.plan->review.items)
            if (d.plan->mode == ArchivePlanMode::ReviewOnly)
                out.push_back("review " + rel(item.sourcePath, extracted) + " -> " + item.proposedDestination);
    }
    return out;
}

// One archive case: the catalog entry, the archive entry names, and the expected `describe` lines.
struct LayoutCase {
    const char* label;
    PluginCatalogEntry entry;
    std::vector<std::string> files;  // archive entries
    std::vector<std::string> expected;
};

// Each case is zipped with the content "bytes of <name>", extracted, and decided as a real package
// would be.
TEST(PackageKind, ReleaseLayoutsArePlannedByTheirFoldersOrFileByFile) {
    const auto mod = make_entry("mymod", "My Mod");
    // Backslash entry names must extract to the same tree as '/'. A folder that is not named like
    // the module still installs under the module's name. A README beside OBS folders and a helper
    // exe in a hybrid package are left out. A standalone tool's folder contents land at the target
    // root. An upper-case .EXE counts as a tool in a plan, and beside a plugin DLL it forces
    // review. "THEMES" in upper case still selects the theme plan.
    const std::vector<LayoutCase> cases{
        {"plugin template zip", mod,
         {"mymod/bin/64bit/mymod.dll", "mymod/data/locale/en-US.ini"},
         {"layout module-folder", "mymod/bin/64bit/mymod.dll -> mymod/bin/64bit/mymod.dll",
          "mymod/data/locale/en-US.ini -> mymod/data/locale/en-US.ini"}},
        {"template with backslash names", mod,
         {"mymod\\bin\\64bit\\mymod.dll", "mymod\\data\\locale\\en-US.ini"},
         {"layout module-folder", "mymod/bin/64bit/mymod.dll -> mymod/bin/64bit/mymod.dll",
          "mymod/data/locale/en-US.ini -> mymod/data/locale/en-US.ini"}},
        {"single layout folder named otherwise", mod,
         {"MyMod-Plugin/bin/64bit/mymod.dll", "MyMod-Plugin/data/effects/a.effect"},
         {"layout module-folder", "MyMod-Plugin/bin/64bit/mymod.dll -> mymod/bin/64bit/mymod.dll",
          "MyMod-Plugin/data/effects/a.effect -> mymod/data/effects/a.effect"}},
        {"older obs-plugins layout", mod,
         {"obs-plugins/64bit/mymod.dll", "obs-plugins/64bit/mymod.pdb", "data/obs-plugins/mymod/locale/en-US.ini"},
         {"layout obs-folders", "obs-plugins/64bit/mymod.dll -> mymod/bin/64bit/mymod.dll",
          "obs-plugins/64bit/mymod.pdb -> mymod/bin/64bit/mymod.pdb",
          "data/obs-plugins/mymod/locale/en-US.ini -> mymod/data/locale/en-US.ini"}},
        {"older layout in a wrapper folder", mod,
         {"mymod-1.2.0-windows-x64/obs-plugins/64bit/mymod.dll",
          "mymod-1.2.0-windows-x64/data/obs-plugins/mymod/locale/en-US.ini", "mymod-1.2.0-windows-x64/README.md"},
         {"layout obs-folders", "mymod-1.2.0-windows-x64/obs-plugins/64bit/mymod.dll -> mymod/bin/64bit/mymod.dll",
          "mymod-1.2.0-windows-x64/data/obs-plugins/mymod/locale/en-US.ini -> mymod/data/locale/en-US.ini"}},
        {"hybrid package with plugin folders and a helper", make_entry("mymod", "My Mod", InstallStrategyKind::Hybrid),
         {"obs-plugins/64bit/mymod.dll", "data/obs-plugins/mymod/x.ini", "tools/Helper.exe"},
         {"layout obs-folders", "obs-plugins/64bit/mymod.dll -> mymod/bin/64bit/mymod.dll",
          "data/obs-plugins/mymod/x.ini -> mymod/data/x.ini"}},
        {"standalone tool", make_entry("mytool", "My Tool"),
         {"MyTool/MyTool.exe", "MyTool/helper.dll", "MyTool/lang/en.json"},
         {"layout standalone-package", "MyTool/MyTool.exe -> MyTool.exe", "MyTool/helper.dll -> helper.dll",
          "MyTool/lang/en.json -> lang/en.json"}},
        {"flat plugin files", mod,
         {"mymod.dll", "locale/en-US.ini", "README.md"},
         {"plan managed-plugin", "plugin-binary mymod.dll -> mymod.dll (Likely OBS plugin binary)",
          "plugin-data locale/en-US.ini -> locale/en-US.ini (Likely OBS plugin resource/support file)",
          "summary Detected 1 likely OBS plugin binaries and 1 resource files for My Mod."}},
        {"tool whose exe is written in upper case", make_entry("mytool", "My Tool"),
         {"Tool.EXE", "settings.json", "icons/a.png", "LICENSE"},
         {"plan managed-tool",
          "tool-file Tool.EXE -> Tool.EXE (Detected as part of a standalone companion app/tool payload)",
          "tool-file icons/a.png -> icons/a.png (Detected as part of a standalone companion app/tool payload)",
          "tool-file settings.json -> settings.json (Detected as part of a standalone companion app/tool payload)",
          "summary Detected a standalone companion app/tool for My Tool and mapped its payload into the managed "
          "tools area."}},
        {"plugin binary beside an upper-case exe", mod,
         {"mymod.dll", "Setup.EXE"},
         {"plan review-only",
          "summary My Mod includes both plugin-like files and standalone executables, so the package still needs "
          "review before the app can place files automatically.",
          "review mymod.dll -> OBS plugin bin/mymod.dll", "review Setup.EXE -> Managed tool/Setup.EXE"}},
        {"script package", make_entry("myscript", "My Script"),
         {"myscript.lua", "README.md"},
         {"plan review-only",
          "summary My Script includes support files but not enough unambiguous plugin binaries to install safely.",
          "review myscript.lua -> OBS plugin data/myscript.lua"}},
        {"only documentation and metadata", mod,
         {"README.md", "LICENSE", "mymod.pdb", ".github/workflows/build.yml", "docs/mymod.dll"},
         {"plan review-only",
          "summary My Mod did not expose a clearly safe install layout, so the app stopped before copying anything."}},
        {"theme package", make_entry("midnight", "Midnight", std::nullopt, "Themes"),
         {"Midnight/Midnight.ovt", "Midnight/Midnight/images/bg.png"},
         {"plan theme-install",
          "theme-file Midnight/Midnight/images/bg.png -> Midnight/images/bg.png (Theme asset/support file)",
          "theme-file Midnight/Midnight.ovt -> Midnight.ovt (OBS theme variant file)",
          "summary This archive looks like an OBS theme package. 2 files will be installed into the OBS theme folder "
          "for Midnight."}},
        {"theme entry whose archive holds a plugin", make_entry("midnight", "Midnight", std::nullopt, "THEMES"),
         {"Midnight.qss", "bin/64bit/x.dll"},
         {"plan review-only",
          "summary This archive looks like an OBS theme package, but some files do not match the safe theme layout "
          "for Midnight.",
          "review bin/64bit/x.dll -> OBS theme folder/bin/64bit/x.dll",
          "review Midnight.qss -> OBS theme folder/Midnight.qss"}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestDir dir;
        std::vector<std::pair<std::string, std::string>> entries;
        for (const auto& f : c.files) entries.emplace_back(f, "bytes of " + f);
        // Going through a real zip means the extractor's name handling, such as backslash names,
        // is part of what each case checks.
        testing::write_zip(dir.path() / "pkg.zip", entries);
        const auto extracted = dir.path() / "extracted";
        // The archive is extracted with an empty final argument, which is the default for this
        // call.
        ASSERT_TRUE(extract_archive(dir.path() / "pkg.zip", extracted, model::PackageFileType::Zip, {}).ok());
        auto d = decide_package_kind(extracted, c.entry);
        ASSERT_TRUE(d.ok());
        EXPECT_EQ(describe(*d, c.entry, extracted), c.expected);
    }
}

// A flat DLL has no layout, so the decision reaches the file-by-file plan, where the cancel
// callback is checked and ends it with an error.
TEST(PackageKind, CancelIsSeenJustBeforeTheFileByFilePlan) {
    TestDir dir;
    make_files(dir.path(), {"mymod.dll"});
    auto d = decide_package_kind(dir.path(), make_entry("mymod", "My Mod"), [] { return true; });
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().display(), "The install was canceled while inspecting the package.");
    // A layout is decided before the check.
    make_files(dir.path(), {"mymod/bin/64bit/mymod.dll"});
    // With a module folder present, the layout is returned before any cancel check, so the same
    // always-true callback does not stop the decision.
    EXPECT_TRUE(decide_package_kind(dir.path(), make_entry("mymod", "My Mod"), [] { return true; }).ok());
}

TEST(LayoutDetection, SearchOrderAndLimits) {
    struct Case {
        const char* label;
        std::vector<std::string> files;
        std::string expected;  // layout name and its folders, or "none"
    };
    // Search depth stops at a folder three levels down: its obs-plugins child is found, but one
    // level deeper is not. docs and dot folders are skipped, and a plain file named bin counts as
    // a layout folder. When two bin folders sit side by side, neither is a module folder, and
    // "a/bin" is used as OBS folders. A module-named top folder that holds obs-plugins, or only
    // data/obs-plugins/<module>, is treated as a wrapper instead.
    const std::vector<Case> cases{
        {"module folder by name beats another layout folder", {"aaa/bin/x.dll", "mymod/data/x.ini"},
         "module-folder mymod"},
        {"module-named folder without bin or data is passed over", {"mymod/readme.txt", "other/bin/x.dll"},
         "module-folder other"},
        {"a module-named top folder holding OBS's own folders is passed over",
         {"mymod/obs-plugins/64bit/mymod.dll", "mymod/data/obs-plugins/mymod/locale/en-US.ini"},
         "obs-folders obs-plugins=mymod/obs-plugins data=mymod/data"},
        {"so is one holding only data/obs-plugins/<module>", {"mymod/data/obs-plugins/mymod/x.ini"},
         "obs-folders data=mymod/data"},
        {"a file named obs-plugins does not pass it over", {"mymod/data/x.ini", "mymod/obs-plugins"},
         "module-folder mymod"},
        {"a file named bin counts", {"mymod/bin"}, "module-folder mymod"},
        {"bin and data at the top: the extraction folder itself", {"bin/x.dll", "data/x.ini"}, "module-folder ."},
        {"two plugin folders side by side", {"a/bin/x.dll", "b/bin/y.dll"}, "obs-folders bin=a/bin"},
        {"named folders below a depth-4 folder are never found", {"a/b/c/d/obs-plugins/x.dll"}, "none"},
        {"named folders listed by a depth-3 folder are found", {"a/b/c/obs-plugins/x.dll"}, "obs-folders obs-plugins=a/b/c/obs-plugins"},
        {"docs and dot folders are not searched", {"docs/data/x.ini", ".git/obs-plugins/x.dll"}, "none"},
        {"an upper-case EXE is no standalone package", {"Tool.EXE"}, "none"},
        {"an exe makes a standalone package", {"pkg/sub/Tool.exe"}, "standalone-package pkg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestDir dir;
        make_files(dir.path(), c.files);
        // Every case uses the module name "mymod", which is what the by-name cases match against.
        auto layout = detect_archive_layout(dir.path(), make_entry("mymod", "My Mod"));
        // "none" is printed when no layout is found. Otherwise the layout name is followed by the
        // folders it chose, relative to the test folder.
        std::string got = "none";
        if (layout) {
            got = layout_name(*layout);
            if (auto* m = std::get_if<ModuleFolderLayout>(&*layout)) got += " " + rel(m->moduleFolder, dir.path());
            if (auto* o = std::get_if<ObsFoldersLayout>(&*layout)) {
                if (o->obsPluginsFolder) got += " obs-plugins=" + rel(*o->obsPluginsFolder, dir.path());
                if (o->dataFolder) got += " data=" + rel(*o->dataFolder, dir.path());
                if (o->binFolder) got += " bin=" + rel(*o->binFolder, dir.path());
            }
            if (auto* s = std::get_if<StandalonePackageLayout>(&*layout)) got += " " + rel(s->contentRoot, dir.path());
        }
        EXPECT_EQ(got, c.expected);
    }
}

// A data folder with one subfolder is flattened: "two/data/locale" is copied onto "mymod/data". A
// data folder with two subfolders is copied whole. When both obs-plugins and bin are given, only
// obs-plugins is used. A module folder with no bin or data gives an error, not an empty copy.
TEST(LayoutCopyEntries, DataFolderChoiceAndFailures) {
    const auto entry = make_entry("mymod", "My Mod");
    TestDir dir;
    const auto& p = dir.path();
    make_files(p, {"one/data/locale/", "one/data/effects/", "two/data/locale/a.ini", "three/obs-plugins/x.dll",
                   "three/bin/y.dll", "empty/", "Tool.app/x"});
    auto entries = [&](const ArchiveLayout& l) {
        std::vector<std::string> out;
        auto r = layout_to_copy_entries(l, entry, "/T");
        if (!r.ok()) return std::vector<std::string>{r.error().display()};
        for (const auto& e : *r) out.push_back(rel(e.source, p) + " -> " + e.destination.string());
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(entries(ObsFoldersLayout{{}, p / "one/data", {}}), (V{"one/data -> /T/mymod/data"}));
    EXPECT_EQ(entries(ObsFoldersLayout{{}, p / "two/data", {}}), (V{"two/data/locale -> /T/mymod/data"}));
    EXPECT_EQ(entries(ObsFoldersLayout{p / "three/obs-plugins", {}, p / "three/bin"}),
              (V{"three/obs-plugins -> /T/mymod/bin"}));
    EXPECT_EQ(entries(ModuleFolderLayout{p / "two"}), (V{"two/data -> /T/mymod/data"}));
    EXPECT_EQ(entries(ModuleFolderLayout{p / "empty"}), (V{"My Mod did not contain any installable files after inspection."}));
    // The folder "Tool.app" keeps its own name below the target, while the folder "empty" maps
    // onto the target itself.
    EXPECT_EQ(entries(StandalonePackageLayout{p / "Tool.app"}), (V{"Tool.app -> /T/Tool.app"}));
    EXPECT_EQ(entries(StandalonePackageLayout{p / "empty"}), (V{"empty -> /T"}));
}

TEST(Inspection, ContentRootIgnoreRuleAndClassification) {
    {
        // The lone folder Foo is taken as the content root once the "__MACOSX" and ".DS_Store"
        // entries beside it are set aside.
        TestDir dir;
        make_files(dir.path(), {"Foo/a.dll", "__MACOSX/x", ".DS_Store"});
        EXPECT_EQ(find_package_content_root(dir.path()), dir.path() / "Foo");
    }
    {
        // A loose file beside the folder keeps the extraction folder as the root.
        TestDir dir;
        make_files(dir.path(), {"Foo/a.dll", "readme.txt"});
        EXPECT_EQ(find_package_content_root(dir.path()), dir.path());
    }
    {
        // Only one level is descended: the root is "Outer", not "Inner", even though Outer holds
        // nothing but Inner.
        TestDir dir;
        make_files(dir.path(), {"Outer/Inner/a.dll"});
        EXPECT_EQ(find_package_content_root(dir.path()), dir.path() / "Outer");
    }
    // docs, dot folders, Examples and macOS metadata are ignored anywhere in a path, and README
    // and CHANGELOG names are ignored without regard to case. "docsite" does not match "docs", and
    // "readme.html" is kept.
    for (const char* ignored : {"Foo/docs/plugin.dll", "Foo/.github/x.dll", "Foo/README.MD", "a/Examples/b.lua",
                                "__MACOSX/x.dll", "CHANGELOG.md"})
        EXPECT_TRUE(is_ignored_package_path(ignored)) << ignored;
    for (const char* kept : {"Foo/readme.html", "docsite/x.dll", "bin/64bit/foo.dll"})
        EXPECT_FALSE(is_ignored_package_path(kept)) << kept;

    auto entry = make_entry("foo", "Foo");
    TestDir dir;
    // other.dll, lib/x.so, settings.ini and unins000.exe are in no list. data/uninstall.exe
    // becomes a support file, while data/tool.exe is a companion. An exe eight folders deep is
    // kept, but one nine deep is not. foo.ini is kept because it matches the name hint "foo". Each
    // list is sorted by path.
    make_files(dir.path(), {"bin/64bit/a.dll", "bin/32bit/a.dll", "Foo/deps/libcurl.dll", "other.dll", "unins000.exe",
                            "data/uninstall.exe", "data/tool.exe", "locale/en-US.ini", "settings.ini", "foo.ini",
                            "lib/x.so", "1/2/3/4/5/6/7/8/deep.exe", "1/2/3/4/5/6/7/ok.exe"});
    auto ins = inspect_package(dir.path(), entry);
    auto names = [&](const std::vector<PackageFileCandidate>& list) {
        std::vector<std::string> out;
        for (const auto& c : list) out.push_back(c.relativePath.generic_string());
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names(ins.pluginBinaries), (V{"Foo/deps/libcurl.dll", "bin/32bit/a.dll", "bin/64bit/a.dll"}));
    EXPECT_EQ(names(ins.companionExecutables), (V{"1/2/3/4/5/6/7/ok.exe", "data/tool.exe"}));
    EXPECT_EQ(names(ins.supportFiles), (V{"data/uninstall.exe", "foo.ini", "locale/en-US.ini"}));
    EXPECT_EQ(ins.pluginBinaries[0].reason, "Likely OBS plugin binary");

    auto named = make_entry("move-transition", "Move Transition");
    // The hint is the module name in lower case with its hyphen removed.
    EXPECT_EQ(collect_name_hints(named), (V{"movetransition"}));
    // Only ASCII letters and digits survive, in lower case, so the space, the underscore and "é"
    // are all dropped.
    EXPECT_EQ(normalize_hint_name("Move-Transition_2 é"), "movetransition2");
}

// Binary destinations keep the path from an architecture folder such as "64bit" or "x64" onward.
// Data destinations drop a leading folder that matches the hint, or "data/obs-plugins/<hint>". For
// example, "Foo/bin/64bit/foo.dll" gives the binary destination "64bit/foo.dll" and the data
// destination "bin/64bit/foo.dll". A path with no known marker keeps its full length.
TEST(PlanDestinations, BinaryAndDataDestinations) {
    const std::vector<std::string> hints{"foo"};
    struct Case {
        const char* path;
        const char* binary;
        const char* data;
    };
    for (const auto& c : {Case{"obs-studio/obs-plugins/64bit/foo.dll", "64bit/foo.dll", "obs-studio/obs-plugins/64bit/foo.dll"},
                          Case{"Foo/bin/64bit/foo.dll", "64bit/foo.dll", "bin/64bit/foo.dll"},
                          Case{"Foo/x64/foo.dll", "x64/foo.dll", "x64/foo.dll"},
                          Case{"foo.dll", "foo.dll", "foo.dll"},
                          Case{"obs-studio/data/obs-plugins/foo/locale/en-US.ini", "foo/locale/en-US.ini", "locale/en-US.ini"},
                          Case{"Foo/locale/en-US.ini", "locale/en-US.ini", "locale/en-US.ini"},
                          Case{"obs-plugins/64bit/foo.pdb", "64bit/foo.pdb", "64bit/foo.pdb"},
                          Case{"foo/data", "data", "data"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(plugin_binary_destination(c.path, hints).generic_string(), c.binary);
        EXPECT_EQ(plugin_data_destination(c.path, hints).generic_string(), c.data);
    }
}

TEST(PluginPlan, StrategiesDuplicatesAndReviewLimits) {
    auto plan_of = [](const std::vector<std::string>& files, const PluginCatalogEntry& entry) {
        TestDir dir;
        make_files(dir.path(), files);
        auto plan = build_plugin_install_plan(dir.path(), entry);
        std::vector<std::string> out{plan_mode_name(plan.mode), plan.review.summary};
        for (const auto& f : plan.files)
            out.push_back(std::string(plan_file_kind_name(f.kind)) + " " + f.destination.generic_string());
        out.push_back(std::to_string(plan.review.items.size()) + " items");
        return out;
    };
    using V = std::vector<std::string>;
    const auto foo = make_entry("foo", "Foo");
    // Two sources with the same destination "x.dll" collapse into one planned file, although the
    // summary still counts 2 binaries.
    EXPECT_EQ(plan_of({"a/bin/x.dll", "b/bin/x.dll"}, foo),
              (V{"managed-plugin",
                 "Detected 2 likely OBS plugin binaries for Foo and built an install plan from the archive contents.",
                 "plugin-binary x.dll", "1 items"}));
    // 64bit and 32bit copies of the same name keep separate destinations because the architecture
    // folder stays in each path.
    EXPECT_EQ(plan_of({"obs-plugins/64bit/foo.dll", "obs-plugins/32bit/foo.dll"}, foo),
              (V{"managed-plugin",
                 "Detected 2 likely OBS plugin binaries for Foo and built an install plan from the archive contents.",
                 "plugin-binary 32bit/foo.dll", "plugin-binary 64bit/foo.dll", "2 items"}));
    // An ObsPlugin strategy keeps the plan managed even with no binary. The unknown "other.bin" is
    // left out of the files.
    EXPECT_EQ(plan_of({"locale/en-US.ini", "other.bin"}, make_entry("foo", "Foo", InstallStrategyKind::ObsPlugin)),
              (V{"managed-plugin", "Detected 0 likely OBS plugin binaries and 1 resource files for Foo.",
                 "plugin-data locale/en-US.ini", "1 items"}));
    // Under an ObsPlugin strategy the upper-case exe is neither planned nor sent to review.
    EXPECT_EQ(plan_of({"foo.dll", "Tool.EXE"}, make_entry("foo", "Foo", InstallStrategyKind::ObsPlugin)),
              (V{"managed-plugin",
                 "Detected 1 likely OBS plugin binaries for Foo and built an install plan from the archive contents.",
                 "plugin-binary foo.dll", "1 items"}));
    EXPECT_EQ(plan_of({"foo.dll", "Tool.EXE"}, make_entry("foo", "Foo", InstallStrategyKind::StandaloneTool)),
              (V{"managed-tool",
                 "Detected a standalone companion app/tool for Foo and mapped its payload into the managed tools area.",
                 "tool-file Tool.EXE", "tool-file foo.dll", "2 items"}));
    // A StandaloneTool strategy without any exe falls back to the plugin plan.
    EXPECT_EQ(plan_of({"foo.dll"}, make_entry("foo", "Foo", InstallStrategyKind::StandaloneTool)),
              (V{"managed-plugin",
                 "Detected 1 likely OBS plugin binaries for Foo and built an install plan from the archive contents.",
                 "plugin-binary foo.dll", "1 items"}));
    // With no strategy, a lone exe makes a tool plan, and its destination drops the leading
    // "bin/".
    EXPECT_EQ(plan_of({"readme.txt", "bin/Tool.EXE"}, make_entry("tool", "Tool"))[2], "tool-file Tool.EXE");
    // A Hybrid strategy is not planned file by file; it ends in review.
    EXPECT_EQ(plan_of({"bin/64bit/foo.dll"}, make_entry("foo", "Foo", InstallStrategyKind::Hybrid))[0], "review-only");

    std::vector<std::string> many{"Tool.EXE"};
    for (int i = 0; i < 30; ++i) many.push_back("bin/p" + std::to_string(100 + i) + ".dll");
    // With 31 files, the review list is capped at 9 items.
    EXPECT_EQ(plan_of(many, foo).back(), "9 items");
}

TEST(ThemePlan, RootThemeFileRejectionsAndReviewList) {
    const auto theme = make_entry("dark", "Dark", std::nullopt, "Themes");
    auto plan_of = [&](const std::vector<std::string>& files) {
        TestDir dir;
        make_files(dir.path(), files);
        return build_theme_install_plan(dir.path(), theme);
    };
    // A theme file only inside a subfolder does not count, because theme files must sit at the
    // package root.
    auto p1 = plan_of({"readme", "themes/Foo.qss"});
    EXPECT_EQ(p1.mode, ArchivePlanMode::ReviewOnly);
    EXPECT_EQ(p1.review.summary,
              "This archive looks like an OBS theme package, but no theme file (.qss, .obt, or .ovt) was found at the "
              "package root.");
    // ".OVT" in upper case is recognised as a theme variant. The exe is rejected and listed first
    // among the items.
    auto p2 = plan_of({"Dark.OVT", "setup.exe"});
    ASSERT_EQ(p2.review.items.size(), 2u);
    EXPECT_EQ(p2.review.items[0].proposedDestination, "OBS theme folder/setup.exe");
    EXPECT_EQ(p2.review.items[0].reason,
              "Executables, installers, scripts, and nested archives are not allowed in OBS theme packages.");
    EXPECT_EQ(p2.review.items[1].reason, "OBS theme variant file");

    std::vector<std::string> files{"a.qss", "b.obt", "c.ovt"};
    for (int i = 0; i < 20; ++i) files.push_back("n" + std::to_string(10 + i) + ".txt");
    // With 23 files, the review list holds exactly 20 items, and its first item is an
    // unsupported-type entry.
    auto p3 = plan_of(files);
    ASSERT_EQ(p3.review.items.size(), 20u);
    EXPECT_EQ(p3.review.items[0].reason, "Unsupported file type for a safe OBS theme install.");

    // A package with no recognised theme file at all gets its own summary and next action.
    auto p4 = plan_of({"notes.txt"});
    EXPECT_EQ(p4.review.summary,
              "Could not verify theme layout for Dark. No recognized OBS theme files were found in the archive.");
    EXPECT_EQ(p4.review.nextAction,
              "Review the detected theme files below, then open the official source page if the package needs manual "
              "theme install steps.");
}

TEST(Operations, PlanToCopyEntriesAndExpansion) {
    const auto entry = make_entry("M", "My Mod");
    ArchiveInstallPlan plan;
    plan.mode = ArchivePlanMode::ManagedPlugin;
    // The plan files give the source, the destination relative to the kind's root, the reason, and
    // the kind.
    plan.files = {{"/x/a.dll", "64bit/x.dll", "r", ArchivePlanFileKind::PluginBinary},
                  {"/x/b.ini", "locale/b.ini", "r", ArchivePlanFileKind::PluginData}};
    // Binaries go under "<root>/<module>/bin" and data under "<root>/<module>/data", with "M" as
    // the module name here.
    auto copies = install_plan_to_copy_entries(plan, entry, "/R");
    ASSERT_TRUE(copies.ok());
    EXPECT_EQ((*copies)[0].destination, "/R/M/bin/64bit/x.dll");
    EXPECT_EQ((*copies)[1].destination, "/R/M/data/locale/b.ini");

    plan.files = {{"/x/Foo.qss", "Foo/Foo.qss", "r", ArchivePlanFileKind::ThemeFile}};
    // Theme files go straight below the root given, with no module folder.
    EXPECT_EQ(install_plan_to_copy_entries(plan, entry, "/T").value()[0].destination, "/T/Foo/Foo.qss");

    plan.files.clear();
    // An empty managed plan is an error rather than an empty copy list.
    EXPECT_EQ(install_plan_to_copy_entries(plan, entry, "/R").error().display(),
              "My Mod did not contain any installable files after heuristic inspection.");
    plan.mode = ArchivePlanMode::ReviewOnly;
    // A review-only plan is refused whatever its files.
    EXPECT_EQ(install_plan_to_copy_entries(plan, entry, "/R").error().display(),
              "A review-only archive plan cannot be converted into install operations.");

    TestDir dir;
    make_files(dir.path(), {"src/sub/b.txt", "src/a.txt", "single.dll"});
    // The link points back to its own parent, so following it would never end. The expected four
    // operations show that it adds nothing, and neither does the missing source.
    stdfs::create_directory_symlink(dir.path() / "src", dir.path() / "src/loop");
    // A file that cannot be looked up (its path is past the system's limit)
    // stays a file of its own, for the check before the copy to name.
    const std::string deep = past_path_max("m");
    auto ops = expand_copy_entries({{dir.path() / "src", "/D/plugins/m"},
                                    {dir.path() / "single.dll", "/elsewhere/single.dll"},
                                    {dir.path() / "missing", "/D/x"},
                                    {dir.path() / deep, "/D/plugins/" + deep}},
                                   "/D");
    ASSERT_EQ(ops.size(), 4u);
    // A folder expands into its files in path order, so "a.txt" comes before "sub/b.txt". Tracked
    // paths are relative to "/D" for destinations below it and stay absolute outside it, as with
    // "/elsewhere/single.dll".
    EXPECT_EQ(ops[0].destination, "/D/plugins/m/a.txt");
    EXPECT_EQ(ops[0].trackedPath, "plugins/m/a.txt");
    EXPECT_EQ(ops[1].trackedPath, "plugins/m/sub/b.txt");
    EXPECT_EQ(ops[2].trackedPath, "/elsewhere/single.dll");
    EXPECT_EQ(ops[3].trackedPath, "plugins/" + deep);

    // A folder's files are tracked as their own destinations would be, for a
    // folder at the target, below it, outside it and written with a trailing "/".
    for (const char* to : {"/D", "/D/", "/D/plugins/m/", "/E/m", "/E/m/"}) {
        SCOPED_TRACE(to);
        for (const auto& op : expand_copy_entries({{dir.path() / "src", to}}, "/D"))
            EXPECT_EQ(op.trackedPath, tracked_path(op.destination, "/D"));
    }
}

}  // namespace
}  // namespace velkin::installs
