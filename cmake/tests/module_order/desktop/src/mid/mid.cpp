#include "desktop/src/mid/mid.hpp"
#include "desktop/src/mid/part/part.hpp"
