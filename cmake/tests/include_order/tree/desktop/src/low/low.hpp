/*
 * Defines low() inline, so several sources can include it without clashing definitions.
 */
#pragma once
#include "store/fs/files.hpp"
inline int low() { return files(); }
