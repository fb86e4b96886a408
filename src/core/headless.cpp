/*
 * Replaces the application's opener, folder picker and autostart with headless ones: a recording
 * opener built with on_open, a scripted picker, and an XDG autostart entry.
 */
#include "core/headless.hpp"

#include "platform/autostart.hpp"
#include "platform/headless.hpp"

namespace velkin {

void install_headless_services(AppContext& app, std::function<void(const std::string&)> on_open) {
    app.opener = std::make_shared<platform::RecordingOpener>(std::move(on_open));
    app.picker = std::make_shared<platform::ScriptedPicker>();
    app.autostart =
        std::make_shared<platform::XdgAutostart>(app.info.identifier, app.info.name, platform::window_program());
}

}  // namespace velkin
