// The build's tools may use the test fixtures.
#include "desktop/src/high/high.hpp"
#include "desktop/tests/support/fixture.hpp"

int main() { return high() + fixture() == 0 ? 1 : 0; }
