/*
 * Exercises apply_install_operations and rollback_install_transaction against a real sandboxed
 * plugin folder built by the Apply fixture. Each run returns a variant: index 0 holds the
 * successful run and its transaction, and index 1 holds an error with a code, a message and
 * sometimes conflicts. Failure cases, many injected through FailingFileOps installed with
 * ScopedFileOps, compare snapshots of the plugin tree before and after. They also check that no
 * backup files or journals are left behind. Successful runs are often rolled back afterwards to
 * check that restores bring back the old bytes, links and inodes.
 */
#include "installs/apply/transaction.hpp"

#include <sys/stat.h>

#include "installs/install_fixture.hpp"
#include "installs/install_test_dir.hpp"

namespace velkin::installs {
namespace {

namespace fs = std::filesystem;
using test_support::names_in;
using test_support::snapshot_tree;
using test_support::touch;

// Fixture tree: mod/bin/a.dll holds "old-a", and other/keep.txt and an empty mod/empty must
// survive every run. The package holds four files, each containing "new-" plus its name. Of the
// four default operations, only the first overwrites an existing file. The other three create
// files, and the last also needs mod/data and mod/data/sub to be made.
class Apply : public test_support::InstallTest {
protected:
    Apply() {
        entry.id = "mod";
        entry.name = "Mod";
        entry.moduleName = "mod";
        root = env.root / "obs/plugins";
        touch(root / "mod/bin/a.dll", "old-a");
        touch(root / "other/keep.txt", "keep");
        fs::create_directories(root / "mod/empty");
        for (const char* f : {"a.dll", "b.dll", "c.dll", "data/x.ini"}) touch(pkg / f, std::string("new-") + f);
        ops = {op("a.dll", "mod/bin/a.dll"), op("b.dll", "mod/bin/b.dll"), op("c.dll", "mod/bin/c.dll"),
               op("data/x.ini", "mod/data/sub/x.ini")};
    }
    // The third field is the destination relative to root, and it is the form that messages and
    // the transaction's file lists show, such as "mod/bin/a.dll".
    InstallOperation op(const std::string& from, const std::string& to) {
        return {pkg / from, root / to, to};
    }
    // overwrite defaults to true, so only a call passing false can yield FILE_CONFLICT. "the OBS
    // plugin folder" is the place name that every expected message below embeds.
    ApplyOutcome apply(bool overwrite = true) {
        return apply_install_operations(app, entry, ops, overwrite, "the OBS plugin folder", flag, root);
    }
    // Per-plugin backups folder under the data folder; each successful overwriting run's
    // backupRoot is a direct child of it.
    fs::path backups() const { return data_folder() / "install-backups/mod"; }

    model::PluginCatalogEntry entry;
    fs::path root, pkg = env.root / "pkg";
    std::vector<InstallOperation> ops;
    // Shared with apply(); CancelAtEachFileRollsBack raises it before the run or from inside a
    // copy hook.
    CancelFlag flag = std::make_shared<std::atomic<bool>>(false);
};

// Both refusals must happen before any write. The empty run's events are cleared so the conflict
// run can be shown to emit none of its own.
TEST_F(Apply, EmptyListAndConflictsChangeNothing) {
    auto before = snapshot_tree(root);
    auto empty = apply_install_operations(app, entry, {}, true, "t", flag, root);
    ASSERT_EQ(std::get<1>(empty).code, "EMPTY_PACKAGE");
    EXPECT_EQ(std::get<1>(empty).message, "Mod did not contain any installable files.");
    events->payloads.clear();

    auto conflict = apply(false);
    const auto& r = std::get<1>(conflict);
    EXPECT_EQ(r.code, "FILE_CONFLICT");
    EXPECT_EQ(r.message, "Installing Mod would overwrite files that already exist in the OBS plugin folder.");
    // Only a.dll is listed, because it is the only default destination that already exists.
    EXPECT_EQ(r.conflicts, std::vector<std::string>{"mod/bin/a.dll"});
    EXPECT_TRUE(events->payloads.empty());
    EXPECT_SAME_TREE(before, snapshot_tree(root));
}

// A path the system cannot take is refused before anything changes, naming
// the file and where, with or without overwrite: never a conflict claimed
// for a file that may not be there, nor a backup tried of one. One that fits
// the target but not the backup folder is named by the backup, and the run
// is undone.
TEST_F(Apply, PathsLongerThanTheSystemAllowsAreNamed) {
    // deep exceeds the system's path limit; it is tried once as a destination and once as a
    // package source, under both overwrite settings.
    const std::string deep = velkin::testing::past_path_max("mod");
    const auto before = snapshot_tree(root);
    const std::string tail = " is longer than this system allows. Nothing was changed.";
    for (const bool overwrite : {false, true}) {
        SCOPED_TRACE(overwrite);
        ops = {op("a.dll", "mod/bin/a.dll"), op("b.dll", deep)};
        auto target = std::get<1>(apply(overwrite));
        EXPECT_EQ(target.code, "INSTALL_FAILED");
        EXPECT_EQ(target.message, "Could not install Mod: the path of \"" + deep + "\" in the OBS plugin folder" + tail);
        // Here the long path is the source, so the message names the destination "mod/deep.ini"
        // and says "in the package" rather than naming the target folder.
        ops = {op("a.dll", "mod/bin/a.dll"), {pkg / deep, root / "mod/deep.ini", "mod/deep.ini"}};
        auto package = std::get<1>(apply(overwrite));
        EXPECT_EQ(package.code, "INSTALL_FAILED");
        EXPECT_EQ(package.message, "Could not install Mod: the path of \"mod/deep.ini\" in the package" + tail);
        EXPECT_SAME_TREE(before, snapshot_tree(root));
        // Refused before the backup folder or a journal was made, so neither may exist after
        // either attempt.
        EXPECT_FALSE(fs::exists(backups()));
        EXPECT_TRUE(names_in(data_folder() / "install-journals").empty());
    }

    // 4,050 bytes in the target, more below the backup folder.
    const std::size_t want = 4050 - root.native().size() - 1;
    // Builds fits so that root, a separator and fits total 4050 bytes. Each loop pass adds a
    // 200-byte folder and a slash (201 bytes) while fits.size() + 209 < want, so the final name
    // stays at most 209 bytes. For example, with want = 1000, fits grows 4 → 205 → 406 → 607 → 808
    // and then stops.
    std::string fits = "mod/";
    while (fits.size() + 209 < want) fits += std::string(200, 'x') + "/";
    // Fills the remaining bytes with 'y' plus ".ini"; with want = 1000 and fits at 808, that is
    // 188 'y's, so the total is exactly want.
    fits += std::string(want - fits.size() - 4, 'y') + ".ini";
    // An existing file there forces a backup, and the backup path, below the longer backups
    // folder, passes the limit even though the target does not.
    touch(root / fits, "old");
    ops = {op("a.dll", "mod/bin/a.dll"), op("b.dll", fits)};
    auto backup = std::get<1>(apply(true));
    EXPECT_EQ(backup.code, "BACKUP_FAILED");
    const std::string head = "Could not back up " + fits + " before overwriting it: the path of \"" + fits + "\" in " +
                             backups().string() + "/";
    // Only the head and tail are fixed; the middle names the run's own backup folder, whose name
    // is not known in advance.
    EXPECT_TRUE(backup.message.starts_with(head)) << backup.message;
    EXPECT_TRUE(backup.message.ends_with(" is longer than this system allows. Changes from this run were rolled back."))
        << backup.message;
    // After the rollback, both the long file and a.dll hold their old bytes, and the backups
    // folder is gone.
    EXPECT_EQ(test_support::read_file(root / fits), "old");
    EXPECT_EQ(test_support::read_file(root / "mod/bin/a.dll"), "old-a");
    EXPECT_FALSE(fs::exists(backups()));
}

// Default run: one overwrite and three creations. installedFiles lists all four in operation
// order, while createdFiles lists only those absent before. The backup record lists a.dll as
// overwritten.
TEST_F(Apply, OverwriteBacksUpFirstAndReportsEachFile) {
    auto out = apply();
    ASSERT_EQ(out.index(), 0u) << std::get<1>(out).message;
    const auto& run = std::get<0>(out);
    const auto& tx = run.transaction;
    EXPECT_EQ(tx.installedFiles, (std::vector<std::string>{"mod/bin/a.dll", "mod/bin/b.dll", "mod/bin/c.dll",
                                                           "mod/data/sub/x.ini"}));
    EXPECT_EQ(tx.createdFiles, (std::vector<std::string>{"mod/bin/b.dll", "mod/bin/c.dll", "mod/data/sub/x.ini"}));
    ASSERT_TRUE(tx.backupRoot);
    EXPECT_EQ(tx.backupRoot->parent_path(), backups());
    EXPECT_EQ(test_support::read_file(*tx.backupRoot / "mod/bin/a.dll"), "old-a");
    EXPECT_EQ(test_support::read_file(root / "mod/bin/a.dll"), "new-a.dll");
    auto record = build_install_backup_record(tx);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->overwrittenFiles, std::vector<std::string>{"mod/bin/a.dll"});
    EXPECT_EQ(record->createdFiles, tx.createdFiles);

    std::vector<int> progress;
    for (const auto& e : events->of_stage("installing")) progress.push_back(e["progress"]);
    // One "installing" event per copied file, with rising progress values.
    EXPECT_EQ(progress, (std::vector<int>{79, 85, 92, 98}));
    EXPECT_EQ(events->last()["detail"], "Copied 4 of 4 files into the OBS plugin folder.");
}

// Dropping the a.dll operation leaves only creations, so no backup root, no backup record and no
// backups folder are made.
TEST_F(Apply, NothingOverwrittenMakesNoBackupFolder) {
    ops.erase(ops.begin());
    auto out = apply();
    ASSERT_EQ(out.index(), 0u);
    EXPECT_FALSE(std::get<0>(out).transaction.backupRoot);
    EXPECT_FALSE(build_install_backup_record(std::get<0>(out).transaction));
    EXPECT_FALSE(fs::exists(backups()));
}

// arm chooses which numbered call of the fake fails; the rest behave normally.
TEST_F(Apply, EveryFailureLeavesTheTreeAsItWas) {
    struct Case {
        std::string name, code, message_start;
        void (*arm)(test_support::FailingFileOps&);
    };
    const std::vector<Case> cases{
        {"first copy", "INSTALL_FAILED", "Could not copy the downloaded files into the OBS plugin folder: ",
         [](auto& o) { o.fail_copy = 1; }},
        {"third copy", "INSTALL_FAILED", "Could not copy the downloaded files into", [](auto& o) { o.fail_copy = 3; }},
        {"last copy", "INSTALL_FAILED", "Could not copy the downloaded files into", [](auto& o) { o.fail_copy = 4; }},
        // The first folder that was not there: mod/data, on the way to mod/data/sub.
        {"folder", "INSTALL_FAILED",
         "Could not create the install directory: \"" + (root / "mod/data").string() +
             "\": No space left on device (os error 28) Changes",
         [](auto& o) { o.fail_mkdir = 4; }},
        {"backup copy", "BACKUP_FAILED", "Could not back up mod/bin/a.dll before overwriting it: I/O error: ",
         [](auto& o) { o.fail_entry_copy = 1; }},
    };
    // Taken once, so each case must return the tree exactly to this state for the next case to
    // start from it.
    const auto before = snapshot_tree(root);
    for (const auto& c : cases) {
        test_support::FailingFileOps ops_fail;
        c.arm(ops_fail);
        ScopedFileOps scope(ops_fail);
        auto out = apply();
        ASSERT_EQ(out.index(), 1u) << c.name;
        const auto& r = std::get<1>(out);
        EXPECT_EQ(r.code, c.code) << c.name;
        // rfind(x, 0) == 0 is a prefix test, because the system error text that follows varies.
        EXPECT_EQ(r.message.rfind(c.message_start, 0), 0u) << c.name << ": " << r.message;
        EXPECT_TRUE(r.message.ends_with(" Changes from this run were rolled back.")) << r.message;
        EXPECT_SAME_TREE(before, snapshot_tree(root));
        // The backups folder may survive the rollback, but only empty.
        EXPECT_TRUE(!fs::exists(backups()) || fs::is_empty(backups())) << c.name;
        EXPECT_EQ(events->last()["stage"], "error");
    }
}

// Failures made with real files, no fakes: a file where a folder must go, a
// folder where a file must go.
TEST_F(Apply, RealObstaclesRollBackToo) {
    // A plain file at mod/data makes creating mod/data/sub fail, which counts as an install
    // failure.
    touch(root / "mod/data", "a file where a folder must go");
    auto before = snapshot_tree(root);
    auto out = apply();
    ASSERT_EQ(out.index(), 1u);
    EXPECT_EQ(std::get<1>(out).code, "INSTALL_FAILED");
    EXPECT_TRUE(std::get<1>(out).message.starts_with("Could not create the install directory: "));
    EXPECT_SAME_TREE(before, snapshot_tree(root));

    std::filesystem::remove(root / "mod/data");
    // c.dll's destination now exists as a non-empty folder. It must be backed up before being
    // overwritten, and that backup fails, so the code is BACKUP_FAILED rather than INSTALL_FAILED.
    fs::create_directories(root / "mod/bin/c.dll/inside");
    before = snapshot_tree(root);
    out = apply();
    ASSERT_EQ(out.index(), 1u);
    EXPECT_EQ(std::get<1>(out).code, "BACKUP_FAILED");
    EXPECT_TRUE(std::get<1>(out).message.ends_with(" Changes from this run were rolled back."));
    EXPECT_SAME_TREE(before, snapshot_tree(root));
}

// install-backups and the plugin's folder in it are the program's own: a
// link there (to a user's folder, or to nothing), a file, a FIFO or another
// user's folder is refused, with its path named, before anything is
// written, and nothing behind it changes.
TEST_F(Apply, BackupsAreWrittenOnlyToRealFoldersOfTheProgramsOwn) {
    // users plays a folder outside the program's data; all is the parent of every plugin's backups
    // folder.
    const fs::path users = env.root / "users-folder", all = data_folder() / "install-backups";
    struct Case {
        std::string name;
        fs::path at;
        std::string is;
        std::function<void(const fs::path&)> plant;
    };
    // Returns a planter that makes a directory link at the given path; the target may not exist,
    // as in the "link to nothing" case.
    const auto link_to = [](const fs::path& target) {
        return [target](const fs::path& at) { fs::create_directory_symlink(target, at); };
    };
    std::vector<Case> cases{
        {"the plugin's folder a link", backups(), "is a link", link_to(users)},
        {"install-backups a link", all, "is a link", link_to(users)},
        {"a link to nothing", backups(), "is a link", link_to(users / "none")},
        {"a file", backups(), "is not a folder", [](const fs::path& at) { touch(at, "a file"); }},
        {"a FIFO", backups(), "is not a folder", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    };
    // Only a run as root can hand the folder to another owner. Its permissions are opened fully so
    // that ownership is the only thing wrong with it.
    if (::geteuid() == 0)
        cases.push_back({"another user's folder", backups(), "is another user's folder", [](const fs::path& at) {
                             fs::create_directories(at);
                             fs::permissions(at, fs::perms::all);
                             ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
                         }});
    const auto before = snapshot_tree(root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no install-backups and a fresh users folder holding thesis.txt, so
        // one case's leftovers cannot affect the next.
        fs::remove_all(all);
        fs::remove_all(users);
        touch(users / "thesis.txt", "mine");
        fs::create_directories(c.at.parent_path());
        c.plant(c.at);
        // planted must stay as the case left it, so the refusal neither writes into nor removes
        // what it found.
        const auto planted = snapshot_tree(all), theirs = snapshot_tree(users);

        auto out = apply();
        ASSERT_EQ(out.index(), 1u);
        const auto& r = std::get<1>(out);
        EXPECT_EQ(r.code, "BACKUP_FAILED");
        EXPECT_EQ(r.message, "Could not create a safe backup workspace before overwriting files in the OBS plugin "
                             "folder: " + c.at.string() + " " + c.is +
                                 "; Velkin keeps backups only in a real folder of its own there");
        EXPECT_SAME_TREE(before, snapshot_tree(root));
        EXPECT_SAME_TREE(planted, snapshot_tree(all));
        EXPECT_SAME_TREE(theirs, snapshot_tree(users));
        // The refusal comes before a journal is written.
        EXPECT_EQ(names_in(data_folder() / "install-journals"), std::vector<std::string>{});
    }

    // A real folder of the program's that holds a user's file: the run's
    // backups go beside it, and only they go again.
    fs::remove_all(all);
    // A genuine folder holding a user's file is accepted. The run's backup folder appears beside
    // thesis.txt (two names), and the rollback removes only its own entry.
    touch(backups() / "thesis.txt", "mine");
    auto out = apply();
    ASSERT_EQ(out.index(), 0u);
    EXPECT_EQ(names_in(backups()).size(), 2u);
    EXPECT_EQ(rollback_install_transaction(app, std::get<0>(out)), std::vector<std::string>{});
    EXPECT_SAME_TREE(before, snapshot_tree(root));
    EXPECT_EQ(names_in(backups()), std::vector<std::string>{"thesis.txt"});
}

// A link put in the plugin's backups folder's place while the run starts is
// not written through: the run stops before its first backup.
TEST_F(Apply, ALinkPutInPlaceOfTheBackupsDuringTheRunIsNotWrittenThrough) {
    // On every create_directory call, this fake first does the real work and then moves the
    // backups folder aside and puts a link to the user's folder in its place. The next write into
    // the backups therefore meets a link.
    struct SwapAfterBackupFolder : test_support::FailingFileOps {
        fs::path base, moved, users;
        Result<void> create_directory(const fs::path& dir) override {
            auto made = FailingFileOps::create_directory(dir);
            fs::rename(base, moved);
            fs::create_directory_symlink(users, base);
            return made;
        }
    } swap;
    swap.base = backups();
    swap.moved = env.root / "moved-backups";
    swap.users = env.root / "users-folder";
    touch(swap.users / "thesis.txt", "mine");
    const auto before = snapshot_tree(root), theirs = snapshot_tree(swap.users);
    ScopedFileOps scope(swap);
    auto out = apply();
    ASSERT_EQ(out.index(), 1u);
    EXPECT_EQ(std::get<1>(out).code, "BACKUP_FAILED");
    // The refusal names a path under the backups folder, and the user's folder stays untouched.
    EXPECT_TRUE(std::get<1>(out).message.starts_with("Could not back up files before overwriting them in the OBS "
                                                     "plugin folder: " + backups().string() + "/"))
        << std::get<1>(out).message;
    EXPECT_SAME_TREE(before, snapshot_tree(root));
    EXPECT_SAME_TREE(theirs, snapshot_tree(swap.users));
}

// This case expects no rollback sentence, since no file has been placed when the failure occurs.
TEST_F(Apply, BackupFolderFailureComesBeforeAnyChange) {
    // The backup folder is made before the first file is placed, even when
    // a created file comes first, so there is nothing to roll back.
    std::swap(ops[0], ops[1]);
    const auto before = snapshot_tree(root);
    test_support::FailingFileOps fail;
    // Fails the first creation of a backup folder.
    fail.fail_backup_dir = 1;
    ScopedFileOps scope(fail);
    auto out = apply();
    const auto& r = std::get<1>(out);
    EXPECT_EQ(r.code, "BACKUP_FAILED");
    // Named: the run's own backup folder, not only the system's error.
    EXPECT_TRUE(r.message.starts_with("Could not create a safe backup workspace before overwriting files in the OBS "
                                      "plugin folder: could not create the folder \"" + backups().string() + "/"))
        << r.message;
    EXPECT_TRUE(r.message.ends_with("\": No space left on device (os error 28)")) << r.message;
    // Nothing changed, so the message must not claim a rollback.
    EXPECT_FALSE(r.message.ends_with("rolled back."));
    EXPECT_SAME_TREE(before, snapshot_tree(root));

    // Failing at the very first operation: nothing to roll back, no sentence.
    std::swap(ops[0], ops[1]);
    test_support::FailingFileOps first;
    first.fail_backup_dir = 1;
    ScopedFileOps scope2(first);
    auto out2 = apply();
    const auto& r2 = std::get<1>(out2);
    EXPECT_FALSE(r2.message.ends_with("rolled back."));
}

TEST_F(Apply, CancelAtEachFileRollsBack) {
    const auto before = snapshot_tree(root);
    // at 0 raises the flag before the run starts; 1 to 4 raise it from the hook just before that
    // numbered copy.
    for (int at = 0; at <= 4; ++at) {
        flag->store(at == 0);
        test_support::FailingFileOps hook;
        hook.before_copy = [&](int n) {
            if (n == at) flag->store(true);
        };
        ScopedFileOps scope(hook);
        auto out = apply();
        // The flag raised before the fourth copy is never checked again, so the run succeeds and
        // is rolled back by hand to keep the tree check valid.
        if (at == 4) {  // set during the last copy: no later checkpoint in apply
            EXPECT_EQ(out.index(), 0u);
            rollback_install_transaction(app, std::get<0>(out));
        } else {
            const auto& r = std::get<1>(out);
            EXPECT_EQ(r.code, "CANCELED");
            EXPECT_EQ(r.message,
                      "The install was canceled before all files were copied. Changes from this run were rolled back.");
            EXPECT_EQ(events->last()["stage"], "canceled");
            EXPECT_EQ(events->last()["message"], "Download canceled");
        }
        // Every pass must leave the tree as before, so the next pass starts from the same state.
        EXPECT_SAME_TREE(before, snapshot_tree(root));
    }
}

// The three destinations are an absolute path outside, a ../ escape, and a path through a link
// inside root. Each is appended after the four valid operations, yet nothing may be copied.
TEST_F(Apply, DestinationsOutsideTheFolderAreRefusedBeforeAnyCopy) {
    fs::create_directories(env.root / "elsewhere");
    fs::create_directory_symlink(env.root / "elsewhere", root / "mod/linked");
    const auto before = snapshot_tree(env.root / "obs");
    // Each bad operation is pushed alone and popped after its run, so every run holds exactly one.
    for (auto bad : {InstallOperation{pkg / "b.dll", env.root / "elsewhere/b.dll", "x"},
                     InstallOperation{pkg / "b.dll", root / "../b.dll", "../b.dll"},
                     InstallOperation{pkg / "b.dll", root / "mod/linked/b.dll", "mod/linked/b.dll"}}) {
        ops.push_back(bad);
        auto out = apply();
        const auto& r = std::get<1>(out);
        EXPECT_EQ(r.code, "INSTALL_FAILED");
        EXPECT_NE(r.message.find("lies outside"), std::string::npos);
        ops.pop_back();
    }
    EXPECT_SAME_TREE(before, snapshot_tree(env.root / "obs"));
    // No copy reached the link's target.
    EXPECT_TRUE(fs::is_empty(env.root / "elsewhere"));
}

// a.dll becomes a link to a file outside root. The install must replace the link itself, and the
// rollback must bring the link back, with the outside file unchanged throughout.
TEST_F(Apply, LinksAreReplacedNotWrittenThroughAndComeBackOnRollback) {
    touch(env.root / "victim.txt", "victim");
    fs::remove(root / "mod/bin/a.dll");
    fs::create_symlink(env.root / "victim.txt", root / "mod/bin/a.dll");
    const auto before = snapshot_tree(root);
    auto out = apply();
    ASSERT_EQ(out.index(), 0u);
    EXPECT_EQ(test_support::read_file(env.root / "victim.txt"), "victim");
    EXPECT_FALSE(fs::is_symlink(root / "mod/bin/a.dll"));
    EXPECT_TRUE(rollback_install_transaction(app, std::get<0>(out)).empty());
    EXPECT_TRUE(fs::is_symlink(root / "mod/bin/a.dll"));
    EXPECT_SAME_TREE(before, snapshot_tree(root));
    EXPECT_EQ(test_support::read_file(env.root / "victim.txt"), "victim");
}

// Source modes 04444 and 02555 carry set-id bits. The placed files come out as 0644 and 0755:
// owner write is added, set-id bits are dropped, and execute permission is kept where the source
// had it.
TEST_F(Apply, PlacedFilesAreWritableWithoutSetIdBits) {
    ::chmod((pkg / "b.dll").c_str(), 04444);
    ::chmod((pkg / "c.dll").c_str(), 02555);
    ASSERT_EQ(apply().index(), 0u);
    struct stat b {}, c {};
    ::stat((root / "mod/bin/b.dll").c_str(), &b);
    ::stat((root / "mod/bin/c.dll").c_str(), &c);
    EXPECT_EQ(b.st_mode & 07777, 0644u);
    EXPECT_EQ(c.st_mode & 07777, 0755u);
}

// After a successful run, the first entry copy inside the rollback (the restore of a.dll) fails.
// That item is reported, and the backup copy is kept.
TEST_F(Apply, RestoreProblemsKeepTheBackupAndNameEachItem) {
    auto out = apply();
    ASSERT_EQ(out.index(), 0u);
    const auto& run = std::get<0>(out);
    test_support::FailingFileOps fail;
    fail.fail_entry_copy = 1;
    ScopedFileOps scope(fail);
    auto problems = rollback_install_transaction(app, run);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].rfind("Could not restore mod/bin/a.dll from backup: ", 0), 0u);
    EXPECT_TRUE(fs::exists(*run.transaction.backupRoot / "mod/bin/a.dll"));
    // compose_rollback_message appends the problems joined with " | " after the base text.
    EXPECT_EQ(compose_rollback_message("Base.", {"one", "two"}),
              "Base. Velkin attempted to roll back the changes from this run, but some items still need manual "
              "attention: one | two");
}

// A restore renames the backup back (a hard-linked backup is the original
// itself, not a copy of it), and what was restored is synced before the
// backup folder and the journal go; a failed sync keeps both.
TEST_F(Apply, RollbackRenamesBackupsBackAndSyncsBeforeTheyGo) {
    // The original inode is kept so the restore can be shown to rename the backed-up file back
    // rather than copy it.
    struct stat original {};
    ASSERT_EQ(::stat((root / "mod/bin/a.dll").c_str(), &original), 0);
    const auto before = snapshot_tree(root);
    const fs::path journals = data_folder() / "install-journals";
    // Each pass starts from before, since the previous pass's rollback restored the tree; the
    // failing-sync pass keeps its backup and journal.
    for (bool sync_fails : {false, true}) {
        SCOPED_TRACE(sync_fails ? "sync fails" : "sync works");
        auto out = apply();
        ASSERT_EQ(out.index(), 0u);
        const auto& run = std::get<0>(out);
        // This local shadows the fixture's ops only from here on; the apply() call above used the
        // fixture's operations.
        test_support::FailingFileOps ops;
        ops.fail_sync = sync_fails;
        ScopedFileOps scope(ops);
        auto problems = rollback_install_transaction(app, run);
        EXPECT_SAME_TREE(before, snapshot_tree(root));
        if (!sync_fails) {
            EXPECT_TRUE(problems.empty());
            // The sync runs between the restore and the removal of the backup folder; when the
            // sync fails, the removal is skipped.
            EXPECT_EQ(ops.steps, (std::vector<std::string>{"restore a.dll", "sync", "remove tree"}));
            struct stat restored {};
            ASSERT_EQ(::stat((root / "mod/bin/a.dll").c_str(), &restored), 0);
            EXPECT_EQ(restored.st_ino, original.st_ino);
            EXPECT_FALSE(fs::exists(*run.transaction.backupRoot));
            EXPECT_TRUE(fs::is_empty(journals));
        } else {
            ASSERT_EQ(problems.size(), 1u);
            EXPECT_EQ(problems[0].rfind("Could not make the restored files in " + root.string() + " durable: ", 0),
                      0u)
                << problems[0];
            EXPECT_EQ(ops.steps, (std::vector<std::string>{"restore a.dll", "sync"}));
            EXPECT_TRUE(fs::exists(*run.transaction.backupRoot));
            EXPECT_FALSE(fs::is_empty(journals));
        }
    }
}

// A placement that fails before its destination changed owes no restore:
// the rollback touches only what the run replaced, needs no attention, and
// has nothing to sync.
TEST_F(Apply, AFailedPlacementThatChangedNothingOwesNoRestore) {
    // The first placement (a.dll) fails before the destination changes. A restore would be the
    // second entry copy, which is also armed to fail, so entry_copies == 1 shows that no restore
    // was tried.
    const auto before = snapshot_tree(root);
    {
        test_support::FailingFileOps fail;
        fail.fail_copy = 1;        // a.dll, which exists, is never replaced
        fail.fail_entry_copy = 2;  // the first is its backup; a restore would be the second
        ScopedFileOps scope(fail);
        auto out = apply();
        ASSERT_EQ(out.index(), 1u);
        EXPECT_TRUE(std::get<1>(out).message.ends_with(" Changes from this run were rolled back."))
            << std::get<1>(out).message;
        EXPECT_EQ(fail.entry_copies, 1);
        EXPECT_EQ(fail.steps, std::vector<std::string>{"remove tree"});  // the backup folder, and no sync
        EXPECT_TRUE(names_in(data_folder() / "install-journals").empty());
        EXPECT_SAME_TREE(before, snapshot_tree(root));
        EXPECT_TRUE(!fs::exists(backups()) || fs::is_empty(backups()));
    }
    // Permission bits do not stop root, so the read-only case below is skipped there.
    if (::geteuid() == 0) return;  // permissions do not stop root
    // A read-only folder: the temporary file beside a.dll cannot be made.
    fs::permissions(root / "mod/bin", fs::perms::owner_write, fs::perm_options::remove);
    // Write permission is put back before any assertion, so a failed ASSERT cannot leave mod/bin
    // read-only for teardown.
    auto out = apply();
    fs::permissions(root / "mod/bin", fs::perms::owner_write, fs::perm_options::add);
    ASSERT_EQ(out.index(), 1u);
    EXPECT_TRUE(std::get<1>(out).message.ends_with(" Changes from this run were rolled back."))
        << std::get<1>(out).message;
    EXPECT_SAME_TREE(before, snapshot_tree(root));
    EXPECT_TRUE(!fs::exists(backups()) || fs::is_empty(backups()));
}

// A second operation onto a.dll must not back up the first operation's new bytes. Only one backup
// exists, and it holds "old-a".
TEST_F(Apply, ADestinationTwiceKeepsTheOriginalBackup) {
    ops.push_back(op("b.dll", "mod/bin/a.dll"));
    auto out = apply();
    ASSERT_EQ(out.index(), 0u);
    const auto& tx = std::get<0>(out).transaction;
    EXPECT_EQ(tx.backups.size(), 1u);
    EXPECT_EQ(test_support::read_file(*tx.backupRoot / "mod/bin/a.dll"), "old-a");
    EXPECT_EQ(test_support::read_file(root / "mod/bin/a.dll"), "new-b.dll");
    EXPECT_TRUE(rollback_install_transaction(app, std::get<0>(out)).empty());
    EXPECT_EQ(test_support::read_file(root / "mod/bin/a.dll"), "old-a");
}

// The second run overwrites the first run's files, so both runs make backup folders, and they must
// differ.
TEST_F(Apply, RunsInTheSameSecondGetTheirOwnBackupFolder) {
    auto first = apply();
    auto second = apply();
    ASSERT_EQ(first.index() + second.index(), 0u);
    EXPECT_NE(*std::get<0>(first).transaction.backupRoot, *std::get<0>(second).transaction.backupRoot);
}

// Only a destination that is not there is missing; one that cannot be
// looked up (a link round to itself) is named apart, with why.
TEST_F(Apply, VerificationCountsMissingDestinationsOnly) {
    // Right after the install, every destination exists.
    ASSERT_EQ(apply().index(), 0u);
    EXPECT_TRUE(collect_missing_destinations(ops).empty());
    fs::remove(root / "mod/bin/c.dll");
    fs::create_directories(root / "mod/bin/b.dll.d");
    // Pointing the operation at a folder shows that presence is checked, not file type.
    ops[1].destination = root / "mod/bin/b.dll.d";  // a folder counts as present
    fs::remove(root / "mod/data/sub/x.ini");
    // A relative link to its own name loops, so looking it up fails with ELOOP; it is reported as
    // unreadable, with the error detail, not as missing.
    fs::create_symlink("x.ini", root / "mod/data/sub/x.ini");
    const auto found = collect_missing_destinations(ops);
    EXPECT_EQ(found.missing, std::vector<std::string>{"mod/bin/c.dll"});
    EXPECT_EQ(found.unreadable,
              std::vector<std::string>{"mod/data/sub/x.ini (" + AppError::io_errno(ELOOP).detail() + ")"});
}

}  // namespace
}  // namespace velkin::installs
