#include "trace/traceline.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A line or a banner is recognised only when its time stamp is a date and
// time that exist; the same text with an impossible one does not parse.
TEST(TraceParseLine, TimeStampMustBeARealDateAndTime) {
  struct Case {
    const char* stamp;
    bool real;
  } cases[] = {
      {"2026/12/15 16:31:15", true},
      {"2026/01/31 00:00:00", true},
      {"2026/12/31 23:59:59", true},
      {"2024/02/29 12:00:00", true},   // leap year
      {"2000/02/29 12:00:00", true},   // divisible by 400
      {"2026/02/29 12:00:00", false},  // not a leap year
      {"2100/02/29 12:00:00", false},  // divisible by 100 only
      {"2026/02/30 12:00:00", false},
      {"2026/04/31 12:00:00", false},
      {"2026/13/01 12:00:00", false},
      {"2026/00/10 12:00:00", false},
      {"2026/01/00 12:00:00", false},
      {"2026/01/32 12:00:00", false},
      {"2026/01/10 24:00:00", false},
      {"2026/01/10 25:00:00", false},
      {"2026/01/10 12:60:00", false},
      {"2026/01/10 12:00:60", false},
      {"2026/13/45 99:99:99", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    std::string line = std::string(c.stamp) + " E20100140 tolinfo5 (1234) mygethostbyname: Bad end somehost";
    trace_fields f = trace_parse_line(line.data(), line.size());
    EXPECT_EQ(f.kind, c.real ? trace_kind::line : trace_kind::unparsed);
    if (c.real) {
      EXPECT_EQ(std::string(f.stamp.text, f.stamp.size), c.stamp);
      EXPECT_EQ(f.module, 2010);
      EXPECT_EQ(f.site, 140);
    }
    std::string banner = std::string("********* ") + c.stamp +
                         " START OF APPLICATION \"tolinfo5 Toluma Network Backup 5.2.27\", LOGLEVEL=\"20\"\r";
    f = trace_parse_line(banner.data(), banner.size());
    EXPECT_EQ(f.kind, c.real ? trace_kind::banner : trace_kind::unparsed);
  }
}

}  // namespace
