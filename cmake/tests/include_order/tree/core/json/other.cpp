/*
 * Forwards to strict(), whose header is found beside this source by its bare name.
 */
#include "strict.hpp"

int other() { return strict(); }
