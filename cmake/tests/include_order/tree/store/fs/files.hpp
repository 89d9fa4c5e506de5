/*
 * Declares files() and brings strict() along for the sources that include it.
 */
#pragma once
#include <core/json/strict.hpp>
int files();
