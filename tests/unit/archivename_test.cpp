#include "collector/archivename.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ArchiveHostPart, CutsAtTheFirstDotAndReplacesWhatAFileNameCannotHold) {
  const struct {
    const char* found;
    const char* part;
  } cases[] = {
      {"vm", "vm"},
      {"host.example.com", "host"},
      {"sub\\x", "sub_x"},             // a backslash would name a directory
      {"a/b:c", "a_b_c"},
      {"w*i?l<d>c|a\"rd", "w_i_l_d_c_a_rd"},
      {"tab\there\x01\x1f\x7f", "tab_here___"},
      {"..\\..\\up", ""},              // cut before any separator counts
      {"x\\y.z\\w", "x_y"},
      {"", ""},
      {"caf\xe9-host_1", "caf\xe9-host_1"},  // other bytes stay as found
      // Cut to a host name label's 63 characters, after the replacements.
      {"0123456789012345678901234567890123456789012345678901234567890123",
       "012345678901234567890123456789012345678901234567890123456789012"},
      {"01234567890123456789012345678901234567890123456789012345678901\\.x",
       "01234567890123456789012345678901234567890123456789012345678901_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.found);
    std::string host = c.found;
    archive_host_part(host.data());
    EXPECT_EQ(std::string(c.part), host.c_str());
  }
}

}  // namespace
