/*
 * Wraps temp() as fixture(), inline so that including sources do not clash.
 */
#pragma once
#include "store/fs/tests/support/temp.hpp"
inline int fixture() { return temp(); }
