/*
 * Tests how OBS folders are validated and found. validate_obs_folder takes any path at or inside
 * an install and returns its canonical root, its version and a default plugin target.
 * apply_install_scope picks the target, label and message for a scope. detect_obs_installation
 * tries the stored path and then the layout variables, and reports the first one that validates.
 * build_detection_state turns a validated location into the state the page receives. Each test
 * runs in an EnvSandbox whose root holds the install folders and whose variables each case sets or
 * clears.
 */
#include "obs/detection.hpp"

#include <gtest/gtest.h>

#include "fixtures/env_sandbox.hpp"
#include "model/text.hpp"

namespace velkin::obs {
namespace {


namespace fs = std::filesystem;
using test_support::make_obs;
using test_support::PeFixture;
using test_support::PeVersion;
using test_support::write_file;

// Appended after the path text exactly as the caller gave it, so the error repeats what was typed
// rather than a resolved path.
constexpr const char* kInvalidSuffix =
    " is not a valid OBS location: expected a folder containing OBS binaries such as bin/64bit/obs64.exe";

class ObsDetection : public ::testing::Test {
protected:
    test_support::EnvSandbox env;

    // The usual install folder under the sandbox root; make_obs fills it only in the tests that
    // call it.
    fs::path obs() const { return env.root / "Program Files/obs-studio"; }
    fs::path config_home() const { return env.home / ".config"; }

    // Default settings with only the stored OBS path and the install scope replaced; these are the
    // two fields these tests vary, and the scope defaults to "user".
    model::AppSettings settings(std::optional<std::string> obs_path = std::nullopt, std::string scope = "user") {
        auto s = model::AppSettings::make_default();
        s.obsPath = std::move(obs_path);
        s.installScope = std::move(scope);
        return s;
    }
};

TEST_F(ObsDetection, RootIsFoundFromTheFolderOrAnythingInsideIt) {
    make_obs(obs());
    // Covers the root, a subfolder, the executable itself, a path below the root that does not
    // exist, and the root with a trailing slash. All five must resolve to the same root and report
    // the version of a default make_obs folder.
    for (const fs::path& given : {obs(), obs() / "bin/64bit", obs() / "bin/64bit/obs64.exe", obs() / "missing/deeper",
                                  fs::path(obs().string() + "/")}) {
        auto r = validate_obs_folder(given.string());
        ASSERT_TRUE(r.ok()) << given;
        // The expected root is canonicalised so that links or relative parts in the sandbox root
        // cannot break the equality.
        EXPECT_EQ(r.value().obs_root, fs::canonical(obs())) << given;
        EXPECT_EQ(r.value().obs_version, "30.2.3") << given;
        EXPECT_TRUE(r.value().is_supported);
    }
}

TEST_F(ObsDetection, ThirtyTwoBitOnlyFolderValidatesWithItsVersion) {
    make_obs(obs(), {27, 5, 1, 9}, /*only_32bit=*/true);
    auto r = validate_obs_folder(obs().string());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().obs_version, "27.5.1.9");
}

TEST_F(ObsDetection, LinkedFolderResolvesToItsTarget) {
    make_obs(obs());
    // Given a subfolder reached through the link, the reported root is the link's canonical
    // target, not the link path.
    fs::create_directory_symlink(obs(), env.root / "link");
    auto r = validate_obs_folder((env.root / "link/bin").string());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().obs_root, fs::canonical(obs()));
}

TEST_F(ObsDetection, VersionComesFromTheExecutableResource) {
    struct Case {
        const char* name;
        PeFixture fixture;
        std::optional<std::string> expected;
    };
    // Builds a PE fixture from a product and a file version; an empty brace leaves that version at
    // its default, which the "all zero" case shows gives no version.
    auto with = [](PeVersion product, PeVersion file) {
        PeFixture f;
        f.product_version = product;
        f.file_version = file;
        return f;
    };
    PeFixture no_resource;
    no_resource.with_version_resource = false;
    // Keeps a usable product version, so a missing result here can only come from the fixed-info
    // signature check.
    PeFixture bad_signature = with({30, 0, 0, 0}, {});
    bad_signature.fixed_info_signature = 0x12345678;
    const Case cases[] = {
        {"product", with({30, 2, 3, 0}, {1, 1, 1, 1}), "30.2.3"},
        {"product with build", with({29, 1, 0, 5}, {}), "29.1.0.5"},
        {"file version fallback", with({0, 0, 0, 0}, {31, 0, 1, 0}), "31.0.1"},
        {"all zero", with({}, {}), std::nullopt},
        {"no version resource", no_resource, std::nullopt},
        {"bad signature", bad_signature, std::nullopt},
    };
    for (const Case& c : cases) {
        // Clears the install before each case so the previous executable cannot decide this case's
        // result.
        fs::remove_all(obs());
        ASSERT_TRUE(test_support::write_pe_file(obs() / "bin/64bit/obs64.exe", c.fixture));
        // Both entry points must read the same version. The folder validates even when no version
        // is read, so the version is reported but is not a condition of validity.
        EXPECT_EQ(check_obs_binaries(obs()), c.expected) << c.name;
        auto r = validate_obs_folder(obs().string());
        ASSERT_TRUE(r.ok()) << c.name;
        EXPECT_EQ(r.value().obs_version, c.expected) << c.name;
    }
    // Not a PE file at all: still an OBS folder, with no version.
    write_file(obs() / "bin/64bit/obs64.exe", "#!/bin/sh\n");
    auto r = validate_obs_folder(obs().string());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value().obs_version, std::nullopt);
}

// Each string, whether it is relative or holds "..", appears in the error unchanged. The kind is
// Message, so display() is the whole text compared.
TEST_F(ObsDetection, InvalidFolderNamesTheTextAsGiven) {
    fs::create_directories(env.root / "empty");
    for (const std::string& given : {(env.root / "empty").string(), std::string("relative/not-there"),
                                     (env.root / "empty/../empty").string()}) {
        auto r = validate_obs_folder(given);
        ASSERT_FALSE(r.ok()) << given;
        EXPECT_EQ(r.error().kind(), AppError::Kind::Message);
        EXPECT_EQ(r.error().display(), given + kInvalidSuffix);
    }
}

TEST_F(ObsDetection, LayoutsTargetsAndInstallScope) {
    // Points ProgramData into the sandbox so the shared target is an absolute path that the test
    // controls.
    env.set("ProgramData", (env.root / "ProgramData").string());
    const fs::path shared = env.root / "ProgramData/obs-studio/plugins";
    const fs::path user = config_home() / "obs-studio/plugins";
    // An absolute target is compared as written; a relative one is joined to the canonical root
    // before comparing.
    struct Case {
        const char* marker;  // file or folder made in the root, or nullptr
        bool marker_is_dir;
        std::string scope;
        std::string kind;
        fs::path target;  // relative paths are under the OBS root
        std::string label;
        std::string message;
    };
    const std::string portable_msg = "OBS Studio was validated in a portable or custom layout.";
    // With no marker, "user" gives the user config folder and "global" the shared folder. "User"
    // with a capital falls to the shared folder, so the scope match is case-sensitive. Any of
    // portable_mode.txt, data/plugins or data/obs-plugins makes the layout portable, and then
    // data/plugins is the target whatever the scope.
    const Case cases[] = {
        {nullptr, false, "user", "windows-standard", user, "OBS user plugin folder",
         "OBS Studio is ready for one-click installs in your user profile."},
        {nullptr, false, "global", "windows-standard", shared, "Shared OBS plugin folder",
         "OBS Studio is ready for one-click installs."},
        {nullptr, false, "User", "windows-standard", shared, "Shared OBS plugin folder",
         "OBS Studio is ready for one-click installs."},
        {"portable_mode.txt", false, "user", "windows-portable", "data/plugins", "Portable OBS plugin folder",
         portable_msg},
        {"data/plugins", true, "user", "windows-portable", "data/plugins", "Portable OBS plugin folder", portable_msg},
        {"data/obs-plugins", true, "global", "windows-portable", "data/plugins", "Portable OBS plugin folder",
         portable_msg},
    };
    for (const Case& c : cases) {
        // The install is rebuilt for each case so that a marker from one case cannot turn the next
        // case portable.
        fs::remove_all(obs());
        make_obs(obs());
        if (c.marker) {
            if (c.marker_is_dir) fs::create_directories(obs() / c.marker);
            else write_file(obs() / c.marker, "");
        }
        auto v = validate_obs_folder(obs().string());
        ASSERT_TRUE(v.ok());
        // The layout kind comes from validation; the scope changes only the target, the label and
        // the message.
        auto loc = apply_install_scope(v.value(), settings(std::nullopt, c.scope));
        const std::string what = std::string(c.marker ? c.marker : "standard") + " / " + c.scope;
        EXPECT_EQ(loc.validation_kind, c.kind) << what;
        EXPECT_EQ(loc.install_target, c.target.is_absolute() ? c.target : fs::canonical(obs()) / c.target) << what;
        EXPECT_EQ(loc.install_target_label, c.label) << what;
        EXPECT_EQ(loc.message, c.message) << what;
    }
}

// ProgramData unset, not UTF-8 or relative: the shared target is the root's
// data/plugins. One that is set is named with why, as the other layout
// variables are, wherever the shared folder is the target. A relative one
// would make the install record's folder depend on where Velkin started.
TEST_F(ObsDetection, SharedTargetFallsBackToTheRootWithoutProgramData) {
    // A sandbox ProgramFiles holds the install; only ProgramData varies across the cases.
    make_obs(obs());
    env.set("ProgramFiles", (env.root / "Program Files").string());
    // A folder name with a byte that is not valid UTF-8, used below as a ProgramData value.
    const fs::path odd = env.root / "caf\xE9";
    const std::string ready = "OBS Studio is ready for one-click installs.";
    const std::string not_utf8 = "its path is not valid UTF-8, so Velkin's install records could not name it exactly";
    const std::string relative =
        "its path is not absolute, so the folder it names would depend on the folder Velkin was started from";
    // The note added after the ready message: the value escaped, then the shared plugin subpath,
    // then the reason.
    auto passed_over = [](const std::string& value, const std::string& why) {
        return " The plugin folder \"" + text::escape_controls(value) +
               "/obs-studio/plugins\" (from the variable ProgramData) was passed over: " + why + ".";
    };
    struct Case {
        std::optional<std::string> value;
        std::string note;
    };
    // Unset and empty both add no note; only a set, non-empty value is named. Two values are not
    // UTF-8 and two are relative.
    const Case cases[] = {{std::nullopt, ""},
                          {"", ""},
                          {odd.native(), passed_over(odd.native(), not_utf8)},
                          {"\xff", passed_over("\xff", not_utf8)},
                          {"ProgramData", passed_over("ProgramData", relative)},
                          {"./shared", passed_over("./shared", relative)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("unset"));
        env.set("ProgramData", c.value);
        auto v = validate_obs_folder(obs().string());
        ASSERT_TRUE(v.ok());
        // Validation alone already falls back to the root's data/plugins with the shared label,
        // whatever the variable holds.
        EXPECT_EQ(v.value().install_target, fs::canonical(obs()) / "data/plugins");
        EXPECT_EQ(v.value().install_target_label, "Shared OBS plugin folder");

        // Under "global" the fallback target is reported, and the message gains the note only for
        // the four named values.
        auto global = detect_obs_installation(settings(std::nullopt, "global"));
        EXPECT_EQ(global.installTargetPath, (fs::canonical(obs()) / "data/plugins").string());
        EXPECT_EQ(global.message, ready + c.note);
        // Under the user scope the shared folder plays no part.
        EXPECT_EQ(detect_obs_installation(settings()).message,
                  "OBS Studio is ready for one-click installs in your user profile.");
    }
    // The user scope without a resolvable roaming folder changes nothing.
    env.set("HOME", std::nullopt);
    // With HOME unset the user target cannot be resolved, so under the user scope the shared label
    // from validation stays.
    auto v = validate_obs_folder(obs().string());
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(apply_install_scope(v.value(), settings()).install_target_label, "Shared OBS plugin folder");
}

TEST_F(ObsDetection, StoredPathThatValidatesIsTheOnlyOneChecked) {
    make_obs(obs());
    // ProgramFiles points where no install exists, so only the stored path could validate here.
    env.set("ProgramFiles", (env.root / "elsewhere").string());
    // The stored text names a subfolder. It stays as given in storedPath and checkedPaths, while
    // detectedPath is the canonical root.
    const std::string stored = (obs() / "bin/64bit").string();
    auto st = detect_obs_installation(settings(stored));
    EXPECT_EQ(st.platform, "windows");
    EXPECT_EQ(st.storedPath, stored);
    EXPECT_EQ(st.detectedPath, fs::canonical(obs()).string());
    EXPECT_EQ(st.checkedPaths, std::vector<std::string>{stored});
    EXPECT_EQ(st.obsVersion, "30.2.3");
    EXPECT_EQ(st.installTargetPath, (config_home() / "obs-studio/plugins").string());
    EXPECT_EQ(st.installTargetLabel, "OBS user plugin folder");
    EXPECT_EQ(st.validationKind, "windows-standard");
    EXPECT_TRUE(st.isValid);
    EXPECT_TRUE(st.isSupported);
    EXPECT_FALSE(st.requiresManualSelection);
    EXPECT_EQ(st.message, "OBS Studio is ready for one-click installs in your user profile.");
}

TEST_F(ObsDetection, CandidatesInOrderWithoutRepeats) {
    // ProgramW6432 and ProgramFiles name the same folder; the stored path is
    // that folder's candidate text too, so it is validated only once.
    const fs::path pf = env.root / "Program Files";
    const fs::path local = env.root / "Local";
    env.set("ProgramW6432", pf.string());
    env.set("ProgramFiles", pf.string());
    env.set("ProgramFiles(x86)", (env.root / "Program Files (x86)").string());
    env.set("LOCALAPPDATA", local.string());
    // Only LOCALAPPDATA's Programs/obs-studio holds an install, so every candidate before it is
    // checked and fails.
    make_obs(local / "Programs/obs-studio", {31, 0, 0, 0});

    auto st = detect_obs_installation(settings((pf / "obs-studio").string()));
    // Order: the stored text first (also the ProgramW6432 and ProgramFiles candidate, so listed
    // once), then ProgramFiles(x86), then LOCALAPPDATA. storedPath is empty because the stored
    // folder did not validate.
    EXPECT_EQ(st.checkedPaths, (std::vector<std::string>{(pf / "obs-studio").string(),
                                                          (env.root / "Program Files (x86)/obs-studio").string(),
                                                          (local / "Programs/obs-studio").string()}));
    EXPECT_TRUE(st.isValid);
    EXPECT_EQ(st.storedPath, std::nullopt);
    EXPECT_EQ(st.detectedPath, fs::canonical(local / "Programs/obs-studio").string());
    EXPECT_EQ(st.obsVersion, "31.0.0");
}

TEST_F(ObsDetection, FirstValidCandidateWins) {
    env.set("ProgramW6432", (env.root / "a").string());
    env.set("ProgramFiles", (env.root / "b").string());
    env.set("ProgramFiles(x86)", (env.root / "c").string());
    // a has no install while b and c do; checking stops at b, so two paths are listed and c's
    // 29.0.0 is never reported.
    make_obs(env.root / "b/obs-studio", {30, 1, 0, 0});
    make_obs(env.root / "c/obs-studio", {29, 0, 0, 0});
    auto st = detect_obs_installation(settings());
    EXPECT_EQ(st.obsVersion, "30.1.0");
    EXPECT_EQ(st.checkedPaths.size(), 2u);
}

TEST_F(ObsDetection, NothingFound) {
    env.set("ProgramFiles", (env.root / "pf").string());
    env.set("ProgramFiles(x86)", std::string("\xfe\xff"));  // not Unicode: skipped
    env.set("LOCALAPPDATA", (env.root / "local").string());
    const std::string stored = (env.root / "gone").string();
    auto st = detect_obs_installation(settings(stored));
    // The whole state is compared, so target, version and detected path must all be left empty.
    // isSupported stays true even though nothing was found.
    model::ObsDetectionState expected;
    expected.platform = "windows";
    expected.isValid = false;
    expected.isSupported = true;
    expected.requiresManualSelection = true;
    expected.message =
        "OBS Studio was not found in common Windows locations. Choose the folder that contains your obs-studio "
        "install.";
    expected.checkedPaths = {stored, (env.root / "pf/obs-studio").string(),
                             (env.root / "local/Programs/obs-studio").string()};
    EXPECT_EQ(st, expected);
    EXPECT_EQ(expected.message.size(), 110u);

    env.set("ProgramFiles", std::nullopt);
    env.set("LOCALAPPDATA", std::nullopt);
    // ProgramFiles(x86) still holds its non-Unicode value and is skipped again, leaving nothing to
    // check.
    EXPECT_TRUE(detect_obs_installation(settings()).checkedPaths.empty());
}

TEST_F(ObsDetection, DetectionStateOfALocation) {
    // A portable location with no version and no target note.
    ValidatedObsLocation loc{"/obs", "/obs/data/plugins", "Portable OBS plugin folder", "windows-portable", "msg",
                             std::nullopt, true, ""};
    // The stored path and the checked list pass straight through. requiresManualSelection is false
    // because a location was given.
    auto st = build_detection_state("stored", loc, {"a", "b"});
    // Compact JSON in a fixed key order, with a missing version as null.
    EXPECT_EQ(model::to_compact(st),
              R"({"platform":"windows","storedPath":"stored","detectedPath":"/obs","obsVersion":null,)"
              R"("installTargetPath":"/obs/data/plugins","installTargetLabel":"Portable OBS plugin folder",)"
              R"("validationKind":"windows-portable","isValid":true,"isSupported":true,)"
              R"("requiresManualSelection":false,"message":"msg","checkedPaths":["a","b"]})");
    // The page stores the detected folder and copies the plugin folder: a
    // path that is not UTF-8 goes out as none, never altered, and the
    // message names the plugin folder escaped.
    loc.obs_root = fs::path("/o\xffs");
    loc.install_target = fs::path("/home/caf\xE9/.config/obs-studio/plugins");
    // Neither path is UTF-8, so both go out as null rather than as altered text.
    st = build_detection_state(std::nullopt, loc, {});
    EXPECT_EQ(st.detectedPath, std::nullopt);
    EXPECT_EQ(st.installTargetPath, std::nullopt);
    // The layout's message would promise installs: only what holds is said.
    EXPECT_EQ(st.message, "OBS Studio was found. The plugin folder \"/home/caf\\xE9/.config/obs-studio/plugins\" "
                          "cannot take add-ons: its path is not valid UTF-8, so Velkin's install records could not "
                          "name it exactly.");
    // OBS itself was found; only its target is unusable, so the state stays valid with no manual
    // selection asked.
    EXPECT_TRUE(st.isValid);
    EXPECT_FALSE(st.requiresManualSelection);
    // What the layout passed over on its way to the target follows the message.
    loc.install_target = "/obs/data/plugins";
    // The note follows the layout's message after one space.
    loc.target_note = "The plugin folder \"x\" (from the variable ProgramData) was passed over: why.";
    EXPECT_EQ(build_detection_state(std::nullopt, loc, {}).message, "msg " + loc.target_note);
}

// A folder holding OBS whose path the settings could not store exactly (not
// UTF-8), reached through a layout variable, a link or the stored path: never
// returned, named in the message with why, and the search goes on.
TEST_F(ObsDetection, FoldersThatCannotBeStoredExactlyArePassedOverAndNamed) {
    const fs::path bad = env.root / "caf\xE9";
    // Two folders under the non-UTF-8 name, for the ProgramFiles-style and LOCALAPPDATA-style
    // candidate paths.
    make_obs(bad / "obs-studio");
    make_obs(bad / "Programs/obs-studio");
    const fs::path bad_obs = fs::canonical(bad / "obs-studio");
    fs::create_directories(env.root / "links");
    // A link with a UTF-8 path whose target is the non-UTF-8 install, so a candidate can pass the
    // text check and still resolve to an unstorable root.
    fs::create_directory_symlink(bad_obs, env.root / "links/obs-studio");
    const fs::path link = env.root / "links/obs-studio";
    const fs::path good = env.root / "good";
    make_obs(good / "obs-studio", {31, 0, 0, 0});

    const std::string not_found =
        "OBS Studio was not found in common Windows locations. Choose the folder that contains your obs-studio "
        "install.";
    const std::string user_ready = "OBS Studio is ready for one-click installs in your user profile.";
    // Names the folder escaped and says where it came from.
    auto passed = [](const fs::path& folder, const std::string& from) {
        return " The OBS folder \"" + text::escape_controls(folder.native()) + "\" (from " + from +
               ") was passed over: its path is not valid UTF-8, so Velkin's settings could not name it exactly.";
    };
    using Vars = std::vector<std::pair<const char*, fs::path>>;
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        Vars vars;
        std::vector<std::string> checked;
        std::optional<fs::path> found;
        std::string message;
    };
    // Non-UTF-8 candidates never enter checkedPaths. One reached through a UTF-8 link is listed by
    // its link text but named by its canonical target. Two variables naming the same folder are
    // named once, by the first in order. In the last case the stored link is passed over and the
    // search goes on to good.
    const Case cases[] = {
        {"ProgramFiles not UTF-8", std::nullopt, Vars{{"ProgramFiles", bad}}, {}, std::nullopt,
         not_found + passed(bad / "obs-studio", "the variable ProgramFiles")},
        {"LOCALAPPDATA not UTF-8", std::nullopt, Vars{{"LOCALAPPDATA", bad}}, {}, std::nullopt,
         not_found + passed(bad / "Programs/obs-studio", "the variable LOCALAPPDATA")},
        {"two variables naming it, named once", std::nullopt, Vars{{"ProgramW6432", bad}, {"ProgramFiles", bad}}, {},
         std::nullopt, not_found + passed(bad / "obs-studio", "the variable ProgramW6432")},
        {"a UTF-8 candidate linked to it", std::nullopt, Vars{{"ProgramFiles", env.root / "links"}},
         {link.string()}, std::nullopt, not_found + passed(bad_obs, "the variable ProgramFiles")},
        {"the stored path linked to it", link.string(), Vars{}, {link.string()}, std::nullopt,
         not_found + passed(bad_obs, "the stored OBS path")},
        {"a later candidate found", link.string(), Vars{{"ProgramW6432", bad}, {"ProgramFiles(x86)", good}},
         {link.string(), (good / "obs-studio").string()}, fs::canonical(good / "obs-studio"),
         user_ready + passed(bad_obs, "the stored OBS path")},  // the same folder named once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every candidate variable is cleared before each case so only that case's variables are
        // seen.
        for (const auto& candidate : obs_rules::kCandidates) env.set(candidate.variable, std::nullopt);
        for (const auto& [name, value] : c.vars) env.set(name, value.string());
        auto st = detect_obs_installation(settings(c.stored));
        EXPECT_EQ(st.isValid, c.found.has_value());
        EXPECT_EQ(st.detectedPath, c.found ? std::optional(c.found->string()) : std::nullopt);
        // Empty in every case, including the last, where the stored link was passed over.
        EXPECT_EQ(st.storedPath, std::nullopt);
        EXPECT_EQ(st.checkedPaths, c.checked);
        EXPECT_EQ(st.message, c.message);
        // No path was rewritten with replacement characters on its way into the JSON.
        EXPECT_EQ(model::to_compact(st).find("\xEF\xBF\xBD"), std::string::npos);
    }
}

}  // namespace
}  // namespace velkin::obs
