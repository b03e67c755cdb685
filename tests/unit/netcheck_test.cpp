#include "collector/netcheck.h"

#include <gtest/gtest.h>

namespace {

TEST(NetcheckTimeLimit, FromTheSetting) {
  const struct {
    const char* setting;
    DWORD ms;
    bool refused;
  } cases[] = {
      {nullptr, 600000, false},            // no setting: ten minutes
      {"3", 3000, false},
      {"+3", 3000, false},
      {"0", INFINITE, false},              // no limit
      {"-5", INFINITE, false},
      {"4294967", 4294967000u, false},
      {"4294968", INFINITE - 1, false},    // the longest wait short of no limit
      {"99999999999", INFINITE - 1, false},
      // Not a whole number of seconds: the default holds.
      {"abc", 600000, true},
      {"", 600000, true},
      {"-", 600000, true},
      {"1e9", 600000, true},
      {"90s", 600000, true},
      {" 3", 600000, true},
      {"2.5", 600000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(none)");
    const netcheck_limit limit = netcheck_time_limit(c.setting);
    EXPECT_EQ(limit.wait_ms, c.ms);
    EXPECT_EQ(limit.refused, c.refused);
  }
}

}  // namespace
