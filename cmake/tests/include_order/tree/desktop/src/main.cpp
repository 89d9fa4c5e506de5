/*
 * Exits 0 when window() gives a nonzero value; here it gives 2.
 */
#include "desktop/src/shell/window.hpp"

int main() { return window() == 0 ? 1 : 0; }
