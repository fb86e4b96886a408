#include "installs/sources/workspace.hpp"

#include <string>

#include "installs/sources/file_names.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"

namespace velkin::installs {

namespace {
thread_local std::filesystem::path t_current;
}  // namespace

std::optional<std::filesystem::path> InstallWorkspace::current() {
    if (t_current.empty()) return std::nullopt;
    return t_current;
}

Result<InstallWorkspace> InstallWorkspace::create(std::string_view plugin_id) {
    // The id comes from the catalogue; keep it to one plain name component.
    const std::string name = "velkin-" + safe_file_name(plugin_id, "plugin") + "-";
    auto made = platform::fs::make_unique_directory(platform::temp_dir() / name);
    if (!made) return made.error();
    t_current = made.value();
    return InstallWorkspace(std::move(made.value()));
}

InstallWorkspace::InstallWorkspace(InstallWorkspace&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

InstallWorkspace::~InstallWorkspace() {
    if (path_.empty()) return;
    if (t_current == path_) t_current.clear();
    (void)platform::fs::remove_tree(path_);
}

}  // namespace velkin::installs
