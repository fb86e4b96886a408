#pragma once

#include "model/enums.hpp"

namespace velkin::invoke {

// The FILE-TYPE words --extract takes: the archive kinds extraction supports
// (the others are refused as one-click installs refuse them).
inline constexpr model::PackageFileType kExtractableFileTypes[] = {model::PackageFileType::Zip,
                                                                   model::PackageFileType::TarXz};

// velkin-invoke --extract FILE-TYPE ARCHIVE DEST
int run_extract(int argc, char** argv);
// velkin-invoke --plan PLUGIN-ID FOLDER
int run_plan(int argc, char** argv);

}  // namespace velkin::invoke
