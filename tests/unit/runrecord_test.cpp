// The run record's composition: times, the console transcript as lines,
// notes with bytes of any kind, and a write that fails without leaving a file.
#include "collector/runrecord.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/console.h"
#include "support/winfs.h"

namespace {

// A FILETIME count from seconds since 1970-01-01 UTC.
constexpr std::uint64_t filetime(std::int64_t unix_seconds) {
  return static_cast<std::uint64_t>(unix_seconds + 11644473600LL) * 10000000ULL;
}

TEST(RunRecordTimes, UtcAndLocalWithTheirOffset) {
  struct Case {
    std::int64_t unix_seconds;
    int offset_minutes;
    const char* utc;
    const char* local;
  };
  static const Case cases[] = {
      {1105997922, 0, "2005-01-17T21:38:42Z", "2005-01-17T21:38:42+00:00"},
      {1105997922, 60, "2005-01-17T21:38:42Z", "2005-01-17T22:38:42+01:00"},
      {1105997922, -330, "2005-01-17T21:38:42Z", "2005-01-17T16:08:42-05:30"},
      // The local date is the next day, in the next year.
      {1136071800, 120, "2005-12-31T23:30:00Z", "2006-01-01T01:30:00+02:00"},
      {1136071800, -600, "2005-12-31T23:30:00Z", "2005-12-31T13:30:00-10:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.local);
    char utc[32];
    char local[40];
    ASSERT_TRUE(record_time_texts(filetime(c.unix_seconds), c.offset_minutes, utc, local));
    EXPECT_STREQ(c.utc, utc);
    EXPECT_STREQ(c.local, local);
  }
}

// The zone's rules as the record keeps them: offsets east of UTC, daylight
// time's begin (in standard time) and end (in daylight time); fixed dates
// are not described.
TEST(RunRecordZone, OffsetsAndChanges) {
  auto change = [](WORD month, WORD week, WORD hour) {
    SYSTEMTIME at{};
    at.wMonth = month;
    at.wDay = week;
    at.wHour = hour;
    return at;
  };
  TIME_ZONE_INFORMATION none{};
  none.Bias = 180;
  none.DaylightBias = -60;
  TIME_ZONE_INFORMATION europe{};
  europe.Bias = -60;
  europe.DaylightBias = -60;
  europe.StandardDate = change(10, 5, 3);
  europe.DaylightDate = change(3, 5, 2);
  TIME_ZONE_INFORMATION fixed = europe;
  fixed.DaylightDate.wYear = 2026;
  struct Case {
    const TIME_ZONE_INFORMATION* zone;
    const char* expected;
  };
  const Case cases[] = {
      {&none,
       R"({"standard_offset_minutes":-180,"daylight_offset_minutes":null,"daylight_begins":null,)"
       R"("daylight_ends":null})"},
      {&europe,
       R"({"standard_offset_minutes":60,"daylight_offset_minutes":120,)"
       R"("daylight_begins":{"month":3,"week":5,"day_of_week":0,"hour":2,"minute":0,"second":0},)"
       R"("daylight_ends":{"month":10,"week":5,"day_of_week":0,"hour":3,"minute":0,"second":0}})"},
      {&fixed, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.expected, record_zone_text(*c.zone));
  }
}

// The transcript, a note and the host reach the text as valid JSON, pretty-
// printed, whatever bytes the printed text holds; the same text is written.
TEST(RunRecordText, ConsoleAndNotesAsPrinted) {
  con_printf("first line\n");
  con_printf("question? : ");
  con_printf("%s\n", "answered on the same line");
  record_note("shrunk",
              {"C:\\inst\\log\\caf\xe9\xff.lg1", "log/caf\xe9\xff.lg1", nullptr,
               {{"expected_bytes", 4096}, {"read_bytes", 1000}, {"filled_bytes", 3096}}},
              "The file %s shrank while it was packed: %lld bytes filled with zeros\n",
              "C:\\inst\\log\\caf\xe9\xff.lg1", 3096LL);
  con_printf("no line end");

  std::string text;
  ASSERT_TRUE(record_text(text, "Host.Example.com", "Host"));
  EXPECT_EQ(0u, text.rfind("{\n  \"format\": 1,\n  \"tool\": ", 0)) << text;
  EXPECT_EQ('\n', text.back());
  const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(record.is_discarded()) << text;

  EXPECT_EQ(nlohmann::json({{"name", "Host.Example.com"}, {"file_name_part", "Host"}}),
            record["host"]);
  const nlohmann::json& console = record["console"];
  ASSERT_EQ(4u, console.size()) << console.dump();
  EXPECT_EQ("first line", console[0]);
  EXPECT_EQ("question? : answered on the same line", console[1]);
  const std::string note_line = console[2];
  EXPECT_EQ(0u, note_line.rfind("The file C:\\inst\\log\\caf", 0)) << note_line;
  EXPECT_NE(std::string::npos, note_line.find(".lg1 shrank while it was packed: 3096 bytes"));
  EXPECT_EQ("no line end", console[3]);

  ASSERT_EQ(1u, record["notes"].size());
  const nlohmann::json& note = record["notes"][0];
  EXPECT_EQ("shrunk", note["kind"]);
  EXPECT_EQ(0u, note["path"].get<std::string>().rfind("C:\\inst\\log\\caf", 0));
  EXPECT_EQ(nlohmann::json({{"expected_bytes", 4096}, {"read_bytes", 1000}, {"filled_bytes", 3096}}),
            note["figures"]);

  std::size_t length;
  const char* printed = con_transcript(&length);
  EXPECT_EQ(std::string(printed, length).substr(0, 11), "first line\n");
  EXPECT_TRUE(con_transcript_whole());

  // Written whole where it can be; refused, with nothing left, where the
  // name is taken by a directory.
  const std::string dir = winfs::make_temp_dir("runrecord");
  const std::string path = dir + "\\runinfo.json";
  ASSERT_TRUE(record_write(path.c_str(), "Host.Example.com", "Host"));
  const nlohmann::json written = nlohmann::json::parse(winfs::read_file(path), nullptr, false);
  ASSERT_FALSE(written.is_discarded());
  EXPECT_EQ(record["console"], written["console"]);
  EXPECT_EQ(record["notes"], written["notes"]);

  ASSERT_TRUE(DeleteFileA(path.c_str()));
  ASSERT_TRUE(winfs::make_dir(path));
  EXPECT_FALSE(record_write(path.c_str(), "h", "h"));
  EXPECT_TRUE(winfs::is_dir(path));
  EXPECT_EQ(std::vector<std::string>{"runinfo.json"}, winfs::list_names(dir));
  winfs::remove_tree(dir);
}

// Steps timed across the 32-bit tick count's wrap (2^32 ms, 49.7 days of
// uptime) and long after it: the duration is the difference, whole.
TEST(RunRecordSteps, DurationsPastTheThirtyTwoBitTickCount) {
  static std::uint64_t now;
  auto* const saved = record_clock;
  record_clock = [] { return now; };
  const struct {
    std::uint64_t begun, ended;
  } cases[] = {
      {(1ULL << 32) - 100, (1ULL << 32) + 400},          // across the wrap
      {(1ULL << 32) + 5, (1ULL << 32) + 5 + 1234},       // just after it
      {(1ULL << 35) + 7, (1ULL << 35) + 7 + 86400000},   // after 397 days, one day long
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.begun);
    now = c.begun;
    const run_step step = step_begin("timed");
    now = c.ended;
    step_end(step, true);
    std::string text;
    ASSERT_TRUE(record_text(text, "h", "h"));
    const nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(record.is_discarded());
    const nlohmann::json& last = record["steps"].back();
    EXPECT_EQ("timed", last["name"]);
    EXPECT_EQ(c.ended - c.begun, last["duration_ms"].get<std::uint64_t>());
  }
  record_clock = saved;
}

}  // namespace
