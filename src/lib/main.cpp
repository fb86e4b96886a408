/*
 * Records the "main" start-up phase, then hands the arguments to the shell.
 */
#include "lib/shell.hpp"
#include "lib/startup_trace.hpp"

int main(int argc, char** argv) {
    velkin::shell::startup_phase("main");
    velkin::shell::run(argc, argv);
}
