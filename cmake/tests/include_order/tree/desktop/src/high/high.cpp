/*
 * Adds mid() and low(), 1 + 1 = 2; mid() arrives through its own header.
 */
#include "desktop/src/high/high.hpp"

#include "desktop/src/low/low.hpp"

int high() { return mid() + low(); }
