// The benchmark binary does not link the test-support libraries (benchmarks
// build without tests), so the loopback platform and the run stand-in are
// compiled into it here, once.
#include "desktop/src/upload/send/tests/support/send_run.cpp"
#include "provider/tests/support/fake_platform.cpp"
