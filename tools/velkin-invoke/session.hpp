#pragma once
#include "core/dispatcher.hpp"

namespace velkin::tools {

// `velkin-invoke --session`: one command per line on standard input ("NAME"
// or "NAME {json}"), run in order in this process. Each reply is one line of
// compact JSON on standard output, a rejection "error: " and its text as a
// JSON string. Exit code 0 when every command answered with a reply.
int run_session(Dispatcher& dispatcher);

}  // namespace velkin::tools
