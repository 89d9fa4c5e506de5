// The benchmark binary does not link the test-support library (benchmarks
// build without tests), so the photo fixture writer and the wait for written
// files to settle are compiled into it here, once; benchmark files include
// only their headers.
#include "desktop/tests/support/photo_fixtures.cpp"
#include "desktop/tests/support/volume_image.cpp"
