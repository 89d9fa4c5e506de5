/*
 * Declares mid() and brings in low() by a path relative to this folder.
 */
#pragma once
#include "../low/low.hpp"
int mid();
