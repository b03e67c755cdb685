// A fixture for tests that work on real files: a fresh directory under the
// Windows temporary directory for each test, removed with its contents after
// it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/winfs.h"

class TempDirTest : public testing::Test {
 protected:
  // tag names the directory, so that a leftover tells which test made it.
  explicit TempDirTest(const char* tag) : tag_(tag) {}

  void SetUp() override {
    dir_ = winfs::make_temp_dir(tag_);
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { winfs::remove_tree(dir_); }

  std::string dir_;  // Windows path, without a trailing backslash

 private:
  const char* tag_;
};
