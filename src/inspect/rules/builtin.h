// The built-in rule files, built into the program from the repository's
// rules/ folder (the build generates their table), so that tolinspect works
// as one file.
#pragma once

#include <cstddef>
#include <vector>

struct builtin_rule_file {
  const char* name;  // the file's name in rules/
  const char* data;
  std::size_t size;
};

// Every built-in rule file, in name order.
const std::vector<builtin_rule_file>& builtin_rule_files();
