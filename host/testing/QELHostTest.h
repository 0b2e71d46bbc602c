// The fixture every test of the project derives from: each test starts from a clean host and must
// end with the reference accounting balanced.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qelhost/Testing.h"

namespace qelhost::testing {

class QELHostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // Fails the test, naming each object, when an object is still alive or was released once too often.
  void TearDown() override;

  // Diagnostics texts written since the test began.
  static std::vector<std::string> DiagnosticTexts();
  // How many assertion reports the module wrote since the test began (or since ClearDiagnosticLog).
  static int AssertionCount();
};

}  // namespace qelhost::testing
