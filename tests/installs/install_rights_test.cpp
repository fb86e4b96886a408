// Installs as a user who owns the OBS folder but took the rights of one
// folder on the install's path (or mounted it read-only): velkin-invoke runs
// as nobody, for whom modes count. Where the install cannot write, it names
// the folder or file it could not make, and a rollback that found nothing
// to undo says so plainly and leaves no journal and no backup behind.

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/child_report.hpp"
#include "installs/install_fixture.hpp"
#include "model/json.hpp"

namespace velkin::installs {
namespace {

namespace fs = std::filesystem;
using test_support::snapshot_tree;
using test_support::touch;

class InstallRights : public test_support::AsNobodyTest {
protected:
    void SetUp() override {
        AsNobodyTest::SetUp();
        if (IsSkipped()) return;
        fs::create_directories(portable_plugins());
        for (const auto& f : files) touch(update / f, f + " 2");
        touch(update / image, image);
        give_to_nobody(env.root);
    }
    void install_base() {
        ASSERT_EQ(as_nobody({"--install-folder", "move-transition", pkg.string()})["success"], true);
    }
    void uninstall() {
        ASSERT_EQ(as_nobody({"uninstall_plugin", R"({"pluginId":"move-transition"})"})["success"], true);
    }
    // velkin-invoke with `args` as nobody, `folder` mounted read-only in a
    // mount namespace of a child's own; none when the child cannot have one.
    std::optional<test_support::InvokeOutcome> on_read_only_mount(const fs::path& folder,
                                                                  const std::vector<std::string>& args) {
        auto child = test_support::run_reporting_child(
            [&](int out) {
                using test_support::say;
                if (::unshare(CLONE_NEWNS) != 0) {
                    say(out, std::string("SKIP no mount namespace of its own: ") + std::strerror(errno));
                    ::_exit(0);
                }
                if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                    ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                    say(out, std::string("FAIL mounting read-only: ") + std::strerror(errno));
                    ::_exit(0);
                }
                const auto ran = run_as_nobody(args);
                say(out, std::to_string(ran.status));
                say(out, ran.out);
                ::_exit(0);
            },
            std::chrono::seconds(300));
        EXPECT_FALSE(child.gave_up);
        if (child.text.starts_with("SKIP")) return std::nullopt;
        EXPECT_FALSE(child.text.starts_with("FAIL")) << child.text;
        test_support::InvokeOutcome outcome;
        const auto line = child.text.find('\n');
        outcome.status = std::atoi(child.text.substr(0, line).c_str());
        outcome.out = line == std::string::npos ? "" : child.text.substr(line + 1);
        return outcome;
    }

    const std::string image = "move-transition/data/images/arrow.png";
    const fs::path update = env.root / "update";
};

// Every folder on the install's path at 000, 100, 444 and 555, and the plugin
// folder on a read-only mount, in a first install and in an update that adds
// data/images. A run that can reach and write what it must succeeds; one
// that cannot look a file up is refused before anything changes; one that
// cannot make a folder or write a file names it (the folder by its path, a
// file by its place in the add-on) and rolls back. Either way the OBS folder,
// the state file and the backups are as they were, and no journal is left.
TEST_F(InstallRights, AnInstallThatMayNotWriteNamesWhatItCouldNotMakeAndLeavesNothing) {
    const std::string denied = "Permission denied (os error 13)", read_only = "Read-only file system (os error 30)";
    const std::string rolled_back = " Changes from this run were rolled back.";
    const auto looked_up = [&](const std::string& file) {
        return "Could not install Move Transition: could not look up \"" + file + "\" in Portable OBS plugin folder: " +
               denied + ". Nothing was changed.";
    };
    const auto made = [&](const std::string& folder, const std::string& why) {
        return "Could not create the install directory: \"" + (portable_plugins() / folder).string() + "\": " + why +
               rolled_back;
    };
    const auto copied = [&](const std::string& file, const std::string& why) {
        return "Could not copy the downloaded files into Portable OBS plugin folder: \"" + file + "\": " + why +
               rolled_back;
    };
    const auto backed_up = [&](const std::string& file) {
        return "Could not back up " + file + " before overwriting it: I/O error: " + denied + rolled_back;
    };
    struct Case {
        bool update;
        std::string folder;     // below the OBS folder, "" for itself
        std::optional<P> mode;  // none: mounted read-only
        std::string code;       // "" for a success
        std::string message;
    };
    const std::string plugin = "data/plugins/move-transition", dll = files[0], locale = files[1];
    const std::string no_folder = made("move-transition", denied), no_images = made("move-transition/data/images", denied);
    const std::string failed = "INSTALL_FAILED", backup = "BACKUP_FAILED";
    // Failures first: they leave everything as it was. A first install that
    // succeeds is uninstalled again; an update that succeeds stays, and the
    // next one, over it, succeeds too.
    const std::vector<Case> cases = {
        // A first install, into data/plugins.
        {false, "", kShut, failed, looked_up(dll)},
        {false, "", kListOnly, failed, looked_up(dll)},
        {false, "data", kShut, failed, looked_up(dll)},
        {false, "data", kListOnly, failed, looked_up(dll)},
        {false, "data/plugins", kShut, failed, looked_up(dll)},
        {false, "data/plugins", kEnterOnly, failed, no_folder},
        {false, "data/plugins", kListOnly, failed, looked_up(dll)},
        {false, "data/plugins", kReadOnly, failed, no_folder},
        {false, "data/plugins", std::nullopt, failed, made("move-transition", read_only)},
        {false, "", kEnterOnly, "", ""},
        {false, "", kReadOnly, "", ""},
        {false, "data", kEnterOnly, "", ""},
        {false, "data", kReadOnly, "", ""},
        // An update over it that adds data/images.
        {true, "", kShut, failed, looked_up(dll)},
        {true, "", kListOnly, failed, looked_up(dll)},
        {true, "data", kShut, failed, looked_up(dll)},
        {true, "data", kListOnly, failed, looked_up(dll)},
        {true, "data/plugins", kShut, failed, looked_up(dll)},
        {true, "data/plugins", kListOnly, failed, looked_up(dll)},
        {true, "data/plugins", std::nullopt, failed, copied(dll, read_only)},
        {true, plugin, kShut, failed, looked_up(dll)},
        {true, plugin, kListOnly, failed, looked_up(dll)},
        {true, plugin + "/bin", kShut, failed, looked_up(dll)},
        {true, plugin + "/bin", kListOnly, failed, looked_up(dll)},
        {true, plugin + "/bin/64bit", kShut, failed, looked_up(dll)},
        {true, plugin + "/bin/64bit", kEnterOnly, failed, copied(dll, denied)},
        {true, plugin + "/bin/64bit", kListOnly, backup, backed_up(dll)},
        {true, plugin + "/bin/64bit", kReadOnly, failed, copied(dll, denied)},
        {true, plugin + "/data", kShut, failed, looked_up(image)},
        {true, plugin + "/data", kEnterOnly, failed, no_images},
        {true, plugin + "/data", kListOnly, failed, looked_up(image)},
        {true, plugin + "/data", kReadOnly, failed, no_images},
        {true, plugin + "/data/locale", kShut, failed, looked_up(locale)},
        {true, plugin + "/data/locale", kEnterOnly, failed, copied(locale, denied)},
        {true, plugin + "/data/locale", kListOnly, backup, backed_up(locale)},
        {true, plugin + "/data/locale", kReadOnly, failed, copied(locale, denied)},
        {true, "", kEnterOnly, "", ""},
        {true, "", kReadOnly, "", ""},
        {true, "data", kEnterOnly, "", ""},
        {true, "data", kReadOnly, "", ""},
        {true, "data/plugins", kEnterOnly, "", ""},
        {true, "data/plugins", kReadOnly, "", ""},
        {true, plugin, kEnterOnly, "", ""},
        {true, plugin, kReadOnly, "", ""},
        {true, plugin + "/bin", kEnterOnly, "", ""},
        {true, plugin + "/bin", kReadOnly, "", ""},
    };

    for (const bool updating : {false, true}) {
        if (updating) install_base();
        for (const Case& c : cases) {
            if (c.update != updating) continue;
            const fs::path folder = c.folder.empty() ? obs_root : obs_root / c.folder;
            SCOPED_TRACE(std::string(updating ? "update, " : "first install, ") + folder.string() + " " +
                         (c.mode ? std::to_string(static_cast<int>(*c.mode)) : "mounted read-only"));
            const auto tree = snapshot_tree(obs_root), backups = snapshot_tree(data_folder() / "install-backups");
            const std::string state = test_support::read_file(env.state_file());
            std::vector<std::string> args = {"--install-folder", "move-transition",
                                             (updating ? update : pkg).string()};
            if (updating) args.push_back("--overwrite");
            test_support::InvokeOutcome out;
            if (c.mode) {
                const auto mode = fs::status(folder).permissions();
                fs::permissions(folder, *c.mode);
                out = run_as_nobody(args);
                fs::permissions(folder, mode);
            } else if (auto mounted = on_read_only_mount(folder, args)) {
                out = *mounted;
            } else {
                continue;  // no mount namespace to be had here
            }
            ASSERT_EQ(out.status, 0) << out.out << out.err;
            const auto reply = json::Value::parse(out.out);
            if (c.code.empty()) {
                EXPECT_EQ(reply["success"], true) << reply.dump();
                if (!updating) uninstall();
                continue;
            }
            EXPECT_EQ(reply["code"], c.code);
            EXPECT_EQ(reply["message"], c.message);
            EXPECT_SAME_TREE(tree, snapshot_tree(obs_root));
            EXPECT_EQ(test_support::read_file(env.state_file()), state);
            EXPECT_SAME_TREE(backups, snapshot_tree(data_folder() / "install-backups"));
            EXPECT_EQ(test_support::names_in(data_folder() / "install-journals"), std::vector<std::string>{});
        }
    }
}

}  // namespace
}  // namespace velkin::installs
