/*
 * Hands high() on as window(), so the 2 computed there reaches main().
 */
#include "desktop/src/shell/window.hpp"

#include "desktop/src/high/high.hpp"

int window() { return high(); }
