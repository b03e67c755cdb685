/*
 * Drives the trace log through its macros and functions, then reads back the two log files and
 * compares them with the text expected. Settings reach the logger through the lookup hook that the
 * fixture installs, so a test fills the settings map first and then calls init, or log_reload for
 * a later change. The log's directory, the saved failure location and errno are process-wide
 * state, which is why the fixture resets what it can before each test. The rotation tests also
 * plant files of chosen size and age to see which one receives the next line.
 */
#include "trace/tracelog.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <regex>
#include <string>

#include "config/installdir.h"
#include "support/winfs.h"

namespace {

// Settings the trace log reads, given by each test.
std::map<std::string, std::string> settings;

// An unset name gives nullptr, which leaves the logger on its default. The pointer leads into the
// map's own string, so it holds only until that setting is changed or the map is cleared.
char* lookup(const char* name) {
  auto it = settings.find(name);
  return it == settings.end() ? nullptr : it->second.data();
}

constexpr const char* kTitle = "Toluma Network Backup 5.2.27";
// Matches 19 characters. With the blank that follows, a line's stamp takes 20, hence the
// substr(20) in the tests that compare whole lines.
const char* const kStamp = R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)";

// The trace log keeps its directory for the whole process: one installation
// directory serves every test, and its log files are removed between tests.
class TraceLog : public ::testing::Test {
 protected:
  // toluma_dir points into install's own buffer, so install must not be changed while the suite
  // runs.
  static void SetUpTestSuite() {
    install = winfs::make_temp_dir("trace");
    toluma_dir = install.data();
    var_lookup = lookup;
  }
  static void TearDownTestSuite() { winfs::remove_tree(install); }
  void SetUp() override {
    settings.clear();
    winfs::remove_tree(lg(1));
    winfs::remove_tree(lg(2));
    // A location or errno left by an earlier test would otherwise appear in the first line this
    // test writes.
    log_errloc = 0;
    errno = 0;
  }
  static std::string lg(int n) { return install + "\\log\\tolinfo5.lg" + std::to_string(n); }
  // A failed ASSERT here leaves only this helper; the test that called it runs on.
  static void init(int mode = 1) {
    ASSERT_EQ(log_init(mode, "tolinfo5", "TOLINFO5", "tolinfo5", 0, kTitle), 0);
  }
  static std::string pid() { return std::to_string(GetCurrentProcessId()); }
  static inline std::string install;
};

TEST_F(TraceLog, DefaultLevelWritesBannerAndLinesUpToTwenty) {
  init();
  TRACE(10, "clean_dir", 1, 30, "Unable to erase file '%s'", "a.txt");
  TRACE(20, "liste_volume", 24, 8, "adding: %s", "c:");
  TRACE(30, "liste_volume", 24, 8, "not written");
  std::string expected = std::string("\r\n\\*{9} ") + kStamp +
                         " START OF APPLICATION \"tolinfo5 Toluma Network Backup 5\\.2\\.27\", "
                         "LOGLEVEL=\"20\"\r\n" +
                         kStamp + " E00010030 tolinfo5 \\(" + pid() +
                         "\\) clean_dir: Unable to erase file 'a\\.txt'\r\n" + kStamp +
                         " I00240008 tolinfo5 \\(" + pid() + "\\) liste_volume: adding: c:\r\n";
  std::string text = winfs::read_file(lg(1));
  EXPECT_TRUE(std::regex_match(text, std::regex(expected))) << text;
}

TEST_F(TraceLog, FailureLocationShowsOnceAndErrnoEndsTheLine) {
  settings["TOLINFO5LOGLEVEL"] = "80";
  init();
  log_errloc = 267;
  TRACE_ERR(10, "mygethostbyname", 2010, 140, 11001, "Bad end %s", "somehost");
  TRACE_ERR(60, "mygethostbyname", 2010, 150, 32, "Entering");  // a sharing violation
  errno = 32;  // the C library's own number: its own text
  TRACE(80, "other", 5400, 0, "deep");
  errno = -5;  // left by an earlier call: reported on the next line written
  TRACE(80, "other", 5400, 0, "odd");
  TRACE(60, "other", 5400, 0, "clean");
  auto lines = winfs::split_lines(winfs::read_file(lg(1)));
  // The blank line, the banner and the five traced lines.
  ASSERT_EQ(lines.size(), 7u);
  std::string tag = " tolinfo5 (" + pid() + ") ";
  // Windows codes end with the system's text for them.
  char host_text[256], sharing_text[256];
  ASSERT_NE(0, log_system_text(11001, host_text, sizeof host_text));
  ASSERT_NE(0, log_system_text(32, sharing_text, sizeof sharing_text));
  // Number 32 means different things to Windows and to the C library. Unless the two texts differ,
  // the checks below could not tell which table a line took its text from.
  EXPECT_NE(std::string(sharing_text), std::strerror(32));
  EXPECT_EQ(lines[2].substr(20), "E20100140" + tag + "mygethostbyname [L267]: Bad end somehost (11001: " +
                                     host_text + ")");
  EXPECT_EQ(lines[3].substr(20),
            "D20100150" + tag + "mygethostbyname: Entering (32: " + sharing_text + ")");
  EXPECT_EQ(lines[4].substr(20), "D54000000" + tag + "other: deep (32: " + std::strerror(32) + ")");
  // A negative errno is shown as a bare number, with no text.
  EXPECT_EQ(lines[5].substr(20), "D54000000" + tag + "other: odd (-5)");
  // Writing "odd" used up the -5, so this line has no suffix.
  EXPECT_EQ(lines[6].substr(20), "D54000000" + tag + "other: clean");
  EXPECT_EQ(errno, 0);
}

// The system's message comes without its line end; a code without one gives
// nothing.
TEST(SystemText, MessageWithoutLineEnd) {
  char text[256];
  ASSERT_NE(0, log_system_text(32, text, sizeof text));
  std::string s = text;
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.find_first_of("\r\n"), std::string::npos) << s;
  EXPECT_EQ(0, log_system_text(0x2FFFFFFF, text, sizeof text));
  // The buffer still held the message for 32, so an empty string shows that the failed call
  // cleared it.
  EXPECT_STREQ("", text);
}

// The newline inside the pattern becomes a blank, while the one inside the argument really breaks
// the line, so one call yields "one two x" and "y". The second call shows the message cut at 1024
// of its 1030 characters.
TEST_F(TraceLog, NewlinesInThePatternBecomeBlanksButArgumentsPassUnchanged) {
  init();
  TRACE(10, "f", 0, 0, "one\ntwo %s\n", "x\ny");
  std::string long_pattern = std::string(1030, 'p');
  TRACE(10, "f", 0, 0, long_pattern.c_str());
  auto lines = winfs::split_lines(winfs::read_file(lg(1)));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2].substr(lines[2].find(": ") + 2), "one two x");
  EXPECT_EQ(lines[3], "y");
  EXPECT_EQ(lines[4].substr(lines[4].find(": ") + 2), std::string(1024, 'p'));
}

TEST_F(TraceLog, LogPrintfMapsPriorityToLevel) {
  struct Case {
    int priority;
    char letter;  // '-' when not written at level 50
  } cases[] = {
      {0x10, 'E'}, {0x28, 'E'}, {1, 'I'}, {2, 'I'}, {0x42, 'I'}, {3, 'X'}, {4, 'V'},
      {5, 'V'},    {6, 'V'},    {7, 'V'}, {8, '-'}, {0, '-'},    {9, '-'}, {0x80, '-'},
  };
  settings["TOLINFO5LOGLEVEL"] = "50";
  settings["TOLINFO5MASK"] = "1";  // the mask does not silence log_printf
  init();
  for (const Case& c : cases) log_printf(c.priority, "priority %d", c.priority);
  std::string text = winfs::read_file(lg(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.priority);
    // The closing line end matters: without it "priority 1" would also be found inside "priority
    // 16" and "priority 128".
    std::string line = std::string(1, c.letter) + "00000000 tolinfo5 (" + pid() +
                       ") builtin: priority " + std::to_string(c.priority) + "\r\n";
    EXPECT_EQ(text.find(line) != std::string::npos, c.letter != '-');
  }
}

TEST_F(TraceLog, MaskSilencesGuardedLinesAndShowsInBannerAndResetLine) {
  settings["TOLINFO5MASK"] = "1";
  init();
  TRACE(10, "f", 0, 0, "silenced");
  settings["TOLINFO5LOGLEVEL"] = "19";
  // The level falls from 20 to 19, and the change is recorded although 19 is too low for a banner
  // and the mask is set. The reset line carries no time stamp.
  log_reload("TOLINFO5");
  std::string text = winfs::read_file(lg(1));
  EXPECT_TRUE(std::regex_match(
      text, std::regex(std::string("\r\n\\*{9} ") + kStamp +
                       " START OF APPLICATION \"tolinfo5 Toluma Network Backup 5\\.2\\.27\", "
                       "LOGLEVEL=\"20\", MASK=\"1\"\r\n"
                       ">{9} LOG VARS RESET USING PREF, LOGLEVEL=\"19\", MASK=\"1\"\r\n")))
      << text;
}

TEST_F(TraceLog, LevelBelowTwentyWritesNoBanner) {
  settings["TOLINFO5LOGLEVEL"] = "19";
  init();
  TRACE(10, "f", 0, 0, "only errors");
  TRACE(20, "f", 0, 0, "not this");
  auto lines = winfs::split_lines(winfs::read_file(lg(1)));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("only errors"), std::string::npos);
  log_reload("TOLINFO5");  // unchanged level: no reset line
  EXPECT_EQ(winfs::split_lines(winfs::read_file(lg(1))).size(), 1u);
}

TEST_F(TraceLog, ALevelTooLargeForAnIntTracesEverything) {
  // Two million nines overflow any integer type; the level must stop at INT_MAX rather than wrap
  // to a small or negative value.
  settings["TOLINFO5LOGLEVEL"] = std::string(2 * 1024 * 1024, '9');
  init();
  EXPECT_EQ(log_level, INT_MAX);
  TRACE(10, "f", 0, 0, "an error");
  TRACE(80, "f", 0, 0, "a detail");
  auto lines = winfs::split_lines(winfs::read_file(lg(1)));
  ASSERT_EQ(lines.size(), 4u) << winfs::read_file(lg(1));  // blank, banner, two lines
  EXPECT_NE(lines[1].find("LOGLEVEL=\"2147483647\""), std::string::npos);
  EXPECT_NE(lines[3].find("a detail"), std::string::npos);
}

TEST_F(TraceLog, KeepsTheCallersLastErrorCode) {
  init();
  // Set after init, so that only the traced line stands between this and the check. Writing it
  // involves file calls that may change the thread's last error.
  SetLastError(1234);
  TRACE(10, "f", 0, 0, "line");
  EXPECT_EQ(GetLastError(), 1234u);
}

// Sets a file's modification time to a given number of seconds after 2020.
void set_mtime(const std::string& path, int seconds) {
  HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The third field is the day of the week, which SystemTimeToFileTime ignores; the fourth is the
  // day.
  SYSTEMTIME st = {2020, 1, 0, 1, 0, 0, 0, 0};
  FILETIME ft;
  SystemTimeToFileTime(&st, &ft);
  ULARGE_INTEGER t{{ft.dwLowDateTime, ft.dwHighDateTime}};
  // File times count units of 100 ns, ten million to the second. Adding in 64 bits carries from
  // the low half into the high one.
  t.QuadPart += 10000000ULL * seconds;
  ft = {t.LowPart, t.HighPart};
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
  CloseHandle(h);
}

// A file with room is preferred to a full one, and a missing second file is used only when the
// first is full. Of two small files the newer gets the line; of two full ones the older is deleted
// and started again. Equal times choose the second file in both cases.
TEST_F(TraceLog, RotationChoosesTheFileByTable) {
  enum State { Missing, Small, Full };
  struct Case {
    State one, two;
    int mtime_one, mtime_two;
    int target;      // file that receives the line
    bool afresh;     // the target was deleted first
  } cases[] = {
      {Missing, Full, 0, 0, 1, false},  {Small, Missing, 0, 0, 1, false},
      {Full, Missing, 0, 0, 2, false},  {Small, Full, 0, 0, 1, false},
      {Small, Small, 10, 5, 1, false},  {Small, Small, 5, 10, 2, false},
      {Small, Small, 5, 5, 2, false},   {Full, Small, 0, 0, 2, false},
      {Full, Full, 5, 10, 1, true},     {Full, Full, 10, 5, 2, true},
      {Full, Full, 5, 5, 2, true},
  };
  settings["MAX_LOGSIZE"] = "1000";
  init();
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    std::string content[3];
    State states[3] = {Missing, c.one, c.two};
    int mtimes[3] = {0, c.mtime_one, c.mtime_two};
    for (int n = 1; n <= 2; ++n) {
      winfs::remove_tree(lg(n));
      if (states[n] == Missing) continue;
      // Full means exactly 1000 bytes, so reaching MAX_LOGSIZE already counts as full. Each file
      // is filled with its own digit, which shows whose text was kept.
      content[n] = std::string(states[n] == Full ? 1000 : 10, static_cast<char>('0' + n));
      ASSERT_TRUE(winfs::write_file(lg(n), content[n]));
      set_mtime(lg(n), mtimes[n]);
    }
    TRACE(10, "f", 0, 0, "rotated");
    // The numbers 1 and 2 add up to 3, so this gives the file that must stay untouched.
    int other = 3 - c.target;
    std::string target_text = winfs::read_file(lg(c.target));
    std::string kept = c.afresh ? "" : content[c.target];
    ASSERT_GT(target_text.size(), kept.size());
    EXPECT_EQ(target_text.substr(0, kept.size()), kept);
    EXPECT_NE(target_text.find("f: rotated\r\n", kept.size()), std::string::npos);
    EXPECT_EQ(winfs::read_file(lg(other)), content[other]);
    // A missing file and an empty one read alike, so existence is checked separately.
    EXPECT_EQ(winfs::exists(lg(other)), states[other] != Missing);
  }
}

TEST_F(TraceLog, ALineThatReachesTheLimitIsFinishedAndTheNextGoesToTheSecondFile) {
  settings["MAX_LOGSIZE"] = "1000";
  settings["TOLINFO5LOGLEVEL"] = "19";
  init();
  // One byte below the limit, so the file still accepts a line. Level 19 keeps init from writing a
  // banner, and the second file does not exist yet.
  ASSERT_TRUE(winfs::write_file(lg(1), std::string(999, 'x')));
  TRACE(10, "f", 0, 0, "first");
  TRACE(10, "f", 0, 0, "second");
  std::string one = winfs::read_file(lg(1));
  EXPECT_EQ(one.substr(0, 999), std::string(999, 'x'));
  EXPECT_NE(one.find("f: first\r\n"), std::string::npos);
  EXPECT_EQ(one.find("second"), std::string::npos);
  EXPECT_NE(winfs::read_file(lg(2)).find("f: second\r\n"), std::string::npos);
}

// Last: private mode keeps its file open until the process ends.
TEST_F(TraceLog, PrivateModeLinesCarryNoProcessTag) {
  init(2);
  log_errloc = 43;
  TRACE(10, "fill_header", 5400, 0, "Bad end");
  TRACE(10, "fill_header", 5400, 0, "again");
  auto lines = winfs::split_lines(winfs::read_file(lg(1)));
  ASSERT_EQ(lines.size(), 4u);
  // The function name follows the code directly, without the program name and process number of
  // the shared mode. As there, the saved location appears in one line and is then cleared.
  EXPECT_EQ(lines[2].substr(20), "E54000000 fill_header [L43]: Bad end");
  EXPECT_EQ(lines[3].substr(20), "E54000000 fill_header: again");
}

}  // namespace
