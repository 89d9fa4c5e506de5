/*
 * Hands strict() on as files(); its declaration comes in through files.hpp.
 */
#include "store/fs/files.hpp"

int files() { return strict(); }
