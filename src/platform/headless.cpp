/*
 * Implements the headless opener, which records each target instead of launching a program, the
 * folder picker, answered by a fixed value or by the environment, and the lookup of the window
 * program.
 */
#include "platform/headless.hpp"

#include "platform/env.hpp"
#include "platform/folders.hpp"
#include "platform/fs.hpp"

namespace velkin::platform {

std::optional<std::string> RecordingOpener::open(std::string_view target) {
    std::string t(target);
    {
        // The lock covers only the list, and the callback runs after it is released, so the
        // callback may call opened() without deadlocking.
        std::lock_guard lk(m_);
        opened_.push_back(t);
    }
    if (on_open_) on_open_(t);
    return std::nullopt;
}

std::vector<std::string> RecordingOpener::opened() const {
    std::lock_guard lk(m_);
    return opened_;
}

std::optional<std::string> ScriptedPicker::pick_folder() {
    if (fixed_) return answer_;
    return env_var("VELKIN_PICK_FOLDER");
}

std::filesystem::path window_program() {
    if (auto v = env_var("VELKIN_PROGRAM")) return *v;
    auto self = current_executable();
    for (auto candidate : {self.parent_path() / "velkin", self.parent_path().parent_path() / "src" / "desktop" / "velkin"})
        if (fs::resolved_type(candidate) == fs::EntryType::File) return candidate;
    return self;
}

}  // namespace velkin::platform
