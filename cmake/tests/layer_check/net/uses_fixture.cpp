#include "provider/tests/support/fake.hpp"
