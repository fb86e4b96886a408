#pragma once

namespace velkin::invoke {

// velkin-invoke --extract FILE-TYPE ARCHIVE DEST
int run_extract(int argc, char** argv);
// velkin-invoke --plan PLUGIN-ID FOLDER
int run_plan(int argc, char** argv);

}  // namespace velkin::invoke
