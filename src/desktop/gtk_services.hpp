#pragma once
// The desktop's own services: GIO's default handlers for opening things and
// GTK's native folder chooser.

#include "platform/services.hpp"

namespace velkin::shell {

// Opens links, files and folders with the user's default application,
// through GIO (no shell is involved).
class GioOpener final : public platform::Opener {
public:
    std::optional<std::string> open(std::string_view target) override;
};

// The native folder chooser, modal, with no owner window. Runs on the GTK
// main thread; it spins its own loop until the user closes it.
class GtkFolderPicker final : public platform::FolderPicker {
public:
    std::optional<std::string> pick_folder() override;
};

}  // namespace velkin::shell
