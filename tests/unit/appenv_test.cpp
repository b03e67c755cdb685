// The application environment under Wine: the user's language from the
// variables, lang.default and the profile; the application texts and their
// length limits; the start-up failing when it fails.
#include "config/appenv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/xmalloc.h"
#include "config/installdir.h"
#include "config/profile.h"
#include "startup/startup.h"
#include "support/envvar.h"
#include "support/winfs.h"
#include "trace/tracelog.h"

namespace {

// Null becomes the text "(null)", so a failed call can be compared like any other result.
std::string text_of(const char* p) { return p != nullptr ? p : "(null)"; }

// Every variable the application environment reads, unset for each test.
const char* const kVariables[] = {
    "TOL_LANG", "LANG",   "LOGNAME", "FSUDIR",   "GUIDIR",        "HOME",
    "NLHOME",   "MCHK",   "TOLINFO5APPLIC",      "TOLINFO5ARGV0", "TOLINFO5DIR",
    "TOLINFO5PATH",       "TOLINFO5IMAGE"};

// Each test gets its own installation directory, with lang for lang.default and toluma for the
// profile file usrperm, and TOLUMA_DIR pointing at it. The language globals are reset on both
// sides of a test because they outlive it.
class AppEnvTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = winfs::make_temp_dir("appenv");
    ASSERT_FALSE(root_.empty());
    ASSERT_TRUE(winfs::make_dir(root_ + "\\lang"));
    ASSERT_TRUE(winfs::make_dir(root_ + "\\toluma"));
    for (const char* name : kVariables) ASSERT_TRUE(env_.set(name, nullptr));
    ASSERT_TRUE(env_.set("TOLUMA_DIR", root_));
    reset_language();
  }
  void TearDown() override {
    reset_language();
    winfs::remove_tree(root_);
  }

  // The state before any start-up: the user not yet known, English.
  void reset_language() {
    // get_login_name keeps a name once taken, so without this null a test that sets another
    // LOGNAME would still get the previous user's entry.
    login_name = nullptr;
    user_lang = "EN";
    user_charset = "";
  }

  void write(const std::string& relative, const std::string& text) {
    ASSERT_TRUE(winfs::write_file(root_ + "\\" + relative, text));
  }
  void remove(const std::string& relative) { std::remove((root_ + "\\" + relative).c_str()); }

  std::string root_;
  ScopedEnv env_;
};

TEST_F(AppEnvTest, TheLanguageHandedOnComesFromTheVariablesElseTheFiles) {
  struct Case {
    const char* name;
    const char* tol_lang;  // null: unset
    const char* lang;
    std::string lang_default;  // empty: no file
    const char* handed;
  };
  // A TOL_LANG that is set decides alone, even when it is empty or unknown: an empty one with LANG
  // and lang.default both FR still hands on EN. Names are compared with case, so "de" gives EN as
  // well. From lang.default the first word counts, after leading blanks, and it must match whole:
  // "FR.ISO8859-1" is not FR.
  const Case cases[] = {
      {"TOL_LANG over LANG and the files", "DE", "FR", "FR\n", "DE"},
      {"TOL_LANG in lower case", "de", nullptr, "", "EN"},
      {"TOL_LANG empty", "", "FR", "FR\n", "EN"},
      {"LANG over the files", nullptr, "FR", "DE\n", "FR"},
      {"lang.default", nullptr, nullptr, "  FR more words\n", "FR"},
      {"a character set makes it another text", nullptr, nullptr, "FR.ISO8859-1\n", "EN"},
      {"no lang.default", nullptr, nullptr, "", "EN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_language();
    ASSERT_TRUE(env_.set("TOL_LANG", c.tol_lang));
    ASSERT_TRUE(env_.set("LANG", c.lang));
    remove("lang\\lang.default");
    if (!c.lang_default.empty()) write("lang\\lang.default", c.lang_default);
    // setup_appenv returns -1 for success and 0 for failure.
    EXPECT_EQ(-1, setup_appenv("TOLINFO5", "tolinfo5", "tolinfo5"));
    EXPECT_EQ(c.handed, text_of(app_lang));
  }
}

TEST_F(AppEnvTest, UserLanguageFromTheDefaultAndTheProfileEntry) {
  // These lie on both sides of the limit: a value of 30 characters is taken, one of 31 fails. The
  // strings are declared ahead of the table because its cases keep their c_str() pointers.
  const std::string long30(30, 'L'), long31(31, 'L'), word62(62, 'w');
  struct Case {
    const char* name;
    std::string lang_default;
    const char* logname;  // null: unset
    std::string profile;  // empty: no file
    const char* result;
    const char* lang;
    const char* charset;
  };
  // A text splits at the dot into language and character set, and the result joins them again: DE
  // and latin1 give "DE.latin1". An entry is read as pairs of key and value up to a closing brace
  // in a key's place. So in "{ LANG DE } LANG IT }" the pairs are "{" with LANG, DE with "}", then
  // LANG with IT, which gives IT.
  const Case cases[] = {
      {"language and character set", "FR.ISO8859-1\n", "alice", "", "FR.ISO8859-1", "FR",
       "ISO8859-1"},
      {"a profile LANG of EN keeps the default", "FR\n", "alice", "NOM alice LANG EN }\n", "FR",
       "FR", ""},
      {"the user's entry, not another's", "FR\n", "alice",
       "NOM bob LANG IT }\nNOM alice SHELL '/bin/sh' LANG DE CHARSET latin1 }\n", "DE.latin1",
       "DE", "latin1"},
      {"another user's entry without keys", "", "alice", "NOM bob } NOM alice LANG DE }\n", "DE",
       "DE", ""},
      {"only the first entry of the user", "", "alice",
       "NOM alice LANG DE }\nNOM alice LANG IT }\n", "DE", "DE", ""},
      {"a brace after the name is a key", "FR\n", "alice", "NOM alice { LANG DE } LANG IT }\n",
       "IT", "IT", ""},
      {"without LOGNAME the entry xxxxxxx", "", nullptr,
       "NOM alice LANG DE }\nNOM xxxxxxx LANG IT }\n", "IT", "IT", ""},
      {"a value of 30 characters", "", "alice", "NOM alice LANG " + long30 + " }\n",
       long30.c_str(), long30.c_str(), ""},
      {"a value of 31 characters fails", "", "alice", "NOM alice LANG " + long31 + " }\n",
       nullptr, long31.c_str(), ""},
      {"a first word of 62 characters", word62 + "\n", "alice", "", word62.c_str(),
       word62.c_str(), ""},
      {"a first word of 64 characters is refused, not cut", "FR" + std::string(62, 'x'),
       "alice", "", "EN", "EN", ""},
      {"a character set of 31 characters fails", "", "alice",
       "NOM alice CHARSET " + long31 + " }\n", nullptr, "EN", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_language();
    ASSERT_TRUE(env_.set("LOGNAME", c.logname));
    remove("lang\\lang.default");
    remove("toluma\\usrperm");
    if (!c.lang_default.empty()) write("lang\\lang.default", c.lang_default);
    if (!c.profile.empty()) write("toluma\\usrperm", c.profile);
    EXPECT_EQ(text_of(c.result), text_of(get_user_lang()));
    if (c.result != nullptr) {
      EXPECT_EQ(c.lang, text_of(user_lang));
      EXPECT_EQ(c.charset, text_of(user_charset));
    }
  }
  // The login name is taken once and kept.
  ASSERT_TRUE(env_.set("LOGNAME", "bob"));
  EXPECT_EQ("alice", text_of(get_login_name()));
}

// Both directories hold an entry for alice with different languages, so the answer tells which
// file was read.
TEST_F(AppEnvTest, TheProfileDirectoryIsFsudirElseUnderTheInstallation) {
  std::string other = root_ + "\\fsu";
  ASSERT_TRUE(winfs::make_dir(other));
  ASSERT_TRUE(env_.set("LOGNAME", "alice"));
  write("toluma\\usrperm", "NOM alice LANG DE }\n");
  write("fsu\\usrperm", "NOM alice LANG IT }\n");
  EXPECT_EQ("DE", text_of(get_user_lang()));
  ASSERT_TRUE(env_.set("FSUDIR", other));
  EXPECT_EQ("IT", text_of(get_user_lang()));

  // The profile directory holds at most 250 characters.
  struct Case {
    int install_length;
    bool fsudir;
    bool found;
  };
  // The installation directory gets "\toluma" added, 7 characters: 243 + 7 = 250 fits and 244 + 7
  // = 251 does not. With FSUDIR set the same 244 characters do no harm, because the joined name is
  // not needed.
  static const Case cases[] = {{243, false, true}, {244, false, false}, {244, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.install_length);
    ASSERT_TRUE(env_.set("FSUDIR", c.fsudir ? other.c_str() : nullptr));
    ASSERT_TRUE(env_.set("TOLUMA_DIR", "C:\\" + std::string(c.install_length - 3, 'i')));
    EXPECT_EQ(c.found, get_user_lang() != nullptr);
    if (c.found) continue;
    log_errloc = 0;
    EXPECT_EQ(0, setup_appenv("TOLINFO5", "tolinfo5", "tolinfo5"));
    EXPECT_EQ(130, log_errloc);
  }
}

TEST_F(AppEnvTest, ApplicationTexts) {
  ASSERT_TRUE(env_.set("TOLUMA_DIR", "C:\\Toluma"));
  struct Setting {
    const char* name;
    const char* value;
  };
  struct Case {
    const char* name;
    std::vector<Setting> settings;
    const char* progname;
    const char* home, *app, *argv0, *dir, *path, *image;
  };
  // Unset texts are built from one another, so one odd value shows up in several. With an empty
  // application name the directory ends in a backslash, and the next join doubles it before "ctx".
  // The home "/" plus "/." plus "tolinfo5" gives "//.tolinfo5/images". GUIDIR is put ahead of the
  // installation's gui directory, not in its place. In the last case the empty TOLINFO5PATH counts
  // as set and stays empty.
  const Case cases[] = {
      {"the defaults",
       {},
       "tolinfo5",
       "/",
       "tolinfo5",
       "tolinfo5",
       "C:\\Toluma\\tolinfo5",
       "C:\\Toluma\\tolinfo5\\tolinfo5ctx;C:\\Toluma\\tolinfo5;C:\\Toluma\\gui",
       "//.tolinfo5/images:C:\\Toluma\\tolinfo5/tolinfo5ctx/images:"
       "C:\\Toluma\\tolinfo5/images:C:\\Toluma/gui/images:."},
      {"a program name with a path, an empty application name",
       {{"TOLINFO5APPLIC", ""}},
       "C:\\bin\\tolinfo5",
       "/",
       "",
       "tolinfo5",
       "C:\\Toluma\\",
       "C:\\Toluma\\\\ctx;C:\\Toluma\\;C:\\Toluma\\gui",
       "//./images:C:\\Toluma\\/ctx/images:C:\\Toluma\\/images:C:\\Toluma/gui/images:."},
      {"a leading backslash is not a separator, GUIDIR and HOME",
       {{"GUIDIR", "G:\\g"}, {"HOME", "H:\\h"}},
       "\\tolinfo5",
       "H:\\h",
       "tolinfo5",
       "\\tolinfo5",
       "C:\\Toluma\\tolinfo5",
       "C:\\Toluma\\tolinfo5\\tolinfo5ctx;C:\\Toluma\\tolinfo5;G:\\g;C:\\Toluma\\gui",
       "H:\\h/.tolinfo5/images:C:\\Toluma\\tolinfo5/tolinfo5ctx/images:"
       "C:\\Toluma\\tolinfo5/images:G:\\g/images:C:\\Toluma/gui/images:."},
      {"the program's variables as they are, NLHOME before HOME",
       {{"NLHOME", "N"}, {"HOME", "H"}, {"TOLINFO5APPLIC", "app"}, {"TOLINFO5ARGV0", "a0"},
        {"TOLINFO5DIR", "D"}, {"TOLINFO5PATH", ""}, {"TOLINFO5IMAGE", "I"}},
       "tolinfo5", "N", "app", "a0", "D", "", "I"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that the settings end with the case: the third one expects
    // "tolinfo5" again after the second set TOLINFO5APPLIC to an empty text.
    ScopedEnv settings;
    for (const Setting& s : c.settings) ASSERT_TRUE(settings.set(s.name, s.value));
    // ASSERT, not EXPECT, since after a failure the texts below could be those of the case before.
    ASSERT_EQ(-1, setup_appenv("TOLINFO5", "tolinfo5", c.progname));
    EXPECT_EQ(c.home, text_of(app_home));
    EXPECT_EQ(c.app, text_of(app_name));
    EXPECT_EQ(c.argv0, text_of(app_argv0));
    EXPECT_EQ(c.dir, text_of(app_dir));
    EXPECT_EQ(c.path, text_of(app_path));
    EXPECT_EQ(c.image, text_of(app_image));
  }
}

TEST_F(AppEnvTest, TextsThatWouldNotFitFailAtTheirLocation) {
  // The directory of 248 characters that one case sets would make 255 with "\toluma" and fail at
  // 130 before the tested check is reached.
  ASSERT_TRUE(env_.set("FSUDIR", root_));  // the profile directory stays short
  struct Case {
    const char* name;
    int prefix_length;
    std::vector<std::pair<const char*, std::string>> settings;
    int location;  // 0: success
  };
  // The location tells which text failed. "\tolinfo5ctx" adds 12 characters, so a directory of 247
  // gives 259 and fails while 246 gives 258 and fits. GUIDIR with 251 plus "/images" gives 258,
  // which is already too much for an image directory; TOLINFO5PATH is set there so that the search
  // path is taken as it is and not built.
  const Case cases[] = {
      {"a prefix of 252 characters", 252, {}, 0},
      {"a prefix of 253 characters", 253, {}, 159},
      {"the application directory", 8, {{"TOLUMA_DIR", "C:\\" + std::string(245, 'd')}}, 193},
      {"GUIDIR", 8, {{"GUIDIR", std::string(259, 'g')}}, 203},
      // A directory of the search path holds at most 258 characters:
      // <TOLINFO5DIR>\tolinfo5ctx is the longest.
      {"a directory of the search path", 8, {{"TOLINFO5DIR", std::string(247, 'd')}}, 228},
      {"directories of the search path that fit", 8, {{"TOLINFO5DIR", std::string(246, 'd')}}, 0},
      // The paths themselves are as long as they need to be.
      {"the longest installation directory and a long home", 8,
       {{"TOLUMA_DIR", "C:\\" + std::string(233, 'i')}, {"HOME", std::string(200, 'h')}}, 0},
      {"GUIDIR for the images", 8,
       {{"GUIDIR", std::string(251, 'g')}, {"TOLINFO5PATH", "p"}}, 242},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv settings;
    for (const auto& [name, value] : c.settings) ASSERT_TRUE(settings.set(name, value));
    std::string prefix = "TOLINFO5" + std::string(c.prefix_length - 8, 'X');
    log_errloc = 0;
    EXPECT_EQ(c.location == 0 ? -1 : 0, setup_appenv(prefix.c_str(), "tolinfo5", "tolinfo5"));
    EXPECT_EQ(c.location, log_errloc);
  }
}

TEST_F(AppEnvTest, MchkSwitchesTheAllocatorsCheckModeOn) {
  ASSERT_EQ(-1, setup_appenv("TOLINFO5", "tolinfo5", "tolinfo5"));
  void* plain = mymalloc(16);
  EXPECT_NE(nullptr, memtab_check_block(plain));  // not listed: check mode off
  myfree(plain);

  // An empty value is enough: what counts is that the variable is set.
  ASSERT_TRUE(env_.set("MCHK", ""));
  ASSERT_EQ(-1, setup_appenv("TOLINFO5", "tolinfo5", "tolinfo5"));
  void* checked = mymalloc(16);
  EXPECT_EQ(nullptr, memtab_check_block(checked));
  myfree(checked);
  // The mode belongs to the allocator and not to the fixture, so it is switched off here for the
  // tests that follow. The block is freed first, while the mode it was allocated under still
  // holds.
  mymalloc_check(0);
}

TEST_F(AppEnvTest, TheStartUpFailsWith459) {
  ASSERT_TRUE(env_.set("LOGNAME", "alice"));
  write("toluma\\usrperm", "NOM alice LANG " + std::string(31, 'L') + " }\n");
  log_errloc = 0;
  // qmx_inienv2 also returns 0 for failure. Its own location is what remains: the prefix of 253
  // characters below, which setup_appenv alone reports at 159, ends up as 459 here.
  EXPECT_EQ(0, qmx_inienv2("TOLINFO5", "tolinfo5", "tolinfo5", "title"));
  EXPECT_EQ(459, log_errloc);
  EXPECT_FALSE(winfs::exists(root_ + "\\log\\tolinfo5.lg1"));

  remove("toluma\\usrperm");
  std::string prefix(253, 'P');
  log_errloc = 0;
  EXPECT_EQ(0, qmx_inienv2(prefix.c_str(), "tolinfo5", "tolinfo5", "title"));
  EXPECT_EQ(459, log_errloc);
}

}  // namespace
