// The benchmark binary does not link the test-support library (benchmarks
// build without tests), so the photo fixture writer is compiled into it
// here, once; benchmark files include only its header.
#include "desktop/tests/support/photo_fixtures.cpp"
