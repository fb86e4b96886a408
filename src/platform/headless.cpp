#include "platform/headless.hpp"

#include <cstdlib>

#include "platform/autostart.hpp"
#include "platform/folders.hpp"

namespace velkin::platform {

std::optional<std::string> RecordingOpener::open(std::string_view target) {
    std::string t(target);
    {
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
    const char* v = std::getenv("VELKIN_PICK_FOLDER");
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

namespace {

// The login entry must start the window program, not the tool that wrote it:
// VELKIN_PROGRAM when set, else a `velkin` beside this binary or in the
// build tree's layout, else this binary.
std::filesystem::path window_program() {
    if (const char* v = std::getenv("VELKIN_PROGRAM"); v && *v) return v;
    auto self = current_executable();
    for (auto candidate : {self.parent_path() / "velkin", self.parent_path().parent_path() / "src" / "lib" / "velkin"}) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    return self;
}

}  // namespace

void install_headless_services(AppContext& app, std::function<void(const std::string&)> on_open) {
    app.opener = std::make_shared<RecordingOpener>(std::move(on_open));
    app.picker = std::make_shared<ScriptedPicker>();
    app.autostart = std::make_shared<XdgAutostart>(app.info.identifier, app.info.name, window_program());
}

}  // namespace velkin::platform
