#include "lib/shell.hpp"

int main(int argc, char** argv) { velkin::shell::run(argc, argv); }
