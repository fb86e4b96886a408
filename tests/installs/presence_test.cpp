// Whether a file is there, as a user without rights to a folder meets it:
// only a path that is not there is missing. velkin-invoke runs as nobody, for
// whom modes count (root enters every folder), as a user who owns the OBS
// folder but shut or emptied the rights of a folder in it.

#include <gtest/gtest.h>

#include "installs/install_fixture.hpp"
#include "model/json.hpp"

namespace velkin::installs {
namespace {

namespace fs = std::filesystem;
using test_support::snapshot_tree;
using test_support::touch;

// The add-on installed by nobody, who owns everything in the sandbox.
class Presence : public test_support::AsNobodyTest {
protected:
    void SetUp() override {
        AsNobodyTest::SetUp();
        if (IsSkipped()) return;
        give_to_nobody(env.root);
        ASSERT_EQ(as_nobody({"--install-folder", "move-transition", pkg.string()})["success"], true);
    }
    fs::path plugin() const { return portable_plugins() / "move-transition"; }
    // The add-on's record in a bootstrap run as nobody, and as then saved.
    std::pair<json::Value, model::InstalledPluginRecord> bootstrap() {
        auto reply = as_nobody({"bootstrap"});
        json::Value shown;
        for (const auto& r : reply["installedPlugins"])
            if (r["pluginId"] == "move-transition") shown = r;
        return {shown, load_state().installedPlugins.at("move-transition")};
    }
};

// Bootstrap's refresh (the snapshot's status and the stored record): a
// record whose files are there but cannot all be looked up stays as it was,
// whatever it was; one with a file surely gone is missing files. Once the
// rights are back it reads as before. Detection takes an OBS folder whose
// programs cannot be looked up for one.
TEST_F(Presence, TheSnapshotCallsNothingMissingThatMayBeThere) {
    using S = model::InstalledPluginStatus;
    struct Case {
        const char* name;
        const char* changed;  // below the add-on's folder; "" for the folder itself
        P mode;
        const char* removed;  // a file gone meanwhile, or nullptr
        S before, after;
    };
    for (const Case& c : {Case{"the add-on's folder shut", "", kShut, nullptr, S::Installed, S::Installed},
                          Case{"the add-on's folder only listed", "", kListOnly, nullptr, S::Installed, S::Installed},
                          Case{"shut while missing files", "", kShut, nullptr, S::MissingFiles, S::MissingFiles},
                          Case{"a folder shut and a file gone", "data/locale", kShut, files[0].c_str(),
                               S::Installed, S::MissingFiles}}) {
        SCOPED_TRACE(c.name);
        auto state = load_state();
        auto& stored = state.installedPlugins.at("move-transition");
        stored.status = c.before;
        stored.verificationStatus =
            c.before == S::Installed ? model::VerificationStatus::Verified : model::VerificationStatus::MissingFiles;
        const auto stamp = stored.lastVerifiedAt;
        save_state(state);
        if (c.removed) fs::remove(portable_plugins() / c.removed);
        fs::permissions(plugin() / c.changed, c.mode);

        auto [shown, saved] = bootstrap();
        fs::permissions(plugin() / c.changed, kOpen);
        const bool installed = c.after == S::Installed;
        EXPECT_EQ(shown["status"], installed ? "installed" : "missing-files");
        EXPECT_EQ(shown["verificationStatus"], installed ? "verified" : "missing-files");
        EXPECT_EQ(saved.status, c.after);
        if (c.before == c.after) {
            EXPECT_EQ(saved.lastVerifiedAt, stamp);
        }

        if (c.removed) touch(portable_plugins() / c.removed, "back");
        give_to_nobody(plugin());
        EXPECT_EQ(bootstrap().first["status"], "installed");
    }

    fs::permissions(obs_root / "bin", kShut);
    const auto detection = as_nobody({"bootstrap"})["obsDetection"];
    fs::permissions(obs_root / "bin", kOpen);
    EXPECT_EQ(detection["isValid"], true) << detection.dump();
    EXPECT_EQ(detection["detectedPath"], obs_root.string());
    EXPECT_TRUE(detection["obsVersion"].is_null());
    EXPECT_EQ(detection["installTargetPath"], portable_plugins().string());
}

// An install over files it cannot look up claims no conflict and backs
// nothing up: it is refused before anything changes, naming the file and why,
// with or without overwrite.
TEST_F(Presence, AnInstallOverFilesItCannotLookUpIsRefusedNamingThem) {
    const std::string state = test_support::read_file(env.state_file());
    for (const P mode : {kShut, kListOnly}) {
        fs::permissions(plugin(), mode);
        for (const bool overwrite : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(mode)) + (overwrite ? " overwrite" : ""));
            std::vector<std::string> args = {"--install-folder", "move-transition", pkg.string()};
            if (overwrite) args.push_back("--overwrite");
            auto out = run_as_nobody(args);
            EXPECT_EQ(out.status, 0) << out.err;
            const auto reply = json::Value::parse(out.out);
            EXPECT_EQ(reply["code"], "INSTALL_FAILED");
            EXPECT_EQ(reply["message"], "Could not install Move Transition: could not look up \"" + files[0] +
                                            "\" in Portable OBS plugin folder: Permission denied (os error 13). "
                                            "Nothing was changed.");
            EXPECT_EQ(test_support::read_file(env.state_file()), state);
            EXPECT_FALSE(fs::exists(data_folder() / "install-backups"));
        }
        fs::permissions(plugin(), kOpen);
        for (const auto& f : files) EXPECT_EQ(test_support::read_file(portable_plugins() / f), f);
    }
}

// An install over a tracked folder the user may not write (only enter, or
// enter and list) fails naming the file it could not place, as one it cannot
// look up (shut, or only listed) or back up does; the tree, the record and
// the backups stay as they were.
TEST_F(Presence, AnInstallIntoAFolderItMayNotWriteNamesTheFile) {
    const std::string state = test_support::read_file(env.state_file());
    const std::string locale = files[1], denied = ": Permission denied (os error 13)";
    const std::string copy = "Could not copy the downloaded files into Portable OBS plugin folder: \"" + locale +
                             "\"" + denied + " Changes from this run were rolled back.";
    struct Case {
        P mode;
        const char* code;
        std::string message;
    };
    for (const Case& c :
         {Case{kShut, "INSTALL_FAILED",
               "Could not install Move Transition: could not look up \"" + locale +
                   "\" in Portable OBS plugin folder" + denied + ". Nothing was changed."},
          Case{P::owner_exec, "INSTALL_FAILED", copy},
          Case{kListOnly, "BACKUP_FAILED",
               "Could not back up " + locale + " before overwriting it: I/O error" + denied +
                   " Changes from this run were rolled back."},
          Case{kListOnly | P::owner_exec | P::group_exec | P::others_exec, "INSTALL_FAILED", copy}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)));
        const auto before = snapshot_tree(obs_root);
        fs::permissions(plugin() / "data/locale", c.mode);
        auto out = run_as_nobody({"--install-folder", "move-transition", pkg.string(), "--overwrite"});
        fs::permissions(plugin() / "data/locale", kOpen);
        EXPECT_EQ(out.status, 0) << out.err;
        const auto reply = json::Value::parse(out.out);
        EXPECT_EQ(reply["code"], c.code);
        EXPECT_EQ(reply["message"], c.message);
        EXPECT_SAME_TREE(before, snapshot_tree(obs_root));
        EXPECT_EQ(test_support::read_file(env.state_file()), state);
        EXPECT_SAME_TREE(test_support::TreeSnapshot{},
                         snapshot_tree(data_folder() / "install-backups" / "move-transition"));
    }
}

}  // namespace
}  // namespace velkin::installs
