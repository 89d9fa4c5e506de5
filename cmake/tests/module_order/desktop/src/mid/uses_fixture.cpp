#include "desktop/tests/support/fixture.hpp"
