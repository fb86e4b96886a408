/*
 * Caps heap arenas and records the "main" startup phase, then runs the shell.
 */
#include "desktop/heap.hpp"
#include "desktop/shell.hpp"
#include "desktop/startup_trace.hpp"

int main(int argc, char** argv) {
    velkin::shell::limit_heap_arenas();
    velkin::shell::startup_phase("main");
    velkin::shell::run(argc, argv);
}
