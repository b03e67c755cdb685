// The trace line as one event (its fields read once), and the rules' line
// selectors tallied by the trace reader.
#include "inspect/facts/traces.h"

#include <gtest/gtest.h>

#include <string>

#include "inspect/facts/tracetime.h"
#include "inspect/rules/lines.h"
#include "inspect/rules/rules.h"

namespace {

// The event of one line; its texts point into the line, kept until the next call.
trace_event event(const std::string& line) {
  static std::string kept;
  static const std::string member = "log/a.lg1";
  // The line is copied before it is parsed because callers pass a temporary string that is gone
  // once their statement ends. The next call overwrites the copy, so finish with one event before
  // asking for another.
  kept = line;
  return trace_event_of(trace_parse_line(kept.data(), kept.size()), member, kept.data(), kept.size());
}

// Each tag is spliced in between the code and the function, so a non-empty one brings its own
// trailing blank. A process of -1 means none was read: a malformed number such as "(41a)" loses
// the process but keeps the program, and the function must come out as "fn" whatever the tag.
TEST(TraceEvent, ProgramAndProcessOfTheTag) {
  struct tag_case {
    const char* tag;
    const char* program;
    long process;
  } cases[] = {
      {"tolumad5 (412) ", "tolumad5", 412},
      {"", "", -1},  // private mode: no tag
      {"tolumad5 (41a) ", "tolumad5", -1},
      {"tolumad5 () ", "tolumad5", -1},
      {"tolumad5 (123456789) ", "tolumad5", 123456789},
      {"tolumad5 (1234567890) ", "tolumad5", -1},  // beyond the 9 digits a process id has
      {"my tool ", "my tool", -1},
  };
  for (const tag_case& c : cases) {
    trace_event e = event(std::string("2026/12/15 10:00:00 E20100140 ") + c.tag + "fn: text");
    EXPECT_EQ(e.program, c.program) << c.tag;
    EXPECT_EQ(e.process, c.process) << c.tag;
    EXPECT_EQ(e.function, "fn") << c.tag;
  }
}

// Checks agreement with stamp_seconds, not absolute values. The stamps sit where calendar
// arithmetic tends to slip: both sides of the start of 1970, the end of February in a common year,
// a leap day and the last four-digit year.
TEST(TraceEvent, TimeAsStampSecondsCountsIt) {
  for (const char* stamp : {"1970/01/01 00:00:00", "1969/12/31 23:59:59", "2026/02/28 23:59:59",
                            "2024/02/29 12:30:01", "2026/12/15 10:00:00", "9999/12/31 23:59:59"}) {
    trace_event e = event(std::string(stamp) + " V20100140 tolumad5 (412) fn: text");
    EXPECT_EQ(e.at, stamp_seconds(stamp)) << stamp;
  }
}

// The parenthesis counts only at the end of the message, though a blank and CR may follow it.
// Blanks after the colon are dropped, so "(-5:   I/O error)" gives -5 and "I/O error". Ten digits
// are accepted, eleven are not; 4294967295 needs a long wider than 32 bits.
TEST(TraceEvent, SystemErrorEndingTheMessage) {
  struct error_case {
    const char* message;
    bool found;
    long code;
    const char* text;
  } cases[] = {
      {"Cannot write E:\\a.tar (112: There is not enough space on the disk.)", true, 112,
       "There is not enough space on the disk."},
      {"Bad end host (11001)", true, 11001, ""},
      {"Bad end host (11001) \r", true, 11001, ""},
      {"failed (-5:   I/O error)", true, -5, "I/O error"},
      {"failed (4294967295)", true, 4294967295, ""},
      {"failed (12345678901)", false, 0, ""},  // more digits than a code has
      {"failed (12 x)", false, 0, ""},
      {"failed ()", false, 0, ""},
      {"failed (112: x) and more", false, 0, ""},
  };
  for (const error_case& c : cases) {
    trace_event e = event(std::string("2026/12/15 10:00:00 E20100140 tolumad5 (412) fn: ") + c.message);
    // Must stop the test on a mismatch, since the checks below dereference the optional.
    ASSERT_EQ(e.error.has_value(), c.found) << c.message;
    if (!c.found) continue;
    EXPECT_EQ(e.error->code, c.code) << c.message;
    EXPECT_EQ(e.error->text, c.text) << c.message;
  }
}

// A line has to meet both conditions, level and function. The indentation is part of the YAML and
// carries the nesting.
const char* const kRules = R"(id: errors_of_fn
title: errors of fn
severity: warn
when:
  trace:
    level: error
    function: fn
evidence: '{count}'
remedy: none
)";

TEST(TraceReader, TalliesTheLinesOfEachSelector) {
  rule_set rules;
  rule_error error;
  ASSERT_TRUE(rules.add_text("t.yaml", kRules, error)) << error.text();
  ASSERT_TRUE(rules.compile(error)) << error.text();
  line_query query(rules);
  ASSERT_EQ(query.size(), 1u);
  trace_reader reader(&query);
  reader.begin_file("log/a.lg1");
  // Only the first and last lines are tallied: the second fails on function, the third on level,
  // and the fourth meets both but is dated before 1970.
  const std::string lines =
      "2026/12/15 10:00:00 E20100140 tolumad5 (412) fn: first (5: Access is denied.)\r\n"
      "2026/12/15 10:00:30 E20100140 tolumad5 (412) other: not its function\r\n"
      "2026/12/15 10:00:40 I20100140 tolumad5 (412) fn: not its level\r\n"
      "1969/12/31 23:59:59 E20100140 tolumad5 (412) fn: before 1970\r\n"
      "2026/12/15 10:01:10 E20100140 tolumad5 (412) fn: second\r\n";
  reader.feed(lines.data(), lines.size());
  reader.end_file();
  trace_facts facts = reader.finish(nullptr);
  ASSERT_EQ(facts.selections.size(), 1u);
  const line_tally& t = facts.selections[0];
  // Tallies are keyed by whole minutes: 10:01:10 is 70 seconds after 10:00:00, and so falls under
  // minute + 1.
  int64_t minute = stamp_seconds("2026/12/15 10:00:00") / 60;
  EXPECT_EQ(t.minutes, (std::map<int64_t, int64_t>{{minute, 1}, {minute + 1, 1}}));
  EXPECT_EQ(t.seen, 2);
  ASSERT_EQ(t.latest.size(), 2u);
  const line_tally::example& first = t.latest[0];
  EXPECT_EQ(first.member, "log/a.lg1");
  // The example is kept without its CR LF.
  EXPECT_EQ(first.line, "2026/12/15 10:00:00 E20100140 tolumad5 (412) fn: first (5: Access is denied.)");
  EXPECT_EQ(first.line.substr(first.message_at), "first (5: Access is denied.)");
  ASSERT_TRUE(first.error.has_value());
  EXPECT_EQ(first.error->code, 5);
  EXPECT_EQ(first.error->text, "Access is denied.");
  EXPECT_FALSE(t.latest[1].error.has_value());
}

}  // namespace
