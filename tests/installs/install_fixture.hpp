#pragma once
// Shared pieces of the install engine tests: a recording event sink, a
// snapshot of a folder tree (to prove a rollback leaves it byte-identical),
// and a sandboxed application with an OBS folder configured.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "fixtures/command_fixture.hpp"
#include "fixtures/invoke_run.hpp"
#include "installs/apply/file_ops.hpp"
#include "installs/apply/journal.hpp"
#include "core/registries.hpp"
#include "model/json.hpp"
#include "model/records.hpp"

namespace velkin::test_support {

class RecordingEvents final : public EventSink {
public:
    void emit(std::string_view event, const std::string& payload_json) override {
        std::lock_guard lk(m_);
        names.emplace_back(event);
        payloads.push_back(json::Value::parse(payload_json));
    }
    // These three may be called while a run still sends events.
    std::vector<json::Value> of_stage(const std::string& stage) const {
        std::lock_guard lk(m_);
        std::vector<json::Value> out;
        for (const auto& p : payloads)
            if (p["stage"] == stage) out.push_back(p);
        return out;
    }
    std::size_t count() const {
        std::lock_guard lk(m_);
        return payloads.size();
    }
    std::vector<json::Value> since(std::size_t first) const {
        std::lock_guard lk(m_);
        return {payloads.begin() + static_cast<std::ptrdiff_t>(std::min(first, payloads.size())), payloads.end()};
    }
    const json::Value& last() const { return payloads.back(); }

    // Read directly only once the run has ended.
    std::vector<std::string> names;
    std::vector<json::Value> payloads;

private:
    mutable std::mutex m_;
};

// One entry of a tree: kind, size, SHA-256 of the content (or the link
// target) and the mode bits.
struct TreeItem {
    char kind;  // 'f' file, 'd' folder, 'l' link, 'o' other
    std::uintmax_t size = 0;
    std::string digest;
    unsigned mode = 0;
    bool operator==(const TreeItem&) const = default;
};
using TreeSnapshot = std::map<std::string, TreeItem>;

inline std::string sha256_hex(const std::string& data) {
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (unsigned char c : out) {
        s += hex[c >> 4];
        s += hex[c & 15];
    }
    return s;
}

inline TreeSnapshot snapshot_tree(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    TreeSnapshot snap;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(root, ec))) return snap;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path& p = it->path();
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) continue;
        TreeItem item;
        item.mode = st.st_mode & 07777;
        if (S_ISLNK(st.st_mode)) {
            item.kind = 'l';
            item.digest = fs::read_symlink(p, ec).string();
        } else if (S_ISDIR(st.st_mode)) {
            item.kind = 'd';
        } else if (S_ISREG(st.st_mode)) {
            item.kind = 'f';
            item.size = static_cast<std::uintmax_t>(st.st_size);
            item.digest = sha256_hex(read_file(p));
        } else {
            item.kind = 'o';
        }
        snap[fs::relative(p, root).generic_string()] = item;
    }
    return snap;
}

// Readable differences, for assertion messages.
inline std::string tree_diff(const TreeSnapshot& a, const TreeSnapshot& b) {
    std::string out;
    for (const auto& [k, v] : a)
        if (!b.count(k)) out += "  gone: " + k + "\n";
        else if (!(b.at(k) == v)) out += "  changed: " + k + "\n";
    for (const auto& [k, v] : b)
        if (!a.count(k)) out += "  new: " + k + "\n";
    return out;
}

// The names in a folder, sorted; none when it is missing.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        out.push_back(it->path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

#define EXPECT_SAME_TREE(before, after) EXPECT_TRUE((before) == (after)) << ::velkin::test_support::tree_diff(before, after)

// Real operations that fail on request: the n-th package copy, the n-th
// folder creation, the n-th backup copy or restore, the sync, the state
// update. A hook can also run before a given copy (to cancel mid-run, say).
// `steps` lists the restores, syncs and tree removals in the order made.
class FailingFileOps : public installs::InstallFileOps {
public:
    int fail_copy = 0, fail_mkdir = 0, fail_entry_copy = 0, fail_backup_dir = 0;
    bool fail_state = false, fail_sync = false;
    int copies = 0, mkdirs = 0, entry_copies = 0, backup_dirs = 0;
    std::function<void(int)> before_copy;
    std::vector<std::string> steps;

    Result<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to,
                           platform::fs::FilePlacer& placer) override {
        ++copies;
        if (before_copy) before_copy(copies);
        if (copies == fail_copy) {
            // A new destination gets a partial file, as a full disk would
            // leave; an existing one stays as it was, since the real copy
            // replaces it only by its final rename.
            std::error_code ec;
            if (!std::filesystem::exists(std::filesystem::symlink_status(to, ec))) write_file(to, "partial");
            return AppError::io_errno(ENOSPC);
        }
        return InstallFileOps::copy_file(from, to, placer);
    }
    Result<void> create_directories(const std::filesystem::path& dir) override {
        if (++mkdirs == fail_mkdir) return AppError::io_errno(ENOSPC);
        return InstallFileOps::create_directories(dir);
    }
    Result<void> create_directory(const std::filesystem::path& dir) override {
        if (++backup_dirs == fail_backup_dir) return AppError::io_errno(ENOSPC);
        return InstallFileOps::create_directory(dir);
    }
    Result<void> copy_entry(const std::filesystem::path& from, const std::filesystem::path& to) override {
        if (++entry_copies == fail_entry_copy) return AppError::io_errno(EIO);
        return InstallFileOps::copy_entry(from, to);
    }
    Result<void> backup_entry(const std::filesystem::path& from, const std::filesystem::path& to) override {
        if (++entry_copies == fail_entry_copy) return AppError::io_errno(EIO);
        return InstallFileOps::backup_entry(from, to);
    }
    Result<void> restore_entry(const std::filesystem::path& from, const std::filesystem::path& to) override {
        steps.push_back("restore " + to.filename().string());
        if (++entry_copies == fail_entry_copy) return AppError::io_errno(EIO);
        return InstallFileOps::restore_entry(from, to);
    }
    Result<void> sync_file_system(const std::filesystem::path& path) override {
        steps.push_back("sync");
        if (fail_sync) return AppError::io_errno(EIO);
        return InstallFileOps::sync_file_system(path);
    }
    Result<void> remove_tree(const std::filesystem::path& path) override {
        steps.push_back("remove tree");
        return InstallFileOps::remove_tree(path);
    }
    Result<void> update_state(AppContext& app,
                              const std::function<Result<void>(model::PersistedState&)>& change) override {
        if (fail_state) return AppError::io_errno(ENOSPC);
        return InstallFileOps::update_state(app, change);
    }
};

class InstallTest : public CommandTest {
protected:
    InstallTest() {
        events = std::make_shared<RecordingEvents>();
        app.events = events;
        obs_root = env.root / "obs-studio";
        make_obs(obs_root);
    }

    // Stores the OBS folder (portable layouts place plugins inside it).
    void configure_obs(bool portable = true, const std::string& scope = "user") {
        if (portable) write_file(obs_root / "portable_mode.txt", "");
        auto s = load_state();
        s.settings.obsPath = obs_root.string();
        s.settings.installScope = scope;
        save_state(s);
    }
    std::filesystem::path portable_plugins() const { return obs_root / "data/plugins"; }

    // What a run of `id` killed part way through leaves: each of `files`
    // (below the portable plugins folder; true for one that existed before)
    // now holds `placed`, the original of each that existed waits in the
    // run's backup folder, and the run's journal names them all.
    void leave_dead_run(const std::string& id, const std::vector<std::pair<std::string, bool>>& files,
                        const std::string& placed, long pid = 0) {
        installs::JournalContent c;
        c.pluginId = id;
        c.pid = pid;
        c.installedAt = "2024-05-01T00:00:00+00:00";
        c.installRoot = portable_plugins();
        c.backupRoot = data_folder() / "install-backups" / id / "20240501-000000";
        for (const auto& [rel, existed] : files) {
            c.operations.push_back({portable_plugins() / rel, rel, existed});
            if (existed) touch(*c.backupRoot / rel, read_file(portable_plugins() / rel));
            touch(portable_plugins() / rel, placed);
        }
        touch(data_folder() / "install-journals/run-1.journal", installs::write_journal_text(c));
    }

    std::shared_ptr<RecordingEvents> events;
    std::filesystem::path obs_root;
};

// Hands everything below `root` (and it) to `user`, links as links.
inline void give_to(const std::filesystem::path& root, RunAs user) {
    ASSERT_EQ(::lchown(root.c_str(), user.uid, user.gid), 0) << root;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        ASSERT_EQ(::lchown(e.path().c_str(), user.uid, user.gid), 0) << e.path();
}

// A user who owns the OBS folder but changed the rights of a folder in it:
// velkin-invoke runs as nobody, for whom modes count (root passes every one),
// so these tests need root to start it. SetUp configures the OBS folder and
// writes the add-on's package; a subclass's SetUp returns when it skipped.
class AsNobodyTest : public InstallTest {
protected:
    using P = std::filesystem::perms;
    static constexpr P kShut = P::none;
    static constexpr P kEnterOnly = P::owner_exec;
    static constexpr P kListOnly = P::owner_read | P::group_read | P::others_read;
    static constexpr P kReadOnly = kListOnly | P::owner_exec | P::group_exec | P::others_exec;
    static constexpr P kOpen = P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec;

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to run velkin-invoke as a user that modes apply to";
        configure_obs();
        for (const auto& f : files) touch(pkg / f, f);
    }
    void give_to_nobody(const std::filesystem::path& root) { give_to(root, kNobody); }
    InvokeOutcome run_as_nobody(const std::vector<std::string>& args) { return run_invoke(args, {}, {}, kNobody); }
    // velkin-invoke with `args` as nobody; its reply (null when it failed).
    json::Value as_nobody(const std::vector<std::string>& args) {
        auto out = run_as_nobody(args);
        EXPECT_EQ(out.status, 0) << out.out << out.err;
        return out.status == 0 ? json::Value::parse(out.out) : json::Value();
    }

    // The add-on's package.
    const std::vector<std::string> files = {"move-transition/bin/64bit/move-transition.dll",
                                            "move-transition/data/locale/de-DE.ini",
                                            "move-transition/data/locale/en-US.ini"};
    const std::filesystem::path pkg = env.root / "pkg";
};

}  // namespace velkin::test_support
