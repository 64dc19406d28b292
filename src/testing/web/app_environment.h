#pragma once
// The application of a test program, created once for the whole run when the tests run (listing
// the tests needs none), and deleted after the last test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace webtest {

template <class Application>
class ApplicationEnvironment : public ::testing::Environment {
 public:
  explicit ApplicationEnvironment(const char *programName) : name_(programName) {}

  void SetUp() override { app_ = std::make_unique<Application>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  // The application keeps references to these for its life.
  std::string name_;
  int argc_ = 1;
  char *argv_[2] = {name_.data(), nullptr};
  std::unique_ptr<Application> app_;
};

}  // namespace webtest
