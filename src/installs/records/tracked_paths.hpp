#pragma once
// The recorded paths of an install (a record's installedFiles): how the
// uninstall reads one back, and whether a file's name can be recorded so
// that reading it back names that file again. The record is JSON text, so it
// holds only valid UTF-8; records may come from Windows, so "\" separates
// as "/" does.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkin::installs {

// What a recorded path names: a plain relative path below the install
// folder, a path refused outright (absolute, drive, root or ".."), or one that
// names no file at all (empty or only "." parts).
enum class TrackedPathForm { Relative, Refused, Empty };

// The parts of a recorded path below its folder: nullopt when refused (a
// root, a drive, also after leading "." parts, any "..", a NUL), empty parts
// and "." dropped.
std::optional<std::vector<std::string>> split_tracked_path(std::string_view tracked, TrackedPathForm& form);

// Why the file at `on_disk` (its path's bytes below the record's folder, "/"
// between folders) cannot be recorded as `tracked`, as a clause that follows
// the file's name ("has a name that is not valid UTF-8"); nullopt when the
// record holds `tracked` as it is and reads it back as `on_disk`.
std::optional<std::string> unrecordable_reason(std::string_view tracked, std::string_view on_disk);
// That clause for a name, or a folder's path, that is not UTF-8.
inline constexpr std::string_view kNotUtf8Name = "has a name that is not valid UTF-8";

// "the file "<path>" <why>, so Velkin's install record could not name it
// exactly and an uninstall could not remove it", the path escaped; `what` is
// "file" or "folder".
std::string unrecordable_text(std::string_view what, std::string_view path, std::string_view why);

// "the path of "<path>" in <where> is longer than this system allows", the
// path escaped: a file the system cannot name there.
std::string too_long_text(std::string_view path, std::string_view where);

// A path's bytes for a message: valid UTF-8 as it is, control characters as
// \n, \t, \r or \xHH, and every byte that is no UTF-8 as \xHH.
std::string escaped_path(std::string_view bytes);

}  // namespace velkin::installs
