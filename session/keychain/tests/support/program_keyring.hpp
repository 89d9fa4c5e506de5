#pragma once

// A test fixture whose suite shares one private keyring: the session bus is
// taken once per process, so every test of the program uses the same one.

#include <gtest/gtest.h>

#include "session/keychain/tests/support/private_keyring.hpp"

namespace zev::keychain::testing {

template <class Base = ::testing::Test>
class ProgramKeyring : public Base {
protected:
    static void SetUpTestSuite() { keyring_ = new PrivateKeyring(); }
    static void TearDownTestSuite() {
        delete keyring_;
        keyring_ = nullptr;
    }
    static inline PrivateKeyring* keyring_ = nullptr;
};

}  // namespace zev::keychain::testing
