#include "provider/tests/support/fake.hpp"
#include "net/uses_fixture.hpp"
