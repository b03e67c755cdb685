#include "collector/netcheck.h"

#include <gtest/gtest.h>

namespace {

TEST(NetcheckTimeLimit, FromTheSetting) {
  const struct {
    const char* setting;
    DWORD ms;
    const char* refused;  // the reason, null when the text is taken
  } cases[] = {
      {nullptr, 600000, nullptr},            // no setting: ten minutes
      {"3", 3000, nullptr},
      {"+3", 3000, nullptr},
      {"0", INFINITE, nullptr},              // no limit
      {"-5", INFINITE, nullptr},
      {"4294967", 4294967000u, nullptr},
      {"4294968", INFINITE - 1, nullptr},    // the longest wait short of no limit
      {"2147483647", INFINITE - 1, nullptr},
      {"-2147483648", INFINITE, nullptr},
      // Not a whole number of seconds: the default holds.
      {"abc", 600000, "not a whole number of seconds"},
      {"", 600000, "not a whole number of seconds"},
      {"-", 600000, "not a whole number of seconds"},
      {"1e9", 600000, "not a whole number of seconds"},
      {"90s", 600000, "not a whole number of seconds"},
      {" 3", 600000, "not a whole number of seconds"},
      {"2.5", 600000, "not a whole number of seconds"},
      // Beyond what a setting's number holds: refused, not taken as another number.
      {"2147483648", 600000, "out of range"},
      {"+2147483648", 600000, "out of range"},
      {"99999999999", 600000, "out of range"},
      {"000000000002147483648", 600000, "out of range"},
      {"-2147483649", 600000, "out of range"},
      {"184467440737095516160", 600000, "out of range"},  // 2^64 * 10: no wrap
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(none)");
    const netcheck_limit limit = netcheck_time_limit(c.setting);
    EXPECT_EQ(limit.wait_ms, c.ms);
    EXPECT_STREQ(limit.refused, c.refused);
  }
}

}  // namespace
