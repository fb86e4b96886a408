/*
 * Tests bootstrap: the reply that lists settings, the catalogue, OBS detection and installed
 * add-ons, and the status refresh behind it. The fixture stores an OBS path and tracked records in
 * the persisted state, then calls bootstrap(app) or the "bootstrap" command and checks both the
 * reply and the bytes of the state file. Table tests drive refresh_install_status and the smaller
 * rule helpers (recorded path lookup, theme detection, merging of scanned records) one case at a
 * time. The last tests break reading or saving the state and check that bootstrap still answers
 * and reports the failure on stderr.
 */
#include "installs/records/bootstrap.hpp"
#include "installs/records/status.hpp"

#include <gtest/gtest.h>

#include "catalog/catalog.hpp"
#include "fixtures/command_fixture.hpp"
#include "platform/fs.hpp"

namespace velkin::installs {
namespace {

using namespace velkin::state;

namespace fs = std::filesystem;
using model::InstalledPluginRecord;
using model::InstalledPluginStatus;
using model::VerificationStatus;
using test_support::touch;
using test_support::tracked_record;

// Fixed stamp passed to every refresh, so a newly stamped lastVerifiedAt can be compared exactly;
// it differs from the "2024-01-02T00:00:00+00:00" stamp the tests expect on a tracked record,
// which tells a kept stamp from a new one.
constexpr const char* kNow = "2030-01-01T00:00:00+00:00";
// A catalogue entry whose resourceType is "theme".
constexpr const char* kThemeId = "arctic-classic-theme";

// Both folders lie under env.root and are not created here: tests that need files_dir make it, and
// some tests rely on it or a file in it not existing.
class Bootstrap : public test_support::CommandTest {
protected:
    fs::path obs_root() const { return env.root / "obs"; }
    fs::path files_dir() const { return env.root / "files"; }

    // An OBS folder of the given version stored as the OBS path.
    void use_obs(test_support::PeVersion version) {
        // Loads, edits and saves the whole state, so records and other settings already stored are
        // kept.
        test_support::make_obs(obs_root(), version);
        model::PersistedState s = load_state();
        s.settings.obsPath = obs_root().string();
        save_state(s);
    }
    // Keyed by pluginId, so tracking the same id again replaces the earlier record.
    void track(const InstalledPluginRecord& r) {
        model::PersistedState s = load_state();
        s.installedPlugins[r.pluginId] = r;
        save_state(s);
    }
    // Returns a pointer into the list, valid only while that list is unchanged; nullptr when the
    // id is absent, which the tests check with ASSERT_TRUE before dereferencing.
    const InstalledPluginRecord* find(const std::vector<InstalledPluginRecord>& list, const std::string& id) {
        for (const auto& r : list)
            if (r.pluginId == id) return &r;
        return nullptr;
    }
};

// With no state file yet, bootstrap must answer from defaults, print nothing on stderr and create
// no state file.
TEST_F(Bootstrap, FirstStartGivesDefaultsAndTheWholeCatalogueWithoutWriting) {
    testing::internal::CaptureStderr();
    Reply r = call("bootstrap", json::Value::array({1, 2}));  // arguments are not read
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(r.ok) << r.body;
    // rfind at position 0 is a prefix test: the body must open with settings and a null obsPath,
    // and the tail check below pins the order of the last fields.
    EXPECT_EQ(r.body.rfind("{\"settings\":{\"obsPath\":null,", 0), 0u);
    EXPECT_NE(r.body.find(",\"installedPlugins\":[],\"installHistory\":[],\"currentPlatform\":\"windows\","
                          "\"currentVersion\":\"" VELKIN_VERSION "\"}"),
              std::string::npos);
    auto body = json::Value::parse(r.body);
    // The full catalogue is returned, and its first entry matches the catalogue's front, so its
    // order is kept.
    EXPECT_EQ(body["plugins"].size(), 1000u);
    EXPECT_EQ(body["plugins"][0]["id"], catalog::load_plugin_catalog().value().front().id);
    EXPECT_EQ(model::read_tree<model::AppSettings>(body["settings"]).value(), model::AppSettings::make_default());
    EXPECT_EQ(body["obsDetection"]["requiresManualSelection"], true);
    EXPECT_FALSE(fs::exists(env.state_file()));
}

// Each case builds a fresh record over files_dir and checks everything refresh_install_status
// changes: its return value, status, verification, stamp and install kind.
TEST_F(Bootstrap, StatusRefreshRules) {
    // present.dll exists; gone.dll is never made, so it is always missing.
    fs::create_directories(files_dir());
    touch(files_dir() / "present.dll");
    const std::vector<std::string> present{"present.dll"};
    const std::vector<std::string> missing{"present.dll", "gone.dll"};
    // Cut at the NUL it would name a present file; it counts as missing.
    const std::vector<std::string> nul_cut{"present.dll", std::string("present.dll\0zz/missing.dll", 26)};
    // A link round to itself cannot be looked up: it may be there or not
    // (as behind a folder the user may not enter, which root always may).
    fs::create_symlink("loop.dll", files_dir() / "loop.dll");
    // Presence is three-way (present, missing, unknown), and an unknown file blocks any change
    // unless another file is plainly missing.
    const std::vector<std::string> unknown{"present.dll", "loop.dll"};
    const std::vector<std::string> unknown_and_missing{"loop.dll", "gone.dll"};
    using S = InstalledPluginStatus;
    using V = VerificationStatus;
    // kind_after defaults to Full, so only the cases that turn a legacy theme into a guided step
    // need to set it.
    struct Case {
        const char* name;
        S status;
        std::optional<V> verification;
        bool has_last_verified;
        std::vector<std::string> files;
        bool theme;
        bool changed;
        S status_after;
        std::optional<V> verification_after;
        bool stamped;  // lastVerifiedAt became now
        model::InstallKind kind_after = model::InstallKind::Full;
    };
    // A legacy theme with a file gone takes two runs: first it becomes MissingFiles and stays
    // Full, then on the next run it becomes a Guided ManualStep while keeping the MissingFiles
    // verification. Manual steps keep their status but still get their verification rewritten, and
    // are stamped only when no lastVerifiedAt was set before.
    const Case cases[] = {
        {"installed and verified: untouched", S::Installed, V::Verified, true, present, false, false, S::Installed,
         V::Verified, false},
        {"no lastVerifiedAt: stamped", S::Installed, V::Verified, false, present, false, true, S::Installed,
         V::Verified, true},
        {"a file is gone", S::Installed, V::Verified, true, missing, false, true, S::MissingFiles, V::MissingFiles,
         true},
        {"a recorded path with a NUL is missing", S::Installed, V::Verified, true, nul_cut, false, true,
         S::MissingFiles, V::MissingFiles, true},
        {"files are back", S::MissingFiles, V::MissingFiles, true, present, false, true, S::Installed, V::Verified,
         true},
        {"no files count as present", S::MissingFiles, V::MissingFiles, true, {}, false, true, S::Installed,
         V::Verified, true},
        {"manual step keeps its status", S::ManualStep, std::nullopt, true, present, false, true, S::ManualStep,
         V::Verified, false},
        {"manual step without files is unverified", S::ManualStep, V::Verified, true, {}, false, true, S::ManualStep,
         V::Unverified, false},
        {"manual step with a file gone", S::ManualStep, V::Verified, true, missing, false, true, S::MissingFiles,
         V::MissingFiles, false},
        {"manual step first check stamps", S::ManualStep, V::Verified, false, present, false, true, S::ManualStep,
         V::Verified, true},
        {"legacy theme becomes a guided step", S::Installed, V::Verified, true, present, true, true, S::ManualStep,
         V::Unverified, false, model::InstallKind::Guided},
        {"legacy theme with a file gone waits a run", S::Installed, V::Verified, true, missing, true, true,
         S::MissingFiles, V::MissingFiles, false},
        {"legacy theme already missing files", S::MissingFiles, V::MissingFiles, true, missing, true, true,
         S::ManualStep, V::MissingFiles, false, model::InstallKind::Guided},
        {"guided legacy theme with a file gone stays put", S::ManualStep, V::MissingFiles, true, missing, true,
         false, S::ManualStep, V::MissingFiles, false},
        // Neither missing nor verified: the record stays as it was.
        {"a file that cannot be looked up", S::Installed, V::Verified, true, unknown, false, false, S::Installed,
         V::Verified, false},
        {"one that cannot be looked up, never stamped", S::Installed, V::Verified, false, unknown, false, false,
         S::Installed, V::Verified, false},
        {"missing files, one that cannot be looked up", S::MissingFiles, V::MissingFiles, true, unknown, false,
         false, S::MissingFiles, V::MissingFiles, false},
        {"manual step, one that cannot be looked up", S::ManualStep, std::nullopt, true, unknown, false, false,
         S::ManualStep, std::nullopt, false},
        {"legacy theme, one that cannot be looked up", S::Installed, V::Verified, true, unknown, true, false,
         S::Installed, V::Verified, false},
        {"one gone and one that cannot be looked up", S::Installed, V::Verified, true, unknown_and_missing, false,
         true, S::MissingFiles, V::MissingFiles, true},
    };
    for (const Case& c : cases) {
        InstalledPluginRecord r = tracked_record("p", files_dir(), c.files);
        r.status = c.status;
        r.verificationStatus = c.verification;
        // Clearing the stamp simulates a record that was never checked, the case that gets stamped
        // with kNow.
        if (!c.has_last_verified) r.lastVerifiedAt.reset();
        // Kept so cases that do not stamp can expect the stamp to be unchanged rather than a fixed
        // value.
        const auto before_stamp = r.lastVerifiedAt;
        EXPECT_EQ(refresh_install_status(r, c.theme, kNow), c.changed) << c.name;
        EXPECT_EQ(r.status, c.status_after) << c.name;
        EXPECT_EQ(r.verificationStatus, c.verification_after) << c.name;
        EXPECT_EQ(r.lastVerifiedAt, c.stamped ? std::optional<std::string>(kNow) : before_stamp) << c.name;
        EXPECT_EQ(r.installKind, c.kind_after) << c.name;
    }
}

// Recorded paths are looked up only beneath installLocation; anything that would leave it yields
// no candidates at all.
TEST_F(Bootstrap, RecordedPathsResolveOnlyInsideTheirFolder) {
    InstalledPluginRecord r = tracked_record("p", files_dir() / "plugins", {});
    // Unix absolute, Windows drive-absolute, drive-relative, UNC and parent-escaping paths, with
    // either separator, are all refused.
    for (const char* outside : {"/etc/passwd", "C:\\x\\y.dll", "c:y.dll", "\\\\server\\share\\a.dll", "../a.dll",
                                "a/../../b.dll", "a\\..\\b.dll"})
        EXPECT_TRUE(candidate_file_paths(r, outside).empty()) << outside;
    // Backslashes in a recorded path become folder separators under the record's location.
    EXPECT_EQ(candidate_file_paths(r, "obs-plugins\\64bit\\x.dll"),
              (std::vector<fs::path>{files_dir() / "plugins/obs-plugins/64bit/x.dll"}));

    // A script may sit beside its folder rather than in it.
    r.sourceType = model::InstalledPluginSourceType::Script;
    // The trailing slash still lets the parent folder be found: a script's candidates are the
    // location first, then the folder above it, in that order.
    r.installLocation = (files_dir() / "scripts/velkin/").string();
    touch(files_dir() / "scripts/clock.lua");
    EXPECT_EQ(candidate_file_paths(r, "clock.lua"),
              (std::vector<fs::path>{files_dir() / "scripts/velkin/clock.lua", files_dir() / "scripts/clock.lua"}));
    // Found only at the second candidate, which a script record is allowed to check.
    EXPECT_EQ(recorded_file_presence(r, "clock.lua"), FilePresence::Present);
    r.sourceType = model::InstalledPluginSourceType::Archive;
    // An archive record checks only its own location, where clock.lua does not exist.
    EXPECT_EQ(recorded_file_presence(r, "clock.lua"), FilePresence::Missing);
    // Found at one place, it is there whatever the other answers.
    fs::create_directories(files_dir() / "scripts/velkin");
    // This self-link makes the first candidate unknown; for the archive record that is the only
    // answer.
    fs::create_symlink("clock.lua", files_dir() / "scripts/velkin/clock.lua");
    EXPECT_EQ(recorded_file_presence(r, "clock.lua"), FilePresence::Unknown);
    r.sourceType = model::InstalledPluginSourceType::Script;
    // The script record finds the real file at the second place, so one present answer outweighs
    // the unknown one.
    EXPECT_EQ(recorded_file_presence(r, "clock.lua"), FilePresence::Present);
    fs::remove(files_dir() / "scripts/clock.lua");
    // Once the second file is gone, unknown plus missing gives Unknown rather than Missing.
    EXPECT_EQ(recorded_file_presence(r, "clock.lua"), FilePresence::Unknown);
}

TEST_F(Bootstrap, ThemeRulePieces) {
    struct V {
        std::optional<std::string> text;
        bool new_themes;
    };
    // From this table, 30.2.0 and above count as new-style themes; leading "v"s and surrounding
    // spaces are accepted, but prereleases, four-part, two-part, empty and absent versions are
    // not.
    for (const V& v : {V{"30.2.1", true}, V{"30.2.0", true}, V{"31.0.0", true}, V{"v30.2.0", true},
                       V{"vv 30.2.3 ", true}, V{"30.1.2", false}, V{"30.2.0-beta1", false}, V{"31.0.0.5", false},
                       V{"30.2", false}, V{"", false}, V{std::nullopt, false}})
        EXPECT_EQ(obs_uses_new_themes(v.text), v.new_themes) << v.text.value_or("(none)");

    using Files = std::vector<std::string>;
    // Extensions match regardless of case, and with the last argument true only top-level files
    // count, so themes/theme.qss is rejected there but accepted when it is false.
    EXPECT_TRUE(has_file_with_extension(Files{"a.dll", "Theme.QSS"}, {"qss"}, true));
    EXPECT_FALSE(has_file_with_extension(Files{"themes/theme.qss"}, {"qss"}, true));
    EXPECT_TRUE(has_file_with_extension(Files{"themes/theme.qss"}, {"qss"}, false));
    // Names with no stem, or ending in "..", do not count as having the extension.
    EXPECT_FALSE(has_file_with_extension(Files{".qss", "qss", "theme.qss/.."}, {"qss"}, false));
    EXPECT_TRUE(has_file_with_extension(Files{"deep/er/x.ovt"}, {"obt", "ovt"}, false));

    InstalledPluginRecord r = tracked_record("p", files_dir(), {"theme.qss"});
    // A record whose only theme file is a .qss counts as legacy only; adding an .obt under themes
    // makes it not legacy only.
    EXPECT_TRUE(has_only_legacy_theme(r));
    r.installedFiles.push_back("themes/theme.obt");
    EXPECT_FALSE(has_only_legacy_theme(r));

    model::PluginCatalogEntry e;
    // A default entry is not a theme; the category matches whatever its case, and a ThemeBundle
    // install type is enough by itself.
    EXPECT_FALSE(is_theme_entry(e));
    e.category = "THEMES";
    EXPECT_TRUE(is_theme_entry(e));
    e.category = "Other";
    e.resourceInstallType = model::ResourceInstallType::ThemeBundle;
    EXPECT_TRUE(is_theme_entry(e));
    e.resourceInstallType.reset();
    e.resourceType = "Theme";  // exact text only
    EXPECT_FALSE(is_theme_entry(e));
}

// With OBS 30.2.1 the legacy theme becomes a guided manual step, and bootstrap both returns it and
// saves it.
TEST_F(Bootstrap, LegacyThemeUnderObs302BecomesAGuidedStepAndIsSaved) {
    use_obs({30, 2, 1, 0});
    touch(files_dir() / "theme.qss");
    track(tracked_record(kThemeId, files_dir(), {"theme.qss"}));

    auto payload = bootstrap(app);
    ASSERT_TRUE(payload.ok());
    EXPECT_EQ(payload.value().obsDetection.obsVersion, "30.2.1");
    const InstalledPluginRecord* r = find(payload.value().installedPlugins, kThemeId);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, InstalledPluginStatus::ManualStep);
    EXPECT_EQ(r->installKind, model::InstallKind::Guided);
    EXPECT_EQ(r->verificationStatus, VerificationStatus::Unverified);
    EXPECT_EQ(r->lastVerifiedAt, "2024-01-02T00:00:00+00:00");  // kept in a review check
    // The saved record equals the returned one, so the refresh was written to the state file.
    EXPECT_EQ(load_state().installedPlugins.at(kThemeId), *r);
}

// Under 30.1.2 the same record passes the normal file check unchanged, so the state file keeps its
// exact bytes.
TEST_F(Bootstrap, LegacyThemeUnderObs301KeepsTheNormalCheckAndWritesNothing) {
    use_obs({30, 1, 2, 0});
    touch(files_dir() / "theme.qss");
    track(tracked_record(kThemeId, files_dir(), {"theme.qss"}));
    const std::string before = test_support::read_file(env.state_file());

    auto payload = bootstrap(app);
    ASSERT_TRUE(payload.ok());
    const InstalledPluginRecord* r = find(payload.value().installedPlugins, kThemeId);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, InstalledPluginStatus::Installed);
    EXPECT_EQ(r->verificationStatus, VerificationStatus::Verified);
    EXPECT_EQ(test_support::read_file(env.state_file()), before);
}

// theme.qss is never created: four refreshes show the two-step path to a guided manual step, after
// which the record settles and a fifth refresh reports no change.
TEST_F(Bootstrap, LegacyThemeWithAFileGoneSettles) {
    fs::create_directories(files_dir());
    InstalledPluginRecord r = tracked_record(kThemeId, files_dir(), {"theme.qss"});
    std::vector<InstalledPluginStatus> seen;
    for (int run = 0; run < 4; ++run) {
        refresh_install_status(r, true, kNow);
        seen.push_back(r.status);
    }
    EXPECT_EQ(seen, (std::vector<InstalledPluginStatus>{InstalledPluginStatus::MissingFiles,
                                                        InstalledPluginStatus::ManualStep,
                                                        InstalledPluginStatus::ManualStep,
                                                        InstalledPluginStatus::ManualStep}));
    EXPECT_FALSE(refresh_install_status(r, true, kNow));
}

// gone.dll never exists; the first bootstrap saves MissingFiles with a new stamp, replacing the
// tracked one.
TEST_F(Bootstrap, MissingFilesAreSavedOnce) {
    track(tracked_record("tracked-a", files_dir(), {"gone.dll"}));
    ASSERT_TRUE(bootstrap(app).ok());
    auto saved = load_state().installedPlugins.at("tracked-a");
    EXPECT_EQ(saved.status, InstalledPluginStatus::MissingFiles);
    EXPECT_EQ(saved.verificationStatus, VerificationStatus::MissingFiles);
    ASSERT_TRUE(saved.lastVerifiedAt);
    EXPECT_NE(*saved.lastVerifiedAt, "2024-01-02T00:00:00+00:00");

    // Nothing changes on the next run, so nothing is written.
    const std::string before = test_support::read_file(env.state_file());
    ASSERT_TRUE(bootstrap(app).ok());
    EXPECT_EQ(test_support::read_file(env.state_file()), before);
}

// Add-ons found on disk in the user plugin folder are merged with tracked records, and the reply
// is sorted by pluginId.
TEST_F(Bootstrap, ScannedAddOnsMergeWithTrackedOnesSortedById) {
    use_obs({30, 0, 0, 0});
    // Hand-installed: two plugins in the user plugin folder.
    touch(user_plugins() / "move-transition/bin/64bit/move-transition.dll");
    touch(user_plugins() / "tuna/bin/64bit/tuna.dll");
    // Tracked: three interleaved ids, and tuna waiting on its vendor installer.
    touch(files_dir() / "a.dll");
    // Ids are chosen so the scanned ones fall between them, which only sorting can produce.
    for (const char* id : {"aaa-tracked", "nnn-tracked", "zzz-tracked"})
        track(tracked_record(id, files_dir(), {"a.dll"}));
    InstalledPluginRecord tuna = tracked_record("tuna", files_dir(), {});
    tuna.status = InstalledPluginStatus::ManualStep;
    tuna.sourceType = model::InstalledPluginSourceType::ExternalInstaller;
    track(tuna);

    auto payload = bootstrap(app);
    ASSERT_TRUE(payload.ok());
    const auto& list = payload.value().installedPlugins;
    std::vector<std::string> ids;
    for (const auto& r : list) ids.push_back(r.pluginId);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << testing::PrintToString(ids);
    for (const char* id : {"aaa-tracked", "move-transition", "nnn-tracked", "tuna", "zzz-tracked"})
        EXPECT_TRUE(find(list, id)) << id;
    // The scanned tuna folder merges into the tracked tuna record instead of showing up as a
    // second entry.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "tuna"), 1);

    const InstalledPluginRecord* move = find(list, "move-transition");
    // A hand-installed add-on is unmanaged and External, with its files recorded relative to the
    // user plugin folder.
    EXPECT_FALSE(move->managed);
    EXPECT_EQ(move->installMethod, model::InstallMethod::External);
    EXPECT_EQ(move->installLocation, user_plugins().string());
    EXPECT_EQ(move->installedFiles, std::vector<std::string>{"move-transition/bin/64bit/move-transition.dll"});

    // The vendor-installed record shows as installed with the found files...
    const InstalledPluginRecord* shown = find(list, "tuna");
    EXPECT_EQ(shown->status, InstalledPluginStatus::Installed);
    EXPECT_EQ(shown->installedFiles, std::vector<std::string>{"tuna/bin/64bit/tuna.dll"});
    EXPECT_EQ(shown->installLocation, user_plugins().string());
    // ...but only the reply says so; scanned add-ons are never saved.
    auto state = load_state();
    EXPECT_EQ(state.installedPlugins.at("tuna").status, InstalledPluginStatus::ManualStep);
    EXPECT_TRUE(state.installedPlugins.at("tuna").installedFiles.empty());
    EXPECT_EQ(state.installedPlugins.count("move-transition"), 0u);
}

// Only tracked records marked MissingFiles take the scanned record's status, files, location and
// download path; an installed record ignores a scan, even one reporting ManualStep.
TEST_F(Bootstrap, MergeRules) {
    auto scanned = [](const std::string& id, InstalledPluginStatus status) {
        InstalledPluginRecord n = tracked_record(id, "/found", {"found.dll"});
        n.managed = false;
        n.status = status;
        n.downloadPath = "/found/found.dll";
        return n;
    };
    std::vector<InstalledPluginRecord> list;
    auto missing = tracked_record("missing", "/mine", {});
    missing.status = InstalledPluginStatus::MissingFiles;
    missing.verificationStatus = VerificationStatus::MissingFiles;
    list.push_back(missing);
    auto installed = tracked_record("installed", "/mine", {"mine.dll"});
    list.push_back(installed);
    auto manual = tracked_record("manual", "/mine", {"mine.lua"});
    manual.status = InstalledPluginStatus::ManualStep;
    list.push_back(manual);

    merge_scanned_records(list, {scanned("missing", InstalledPluginStatus::Installed),
                                 scanned("installed", InstalledPluginStatus::ManualStep),
                                 scanned("manual", InstalledPluginStatus::Installed),
                                 scanned("new", InstalledPluginStatus::Installed)});
    // The merged list keeps its order and appends the unknown id at the end; sorting happens
    // elsewhere, since "missing" stays before "installed" here.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].status, InstalledPluginStatus::Installed);
    EXPECT_EQ(list[0].verificationStatus, VerificationStatus::Verified);
    EXPECT_EQ(list[0].installedFiles, std::vector<std::string>{"found.dll"});
    EXPECT_EQ(list[0].installLocation, "/found");
    EXPECT_EQ(list[0].downloadPath, "/found/found.dll");
    EXPECT_EQ(list[1], installed);
    EXPECT_EQ(list[2], manual);  // not from an external installer: unchanged
    EXPECT_EQ(list[3].pluginId, "new");
}

// A folder at the state file's path makes loading fail; bootstrap still answers with default
// settings and logs the I/O error after kBootstrapFallbackLine.
TEST_F(Bootstrap, UnreadableStateFallsBackToDefaults) {
    fs::create_directories(env.state_file());  // a folder where the file should be
    testing::internal::CaptureStderr();
    auto payload = bootstrap(app);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(payload.ok());
    EXPECT_EQ(err.rfind(std::string(kBootstrapFallbackLine) + "I/O error: ", 0), 0u) << err;
    EXPECT_EQ(payload.value().settings, model::AppSettings::make_default());
}

TEST_F(Bootstrap, FailedSaveIsReportedAndTheReplyStillShowsTheRefresh) {
    track(tracked_record("tracked-a", files_dir(), {"gone.dll"}));
    const std::string before = test_support::read_file(env.state_file());
    // The hook deletes the temporary file before its rename, so the save fails with os error 2
    // while the old state file stays in place.
    platform::fs::set_before_rename_hook([](const fs::path& tmp) { fs::remove(tmp); });
    testing::internal::CaptureStderr();
    auto payload = bootstrap(app);
    std::string err = testing::internal::GetCapturedStderr();
    // The hook is global, so it is cleared before any assertion can stop the test and leave it
    // active for later saves.
    platform::fs::set_before_rename_hook(nullptr);
    ASSERT_TRUE(payload.ok());
    EXPECT_EQ(err, std::string(kRefreshSaveFailedLine) + "Could not save Velkin's state: could not write \"" +
                       env.state_file().string() + "\": No such file or directory (os error 2)\n");
    // The reply still carries the refreshed MissingFiles status even though it could not be saved.
    EXPECT_EQ(payload.value().installedPlugins.at(0).status, InstalledPluginStatus::MissingFiles);
    EXPECT_EQ(test_support::read_file(env.state_file()), before);
}

}  // namespace
}  // namespace velkin::installs
