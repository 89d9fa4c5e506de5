#include "desktop/src/shell/shell.hpp"

int main() { return zev::shell::run(); }
