#pragma once
// The install workspace: a fresh private folder in the temporary folder for
// one run ("velkin-<id>-" and six random characters, mode 0700), removed with
// everything in it when the run ends, whatever the outcome.

#include <filesystem>
#include <optional>
#include <string_view>

#include "model/error.hpp"

namespace velkin::installs {

class InstallWorkspace {
public:
    // Creates the folder (never reuses one); an I/O error when it cannot.
    static Result<InstallWorkspace> create(std::string_view plugin_id);

    InstallWorkspace(InstallWorkspace&& other) noexcept;
    InstallWorkspace& operator=(InstallWorkspace&&) = delete;
    InstallWorkspace(const InstallWorkspace&) = delete;
    ~InstallWorkspace();

    const std::filesystem::path& path() const { return path_; }
    // The workspace of the run on this thread (each run makes one and runs on
    // one worker thread), so its journal can name it; nullopt outside a run.
    static std::optional<std::filesystem::path> current();

private:
    explicit InstallWorkspace(std::filesystem::path p) : path_(std::move(p)) {}
    std::filesystem::path path_;
};

}  // namespace velkin::installs
