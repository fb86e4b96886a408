#pragma once

namespace velkin::invoke {

// velkin-invoke --install-folder PLUGIN-ID FOLDER [--overwrite]
int run_install_folder(int argc, char** argv);

}  // namespace velkin::invoke
