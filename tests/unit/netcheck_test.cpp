#include "collector/netcheck.h"

#include <gtest/gtest.h>

namespace {

TEST(NetcheckWait, FromTheSetting) {
  const struct {
    const char* setting;
    DWORD ms;
  } cases[] = {
      {nullptr, 600000},             // no setting: ten minutes
      {"3", 3000},
      {"90s", 90000},                // atoi reads the leading number
      {"0", INFINITE},               // no limit
      {"-5", INFINITE},
      {"abc", INFINITE},             // not a number reads as 0
      {"4294967", 4294967000u},
      {"4294968", INFINITE - 1},     // the longest wait short of no limit
      {"2147483647", INFINITE - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(none)");
    EXPECT_EQ(netcheck_wait_ms(c.setting), c.ms);
  }
}

}  // namespace
