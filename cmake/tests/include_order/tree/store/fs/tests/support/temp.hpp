/*
 * Supplies the constant 2 that fixture() passes on, inline for use from a header.
 */
#pragma once
inline int temp() { return 2; }
