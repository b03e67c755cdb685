#include "collector/progress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(ProgressText, NamesTheDirectoryMembersAndBytes) {
  char line[80];
  ASSERT_EQ(progress_text(line, sizeof line, "log", 12, 34567), 32);
  EXPECT_STREQ(line, "    log: 12 members, 34567 bytes");

  // The largest counts still fit a line narrower than 80 columns.
  int n = progress_text(line, sizeof line, "tolinfo", UINT64_MAX, UINT64_MAX);
  ASSERT_GT(n, 0);
  EXPECT_LT(n, 80);
  EXPECT_EQ(std::string(line), "    tolinfo: 18446744073709551615 members, 18446744073709551615 bytes");
}

TEST(ProgressText, RefusesWhatDoesNotFit) {
  char line[20];
  EXPECT_EQ(progress_text(line, sizeof line, "log", 1, 2), -1);
  EXPECT_STREQ(line, "");
  char wide[80];
  EXPECT_EQ(progress_text(wide, sizeof wide, std::string(60, 'd').c_str(), 1000, 1000), -1);
}

TEST(ProgressDue, AtMostOneLinePerInterval) {
  // Tick counts of successive calls and whether each shows a line.
  const struct {
    std::uint64_t now;
    bool due;
  } calls[] = {
      {1000, false},  // the packing begins: nothing yet
      {1100, false}, {1249, false},
      {1250, true},   // one interval after the start
      {1300, false}, {1499, false},
      {1500, true},  {5000, true},   // a long pause: one line, not a burst
      {5001, false}, {5250, true},
  };
  progress_clock clock;
  for (const auto& c : calls) {
    SCOPED_TRACE(c.now);
    EXPECT_EQ(progress_due(&clock, c.now), c.due);
  }
}

TEST(ProgressDue, TickCountWrapDoesNotStopTheLine) {
  progress_clock clock;
  EXPECT_FALSE(progress_due(&clock, UINT64_MAX - 100));
  EXPECT_TRUE(progress_due(&clock, UINT64_MAX - 100 + PROGRESS_INTERVAL_MS));
}

}  // namespace
