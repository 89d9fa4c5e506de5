#include "desktop/src/mid/mid.hpp"
#include "desktop/tests/support/fixture.hpp"
