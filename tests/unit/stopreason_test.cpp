#include "collector/stopreason.h"

#include <gtest/gtest.h>

#include <io.h>

#include <cstdio>
#include <string>

#include "support/winfs.h"

namespace {

// What print_stop_reason writes on standard output.
std::string printed(int location) {
  const std::string dir = winfs::make_temp_dir("stopreason");
  const std::string file = dir + "\\out.txt";
  std::fflush(stdout);
  int saved = _dup(_fileno(stdout));
  if (saved < 0 || std::freopen(file.c_str(), "w", stdout) == nullptr) return "(not captured)";
  print_stop_reason(location);
  std::fflush(stdout);
  _dup2(saved, _fileno(stdout));
  _close(saved);
  std::string text;
  for (char c : winfs::read_file(file))
    if (c != '\r') text += c;  // standard output is in text mode
  winfs::remove_tree(dir);
  return text;
}

TEST(StopReason, OneLineEndingWithTheLocation) {
  EXPECT_EQ("A directory of the application search path in TOLINFO5PATH is longer than 258 "
            "characters (location 343)\n",
            printed(343));
  // A location without a text still gives its number.
  EXPECT_EQ(nullptr, stop_reason(12345));
  EXPECT_EQ("The start-up stopped for a reason without a description (location 12345)\n",
            printed(12345));
}

}  // namespace
