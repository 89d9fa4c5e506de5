/*
 * Runs the shell from the command line; its result is the exit code.
 */
#include "desktop/src/shell/shell.hpp"

int main(int argc, char** argv) { return zev::shell::run({}, zev::shell::launch_from(argc, argv)); }
