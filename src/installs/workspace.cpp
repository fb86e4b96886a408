#include "installs/workspace.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "installs/file_names.hpp"
#include "platform/folders.hpp"

namespace velkin::installs {

Result<InstallWorkspace> InstallWorkspace::create(std::string_view plugin_id) {
    // The id comes from the catalogue; keep it to one plain name component.
    std::string name = "velkin-" + safe_file_name(plugin_id, "plugin") + "-XXXXXX";
    std::string templ = (platform::temp_dir() / name).string();
    // mkdtemp picks an unused name and creates the folder with mode 0700.
    if (!::mkdtemp(templ.data())) return AppError::io_errno(errno);
    return InstallWorkspace(std::filesystem::path(templ));
}

InstallWorkspace::InstallWorkspace(InstallWorkspace&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

InstallWorkspace::~InstallWorkspace() {
    if (path_.empty()) return;
    // remove_all removes links themselves, never what they point to.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace velkin::installs
