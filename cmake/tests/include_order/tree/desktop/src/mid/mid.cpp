/*
 * Passes low() on; its declaration arrives through mid.hpp, not by a direct include.
 */
#include "desktop/src/mid/mid.hpp"

int mid() { return low(); }
