#pragma once

namespace velkin::shell {

// Starts the desktop program: configuration, window, tray, page bridge and
// the GTK main loop. Does not return: the process ends with code 0 on
// "Quit", on the last window closing, or on SIGTERM/SIGINT, and with 101 on
// a fatal start-up error. A start while another copy of this user runs
// brings that copy's window forward and ends with code 0 (1 when the running
// copy does not answer).
[[noreturn]] void run(int argc, char** argv);

}  // namespace velkin::shell
