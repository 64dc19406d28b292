// The window tests' application, the one of the web view tests: created once, after the store
// scheme is registered, when the tests run (listing the tests needs no display).
#include "web_test_support.h"

namespace {
const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new webtest::AppEnvironment);
}  // namespace
