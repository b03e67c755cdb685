// Preferences under Wine: preference files found along app_path, the pairs
// they give, the warnings in the trace, and the order of the three sources.
#include "config/prefs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/plist.h"
#include "base/xmalloc.h"
#include "config/appenv.h"
#include "config/qmxlist.h"
#include "support/tracefile.h"
#include "support/winfs.h"
#include "trace/tracelog.h"

namespace {

// Gives each test a temporary directory of its own and clears the globals that the preference code
// works on. The trace file is opened once for the whole suite; the mark set before each test
// separates its lines from those of earlier tests.
class PrefsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(trace_.open("pftest")); }
  static void TearDownTestSuite() { trace_.remove(); }

  void SetUp() override {
    dir_ = winfs::make_temp_dir("prefs");
    ASSERT_FALSE(dir_.empty());
    pref_table = nullptr;  // each test starts without a preference table
    qmx_list = nullptr;
    app_path = nullptr;
    // The tests look for trace lines whose codes begin with D as well as V, so the level has to
    // let both through.
    log_level = 80;
    trace_.mark();
  }
  void TearDown() override {
    winfs::remove_tree(dir_);
    // The pointer refers to text inside the fixture object, which is destroyed after each test.
    app_path = nullptr;
    qmx_list = nullptr;
  }

  // Trace lines written since the test began.
  std::vector<std::string> new_trace() const {
    return trace_.new_lines();
  }

  // Number of new trace lines holding both the level/module/site code and the text.
  int trace_count(const std::string& code, const std::string& text) const {
    int n = 0;
    // The code is matched with a blank on either side, so it has to stand as a word of its own and
    // can't be found inside other text.
    for (const std::string& line : new_trace())
      if (line.find(" " + code + " ") != std::string::npos &&
          line.find(text) != std::string::npos)
        n++;
    return n;
  }

  // Writes tolinfo5.prf into a new subdirectory and makes it the search path.
  std::string prefs_file(const std::string& text) {
    std::string d = dir_ + "\\p";
    // The result isn't checked because a test may call this twice, and then the directory is
    // already there. The file is simply written again.
    winfs::make_dir(d);
    EXPECT_TRUE(winfs::write_file(d + "\\tolinfo5.prf", text));
    set_path(d);
    return d;
  }

  // app_path is a plain pointer and owns nothing, so the text is kept in path_. A new call
  // replaces both together, and the old pointer must not be used after that.
  void set_path(const std::string& path) {
    path_ = path;
    app_path = path_.data();
  }

  // A missing name becomes "(null)", because a std::string can't be made from a null pointer. The
  // lookup is in the file's table only, without the environment or the list.
  static std::string value(const char* name) {
    const char* v = pref_find(name);
    return v != nullptr ? v : "(null)";
  }

  static inline TraceFile trace_;
  std::string dir_;
  std::string path_;
};

TEST_F(PrefsTest, TheFirstDirectoryOfThePathThatHasTheFileWins) {
  std::string d1 = dir_ + "\\one", d2 = dir_ + "\\two";
  ASSERT_TRUE(winfs::make_dir(d1));
  ASSERT_TRUE(winfs::make_dir(d2));
  ASSERT_TRUE(winfs::write_file(d2 + "\\tolinfo5.prf", "WHERE 'two'\n"));
  // Only the second directory has the file, so the search must go past the first one without
  // failing.
  set_path(d1 + ";" + d2);
  // Cleared so that the check below proves setup_prefs itself installed get_pref as the lookup.
  var_lookup = nullptr;
  EXPECT_EQ(-1, setup_prefs("tolinfo5"));
  EXPECT_EQ("two", value("WHERE"));
  EXPECT_EQ(get_pref, var_lookup);
  EXPECT_EQ(1, trace_count("D00600020", "Looking for preference file in path " + path_));
  EXPECT_EQ(1, trace_count("D00600030", "Preference file tolinfo5 found"));
  EXPECT_EQ(1, trace_count("D00600060", "Adding preference WHERE, value two"));
  EXPECT_EQ(1, trace_count("D00600070", "Normal end"));

  ASSERT_TRUE(winfs::write_file(d1 + "\\tolinfo5.prf", "WHERE 'one'\n"));
  // Without a new table the name WHERE would keep its value "two", since names already present are
  // not replaced.
  pref_table = nullptr;
  EXPECT_EQ(-1, setup_prefs("tolinfo5"));
  EXPECT_EQ("one", value("WHERE"));
}

TEST_F(PrefsTest, DuplicatesKeepTheFirstValue) {
  // The second X is refused with a warning, but the reading goes on: Y after it is still stored.
  // The three lines also use the three kinds of quote.
  prefs_file("X 'first'\nX \"second\"\nY `y`\n");
  EXPECT_EQ(-1, setup_prefs("tolinfo5"));
  EXPECT_EQ("first", value("X"));
  EXPECT_EQ("y", value("Y"));
  EXPECT_EQ(1, trace_count("V00600050", "Warning - could not insert preference X, value second "));

  // A second file adds to the same table; names already there keep their value.
  std::string d = dir_ + "\\q";
  ASSERT_TRUE(winfs::make_dir(d));
  ASSERT_TRUE(winfs::write_file(d + "\\other.prf", "X 'third' Z 'z'\n"));
  set_path(d);
  EXPECT_EQ(-1, setup_prefs("other"));
  // The table was not reset between the two files, so X still has the value from the first one
  // while Z is new.
  EXPECT_EQ("first", value("X"));
  EXPECT_EQ("z", value("Z"));
}

TEST_F(PrefsTest, AnUnquotedValueStopsTheReadingWithAWarning) {
  // The pair before the bad one is kept and the one after it is never reached, yet setup_prefs
  // reports success: a faulty file gives the preferences up to the fault.
  prefs_file("A 'a'\nB 12\nC 'c'\n");
  EXPECT_EQ(-1, setup_prefs("tolinfo5"));
  EXPECT_EQ("a", value("A"));
  EXPECT_EQ("(null)", value("B"));
  EXPECT_EQ("(null)", value("C"));
  EXPECT_EQ(1, trace_count("V00600040", "Warning - error in preference file on keyword B"));

  // A number in keyword position ends the reading silently.
  pref_table = nullptr;
  // Moves the start of the new lines past the warning above; otherwise the count of 0 at the end
  // could not hold.
  trace_.mark();
  prefs_file("A 'a' 12 'x' C 'c'\n");
  EXPECT_EQ(-1, setup_prefs("tolinfo5"));
  EXPECT_EQ("a", value("A"));
  EXPECT_EQ("(null)", value("C"));
  EXPECT_EQ(0, trace_count("V00600040", "Warning"));
}

TEST_F(PrefsTest, QuotedKeywordsEscapesAndCase) {
  // Quotes let a keyword contain a blank. In the file, the value of E is the four characters a,
  // backslash, n and b, and it comes back as the same four.
  prefs_file("# settings\n'Q K' 'v' use_disk_drive 'lower' E 'a\\nb'\n");
  EXPECT_EQ(-1, setup_prefs("tolinfo5"));
  EXPECT_EQ("v", value("Q K"));
  EXPECT_EQ("a\\nb", value("E")) << "escapes stay as written";
  EXPECT_EQ("lower", value("use_disk_drive"));
  EXPECT_EQ("(null)", value("USE_DISK_DRIVE"));
}

TEST_F(PrefsTest, AKeywordTooLongForItsBufferIsSkipped) {
  // 511 characters and a terminator make 512, so the second keyword is one character too long.
  std::string fits(511, 'f'), too_long(512, 'k');
  prefs_file(too_long + " 'v1' " + fits + " 'v2' Z 'z'\n");
  EXPECT_EQ(-1, setup_prefs("tolinfo5"));
  EXPECT_EQ("(null)", value(too_long.c_str()));
  EXPECT_EQ("(null)", value(too_long.substr(0, 511).c_str())) << "never cut to fit";
  EXPECT_EQ("v2", value(fits.c_str()));
  // The pairs after the long keyword are still read, unlike after an unquoted value, which ends
  // the reading.
  EXPECT_EQ("z", value("Z"));
  EXPECT_EQ(1, trace_count("V00600040", "Warning - error in preference file on keyword " + too_long));
}

TEST_F(PrefsTest, EnvironmentBeatsFileAndFileBeatsTheConfigurationList) {
  qmx_list = plist_new();
  ASSERT_NE(nullptr, qmx_list);
  plist_record chain{nullptr, nullptr, nullptr};  // builds the list's own chain
  for (const char* name : {"PFT_NULL", "PFT_C", "PFT_B", "PFT_A"})
    plist_add_prop(&chain, name, std::string(name) == "PFT_NULL" ? nullptr : xstrdup("list"));
  qmx_list->props = chain.props;
  // Once the environment variable is set, PFT_A is in all three sources, PFT_B in two and PFT_C
  // only in the list, so each answer shows which source was asked first.
  prefs_file("PFT_A 'file' PFT_B 'file'\n");
  ASSERT_EQ(-1, setup_prefs("tolinfo5"));
  ASSERT_EQ(0, _putenv("PFT_A=env"));

  EXPECT_STREQ("env", get_pref("PFT_A"));
  EXPECT_STREQ("env", get_pref("pft_a")) << "environment names match without regard to case";
  EXPECT_STREQ("file", get_pref("PFT_B"));
  EXPECT_STREQ("list", get_pref("PFT_C"));
  // A name listed with a null value gives the same answer as a name found nowhere.
  EXPECT_EQ(nullptr, get_pref("PFT_NULL"));
  EXPECT_EQ(nullptr, get_pref("PFT_NONE"));
  EXPECT_EQ(nullptr, get_pref(nullptr));
  // An assignment with nothing after the equals sign removes the variable, which uncovers the
  // value from the file and leaves no trace for other tests.
  _putenv("PFT_A=");
  EXPECT_STREQ("file", get_pref("PFT_A"));
  plist_free(qmx_list);
}

TEST_F(PrefsTest, WithoutAFileOnlyTheEnvironmentAndTheListAnswer) {
  // The same directory twice, and the file in neither place: the search has to come to the end of
  // the path.
  set_path(dir_ + ";" + dir_);
  qmx_list = plist_new();
  plist_record chain{nullptr, nullptr, nullptr};
  plist_add_prop(&chain, "PFT_L", xstrdup("list"));
  qmx_list->props = chain.props;

  EXPECT_EQ(0, setup_prefs("tolinfo5"));
  EXPECT_EQ(nullptr, pref_table);
  // pref_find knows only the table of the file, which was never made. get_pref goes on to the
  // configuration list and finds the value there.
  EXPECT_EQ(nullptr, pref_find("PFT_L"));
  EXPECT_STREQ("list", get_pref("PFT_L"));
  EXPECT_EQ(1, trace_count("V00600020", "Can't find file tolinfo5 " + path_));
  EXPECT_EQ(1, trace_count("D00600070", "[L116]: Bad end"));
  plist_free(qmx_list);
}

TEST_F(PrefsTest, TheTableIsMadeOnce) {
  EXPECT_EQ(-1, setup_preftab());
  htab* made = pref_table;
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(101, made->nbuckets);
  // Cleared first, so that the location found afterwards was set by the second call. That call
  // still counts as a success and keeps the table it finds.
  log_errloc = 0;
  EXPECT_EQ(-1, setup_preftab());
  EXPECT_EQ(made, pref_table);
  EXPECT_EQ(85, log_errloc);
  // The location is a global, so it is cleared again for the tests that follow.
  log_errloc = 0;
}

}  // namespace
