#include "core/json/strict.hpp"

// An include that does not take effect is not the compiler's.
#if 0
#include <store/fs/files.hpp>
#endif

int strict() { return 1; }
