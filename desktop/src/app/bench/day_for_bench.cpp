// The benchmark binary does not link the test-support libraries (benchmarks
// build without tests): the generated picture day, the private keyring and
// the assembled application are compiled into it here, once (the loopback
// platform comes with the upload benchmark's fakes).
#include "desktop/src/app/tests/support/day_app.cpp"
#include "desktop/tests/support/picture_day.cpp"
#include "session/keychain/tests/support/private_keyring.cpp"
