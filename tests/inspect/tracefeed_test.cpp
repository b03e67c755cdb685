// The trace reader fed on its own thread reads what it reads when fed
// directly.
#include "inspect/facts/tracefeed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspect/facts/traces.h"

namespace {

// Two files of lines of every level, long enough to fill several pieces,
// with a line too long for the reader and one that does not parse.
std::vector<std::pair<std::string, std::string>> files() {
  std::string a, b;
  for (int i = 0; i < 40000; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "2026/12/%02d %02d:%02d:%02d %c2010%04d tolumad5 (412) fn%d: line %d\r\n",
                  10 + i / 20000, i / 3600 % 24, i / 60 % 60, i % 60, "EIXVD"[i % 5], i % 7, i % 3, i);
    a += line;
    if (i % 4 == 0) b += line;
  }
  a += std::string(9000, 'x') + "\n" + "not a trace line\n";
  return {{"log/a.lg1", a}, {"log/b.lg2", b}};
}

// The facts of the files given in pieces of the size given, directly or
// through a feed.
trace_facts read(bool fed, std::size_t piece) {
  trace_reader reader;
  trace_feed feed(reader);
  for (const auto& [member, text] : files()) {
    if (fed) feed.begin_file(member);
    else reader.begin_file(member);
    for (std::size_t at = 0; at < text.size(); at += piece) {
      std::size_t n = std::min(piece, text.size() - at);
      if (fed) feed.feed(text.data() + at, n);
      else reader.feed(text.data() + at, n);
    }
    if (fed) feed.end_file();
    else reader.end_file();
  }
  feed.wait();
  return reader.finish(nullptr);
}

TEST(TraceFeed, ReadsWhatTheReaderReadsDirectly) {
  trace_facts direct = read(false, 4096);
  ASSERT_EQ(direct.files.size(), 2u);
  ASSERT_EQ(direct.unparsed, 2);
  for (std::size_t piece : {std::size_t{1000}, std::size_t{3} << 20}) {
    trace_facts fed = read(true, piece);
    ASSERT_EQ(fed.files.size(), direct.files.size()) << piece;
    for (std::size_t i = 0; i < fed.files.size(); ++i) {
      EXPECT_EQ(fed.files[i].member, direct.files[i].member);
      EXPECT_EQ(fed.files[i].lines, direct.files[i].lines);
      EXPECT_EQ(fed.files[i].levels.lines, direct.files[i].levels.lines);
    }
    EXPECT_EQ(fed.levels.lines, direct.levels.lines);
    EXPECT_EQ(fed.unparsed, direct.unparsed);
    ASSERT_EQ(fed.error_groups.size(), direct.error_groups.size());
    for (std::size_t i = 0; i < fed.error_groups.size(); ++i)
      EXPECT_EQ(fed.error_groups[i].count, direct.error_groups[i].count);
    ASSERT_EQ(fed.last_errors.size(), direct.last_errors.size());
    for (std::size_t i = 0; i < fed.last_errors.size(); ++i)
      EXPECT_EQ(fed.last_errors[i].line, direct.last_errors[i].line);
    ASSERT_EQ(fed.per_hour.size(), direct.per_hour.size());
  }
}

}  // namespace
