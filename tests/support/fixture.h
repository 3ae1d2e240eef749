/* SPDX-License-Identifier: Apache-2.0 */
// The common test fixture: a fresh root directory per test, a reset recording
// platform, and a check that the test left no descriptor open.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/files.h"
#include "tests/support/recording_platform.h"

class FipsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The path under the test's root of a fixed path such as "/data/etc/fips_sys".
  std::string at(const std::string &fixed) const { return root_ + fixed; }
  rec::Platform &platform() const { return rec::platform(); }

  // Runs `body` as an ordinary user, where file permissions hold: directly when
  // the tests do not run as root, else in a child that owns the test's root and
  // has dropped to the unprivileged user. The body's failures fail the test.
  void as_ordinary_user(const std::function<void()> &body);

  // A directory beside the test's root, standing for the machine's own files:
  // nothing the library does in the unit may reach it. Made on first use.
  std::string outside(const std::string &name = "");

  std::string root_;

 private:
  int open_fds_ = 0;
};

// Number of descriptors the process holds open.
int count_open_fds();
