// Installs, updates and uninstalls as a user who may not write one of
// Velkin's own folders in the app data folder (velkin-invoke runs as nobody,
// for whom modes count): the journal folder, the backups, the state file's
// folder. The failure names the folder or file it could not make or write,
// not only the system's error, and the OBS folder, the state file and the
// backups stay as they were, with no journal left.

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "installs/install_fixture.hpp"
#include "model/json.hpp"

namespace velkin::installs {
namespace {

namespace fs = std::filesystem;
using test_support::kNobody;
using test_support::run_invoke;
using test_support::snapshot_tree;
using test_support::touch;

constexpr fs::perms kReadOnly = fs::perms(0555);

// `text` is `pattern`, where one "*" stands for any text (a run's own name).
bool matches(const std::string& text, const std::string& pattern) {
    const auto star = pattern.find('*');
    if (star == std::string::npos) return text == pattern;
    const std::string head = pattern.substr(0, star), tail = pattern.substr(star + 1);
    return text.size() >= head.size() + tail.size() && text.starts_with(head) && text.ends_with(tail);
}

class AppDataRights : public test_support::InstallTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to run velkin-invoke as a user that modes apply to";
        configure_obs();
        fs::create_directories(portable_plugins());
        touch(pkg / dll, "dll");
        touch(update / dll, "dll 2");
        give_to_nobody();
    }
    void give_to_nobody() {
        ASSERT_EQ(::lchown(env.root.c_str(), kNobody.uid, kNobody.gid), 0);
        for (const auto& e : fs::recursive_directory_iterator(env.root))
            ASSERT_EQ(::lchown(e.path().c_str(), kNobody.uid, kNobody.gid), 0) << e.path();
    }
    json::Value as_nobody(const std::vector<std::string>& args) {
        auto out = run_invoke(args, {}, {}, kNobody);
        EXPECT_EQ(out.status, 0) << out.out << out.err;
        return out.status == 0 ? json::Value::parse(out.out) : json::Value();
    }

    const std::string dll = "move-transition/bin/64bit/move-transition.dll";
    const fs::path pkg = env.root / "pkg", update = env.root / "update";
};

TEST_F(AppDataRights, AFolderOfVelkinsOwnThatCannotBeWrittenIsNamedAndNothingChanges) {
    const fs::path data = data_folder(), journals = data / "install-journals", backups = data / "install-backups";
    const std::string denied = "\": Permission denied (os error 13)";
    const std::string record = "Could not record the install before changing files in Portable OBS plugin folder: ";
    const std::string backup =
        "Could not create a safe backup workspace before overwriting files in Portable OBS plugin folder: ";
    struct Case {
        const char* name;
        bool update;
        std::vector<fs::path> made;      // made (writable) before the run
        std::vector<fs::path> shut;      // at 555 for the run
        std::string code;                // "" for a rejection
        std::string message;             // "*": the run's own name
    };
    const std::vector<Case> cases = {
        {"no journal folder, app data read-only", false, {}, {data}, "INSTALL_FAILED",
         record + "could not create the folder \"" + journals.string() + denied},
        {"journal folder read-only", false, {journals}, {journals}, "INSTALL_FAILED",
         record + "could not write \"" + journals.string() + "/run-*.journal" + denied},
        {"no backups folder, app data read-only", true, {journals}, {data}, "BACKUP_FAILED",
         backup + "could not create the folder \"" + backups.string() + denied},
        // It holds an earlier run's backup, so no failed run takes it away.
        {"the add-on's backups folder read-only", true, {backups / "move-transition/20240101-000000"},
         {backups / "move-transition"}, "BACKUP_FAILED",
         backup + "could not create the folder \"" + (backups / "move-transition").string() + "/*" + denied},
        {"the state file's folder read-only", false, {journals, backups}, {data}, "",
         "Could not save Velkin's state: could not write \"" + env.state_file().string() + denied +
             " Changes from this run were rolled back."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An update runs over the installed add-on, a first install without it.
        const bool there = fs::exists(portable_plugins() / dll);
        if (c.update && !there) {
            ASSERT_EQ(as_nobody({"--install-folder", "move-transition", pkg.string()})["success"], true);
        } else if (!c.update && there) {
            ASSERT_EQ(as_nobody({"uninstall_plugin", R"({"pluginId":"move-transition"})"})["success"], true);
        }
        for (const auto& folder : c.made) fs::create_directories(folder);
        give_to_nobody();
        const auto tree = snapshot_tree(obs_root), kept = snapshot_tree(backups);
        const std::string state = test_support::read_file(env.state_file());
        std::vector<std::string> args = {"--install-folder", "move-transition", (c.update ? update : pkg).string()};
        if (c.update) args.push_back("--overwrite");
        for (const auto& folder : c.shut) fs::permissions(folder, kReadOnly);
        auto out = run_invoke(args, {}, {}, kNobody);
        for (const auto& folder : c.shut) fs::permissions(folder, fs::perms(0755));
        if (c.code.empty()) {
            EXPECT_EQ(out.status, 1);
            EXPECT_EQ(out.out, c.message + "\n");
        } else {
            ASSERT_EQ(out.status, 0) << out.out << out.err;
            const auto reply = json::Value::parse(out.out);
            EXPECT_EQ(reply["code"], c.code);
            EXPECT_TRUE(matches(reply["message"].get<std::string>(), c.message))
                << reply["message"] << "\n" << c.message;
        }
        EXPECT_SAME_TREE(tree, snapshot_tree(obs_root));
        EXPECT_SAME_TREE(kept, snapshot_tree(backups));
        EXPECT_EQ(test_support::read_file(env.state_file()), state);
        EXPECT_EQ(test_support::names_in(journals), std::vector<std::string>{});
    }

    // An uninstall removes the files first and drops the record last: one
    // that cannot save keeps the record and says so, naming the state file.
    // The snapshot lists the record with its files missing, and the next
    // uninstall that can save drops it.
    ASSERT_EQ(as_nobody({"--install-folder", "move-transition", pkg.string()})["success"], true);
    const std::string state = test_support::read_file(env.state_file());
    const std::string uninstall = R"({"pluginId":"move-transition"})";
    fs::permissions(data, kReadOnly);
    auto out = run_invoke({"uninstall_plugin", uninstall}, {}, {}, kNobody);
    const auto snapshot = as_nobody({"bootstrap"});
    fs::permissions(data, fs::perms(0755));
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.out, "Removed Move Transition's files, but could not save Velkin's state, so it still lists Move "
                       "Transition until the state can be saved: could not write \"" +
                           env.state_file().string() + denied + "\n");
    EXPECT_EQ(test_support::read_file(env.state_file()), state);
    EXPECT_FALSE(fs::exists(portable_plugins() / dll));
    ASSERT_EQ(snapshot["installedPlugins"].size(), 1u) << snapshot.dump();
    EXPECT_EQ(snapshot["installedPlugins"][0]["pluginId"], "move-transition");
    EXPECT_EQ(snapshot["installedPlugins"][0]["status"], "missing-files");
    const auto again = as_nobody({"uninstall_plugin", uninstall});
    EXPECT_EQ(again["message"],
              "The tracked install record was removed. No files were deleted because they were already missing.");
    EXPECT_EQ(load_state().installedPlugins.count("move-transition"), 0u);
}

}  // namespace
}  // namespace velkin::installs
