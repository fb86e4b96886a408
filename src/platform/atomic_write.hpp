#pragma once
// Replaces a file's content so that a crash or power loss leaves either the
// old file or the whole new one, never a truncated mix: the text goes to a
// new file in the same folder, is synced to disk, and is renamed over the
// target.

#include <filesystem>
#include <string_view>

#include "model/error.hpp"

namespace velkin::platform {

// The target's folder must exist. Failures are I/O errors with the system's
// text; the temporary file is removed on failure.
Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view data);

// Test seam: called with the synced temporary file just before the rename.
// A test can end the process there to stand in for a crash. Null: no call.
using BeforeRenameHook = void (*)(const std::filesystem::path& temporary);
void set_before_rename_hook(BeforeRenameHook hook);

}  // namespace velkin::platform
