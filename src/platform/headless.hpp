#pragma once
// Services for running commands without a window: the headless invoker and
// the test bridge. Opening is recorded instead of launching a program, and the
// folder picker is answered by VELKIN_PICK_FOLDER (unset or empty: cancelled).

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/services.hpp"

namespace velkin::platform {

class RecordingOpener final : public Opener {
public:
    // `on_open` sees each target (e.g. to print it); may be empty.
    explicit RecordingOpener(std::function<void(const std::string&)> on_open = {}) : on_open_(std::move(on_open)) {}
    std::optional<std::string> open(std::string_view target) override;
    std::vector<std::string> opened() const;

private:
    mutable std::mutex m_;
    std::vector<std::string> opened_;
    std::function<void(const std::string&)> on_open_;
};

class ScriptedPicker final : public FolderPicker {
public:
    // With no answer given, reads VELKIN_PICK_FOLDER at each call.
    ScriptedPicker() = default;
    explicit ScriptedPicker(std::optional<std::string> answer) : answer_(std::move(answer)), fixed_(true) {}
    std::optional<std::string> pick_folder() override;

private:
    std::optional<std::string> answer_;
    bool fixed_ = false;
};

// The program a login entry written by a headless tool must start: the
// window program, not the tool. VELKIN_PROGRAM when set, else a `velkin`
// beside this binary or in the build tree's layout, else this binary.
std::filesystem::path window_program();

}  // namespace velkin::platform
