// Environment variables set for one test and put back as they were.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

  // Sets name to value; a null value removes the variable, an empty one
  // leaves it set and empty. Fails when getenv does not then give the value.
  ::testing::AssertionResult set(const char* name, const char* value);
  ::testing::AssertionResult set(const char* name, const std::string& value) {
    return set(name, value.c_str());
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
