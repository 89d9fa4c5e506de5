/*
 * Declares high() and hands mid() and low() on to whoever includes it.
 */
#pragma once
#include <desktop/src/mid/mid.hpp>
int high();
