/*
 * Checks the pattern conversions of mystrftime against one fixed time, which sample() fills in by
 * hand. The letters are not those of strftime throughout: here %y is the year in four digits and
 * %Y in two. The results share one buffer, so a text has to be compared before the next call.
 */
#include "base/datefmt.h"

#include <gtest/gtest.h>

namespace {

// Monday 17 January 2005, 22:38:42.
struct tm sample() {
  struct tm t = {};
  t.tm_sec = 42;
  t.tm_min = 38;
  t.tm_hour = 22;
  t.tm_mday = 17;
  t.tm_mon = 0;
  t.tm_year = 105;
  t.tm_wday = 1;
  // Counted from 0, so 17 January is 16, and %j prints it unchanged as 016.
  t.tm_yday = 16;
  return t;
}

TEST(Mystrftime, EveryConversion) {
  struct Case {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"%y/%m/%d %H:%M:%S", "2005/01/17 22:38:42"},
      {"%m-%d-%Y", "01-17-05"},
      {"%O %d, %A %y", "January 17, Monday 2005"},
      {"%a %h", "Mon Jan"},
      {"%D", "01/17/05"},
      {"%T|%r", "22:38:42|22:38:42"},
      {"%Hh%M", "22h38"},
      {"%j", "016"},
      {"%w", "1"},
      {"a%nb%tc", "a\nb\tc"},
      {"100%% %q", "100% q"},
      {"", ""},
      {"end%", "end"},
  };
  struct tm t = sample();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_STREQ(mystrftime(&t, c.pattern), c.expected);
  }
}

TEST(Mystrftime, CenturiesAndDayOfYearBounds) {
  struct tm t = sample();
  t.tm_year = 99;
  EXPECT_STREQ(mystrftime(&t, "%y %Y"), "1999 99");
  t.tm_year = 200;
  EXPECT_STREQ(mystrftime(&t, "%y %Y"), "2000 00");
  t.tm_yday = 365;
  EXPECT_STREQ(mystrftime(&t, "%j"), "365");
  t.tm_yday = 0;
  EXPECT_STREQ(mystrftime(&t, "%j"), "000");
}

TEST(Mystrftime, ReusesOneBufferAndNeverOverruns) {
  struct tm t = sample();
  char* first = mystrftime(&t, "%m");
  EXPECT_EQ(mystrftime(&t, "%d"), first);
  EXPECT_STREQ(first, "17");
  std::string pattern(600, '%');
  pattern += std::string(3000, 'x');
  pattern += "%O";
  const char* text = mystrftime(&t, pattern.c_str());
  // 600 percent signs make 300, and 979 more characters fill the text to 1279; the rest is
  // dropped.
  EXPECT_EQ(std::string(text), std::string(300, '%') + std::string(979, 'x'));
}

}  // namespace
