// The early steps of the start-up under Wine: the daemon directory from
// TOLUMAD_DIR, the defaults file or the installation directory; the node
// variables reset, the application's configuration file and the search path
// extended; and the start-up's own failures before the trace log exists.
#include "startup/startup.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/xmalloc.h"
#include "config/installdir.h"
#include "config/appenv.h"
#include "config/qmxlist.h"
#include "support/envvar.h"
#include "support/winfs.h"
#include "trace/tracelog.h"

namespace {

// The defaults file lies in the test's own directory (under Wine
// "/etc/default/tolumad" is this machine's own file, whatever the drive).
class DaemonDirTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = winfs::make_temp_dir("startup");
    ASSERT_FALSE(dir_.empty());
    defaults_ = dir_ + "\\tolumad";
    ASSERT_TRUE(env_.set("TOLUMAD_DIR", nullptr));
    install_ = dir_ + "\\toluma";
    toluma_dir = install_.data();
    tolumad_dir = nullptr;
    log_errloc = 0;
  }
  void TearDown() override {
    winfs::remove_tree(dir_);
    toluma_dir = nullptr;
  }

  int find() { return find_daemon_dir_from(defaults_.c_str()); }

  void write_defaults(const std::string& text) {
    ASSERT_TRUE(winfs::write_file(defaults_, text));
  }

  static std::string env_daemon_dir() {
    const char* v = std::getenv("TOLUMAD_DIR");
    return v != nullptr ? v : "(unset)";
  }

  ScopedEnv env_;
  std::string dir_;
  std::string defaults_;
  std::string install_;
};

TEST_F(DaemonDirTest, TheEnvironmentComesFirstAndIsTakenAsItIs) {
  write_defaults("D:\\fromfile\n");
  ASSERT_TRUE(env_.set("TOLUMAD_DIR", "D:\\fromenv"));
  ASSERT_EQ(-1, find());
  EXPECT_STREQ("D:\\fromenv", tolumad_dir);
}

// Without TOLUMAD_DIR: the first word of the file, else the default; either
// is put into the environment.
TEST_F(DaemonDirTest, FileWordOrDefaultGoesIntoTheEnvironment) {
  const std::string word_251(251, 'd');
  struct Case {
    const char* what;
    bool has_file;
    std::string file;
    std::string expected;
  };
  const Case cases[] = {
      {"no file", false, "", install_ + "\\tolumad"},
      {"a directory and more words", true, "  D:\\daemon   more words\nnext line\n", "D:\\daemon"},
      {"a word at the end of the file", true, "\tD:\\daemon", "D:\\daemon"},
      {"a blank file", true, " \r\n\n", install_ + "\\tolumad"},
      {"a word of 251 characters", true, word_251, word_251},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFileA(defaults_.c_str());
    if (c.has_file) write_defaults(c.file);
    ASSERT_TRUE(env_.set("TOLUMAD_DIR", nullptr));
    ASSERT_EQ(-1, find());
    EXPECT_EQ(c.expected, tolumad_dir);
    EXPECT_EQ(c.expected, env_daemon_dir());
  }
}

TEST_F(DaemonDirTest, DirectoriesTooLongAreRefused) {
  struct Case {
    const char* what;
    std::string file;  // empty: no file
    std::size_t install_length;
    int location;      // left in log_errloc (0: none stored)
  };
  const Case cases[] = {
      {"file word of 252", std::string(252, 'd'), 10, 0},
      {"file word of 1024, refused unread", std::string(1024, 'd'), 10, 0},
      {"installation directory of 252", "", 252, 285},
      {"default of 252", "", 244, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DeleteFileA(defaults_.c_str());
    if (!c.file.empty()) write_defaults(c.file);
    std::string install(c.install_length, 'i');
    toluma_dir = install.data();
    log_errloc = 0;
    EXPECT_EQ(0, find());
    EXPECT_EQ(c.location, log_errloc);
    EXPECT_EQ(nullptr, tolumad_dir);
    EXPECT_EQ("(unset)", env_daemon_dir());
  }
}

class PrepareTest : public testing::Test {
 protected:
  void SetUp() override {
    daemon_ = "D:\\daemon";
    tolumad_dir = daemon_.data();
    name_ = "tolinfo5";
    app_name = name_.data();
    qmx_list = nullptr;
    qmx_port = 1;
    qmx_maxtcpwrite = 1;
    qmx_nodaemon = 1;
    qmx_timeout = 1;
    std::snprintf(qmx_adminserver, sizeof qmx_adminserver, "old");
    log_errloc = 0;
  }
  void TearDown() override {
    tolumad_dir = nullptr;
    app_name = nullptr;
    app_path = nullptr;
  }

  // app_path as an xmalloc copy, as the application environment leaves it.
  static void set_path(const std::string& path) { app_path = xstrdup(path.c_str()); }

  std::string daemon_;
  std::string name_;
};

TEST_F(PrepareTest, ResetsTheNodeVariablesAndExtendsTheSearchPath) {
  set_path("C:\\T\\tolinfo5;C:\\T\\gui");
  ASSERT_EQ(-1, prepare_qmxvars());
  EXPECT_EQ(617, qmx_port);
  EXPECT_EQ(65535, qmx_maxtcpwrite);
  EXPECT_EQ(0, qmx_nodaemon);
  EXPECT_EQ(0, qmx_timeout);
  EXPECT_STREQ("", qmx_adminserver);
  EXPECT_STREQ("D:\\daemon\\tolinfo5.cfg", qmx_conffile);
  ASSERT_NE(nullptr, qmx_list);
  EXPECT_EQ(nullptr, qmx_list->props);
  EXPECT_STREQ("C:\\T\\tolinfo5;C:\\T\\gui;D:\\daemon", app_path);
}

TEST_F(PrepareTest, TheDaemonItselfKeepsItsSearchPath) {
  name_ = "tolumad";
  app_name = name_.data();
  set_path("C:\\T\\tolumad");
  ASSERT_EQ(-1, prepare_qmxvars());
  EXPECT_STREQ("D:\\daemon\\tolumad.cfg", qmx_conffile);
  EXPECT_STREQ("C:\\T\\tolumad", app_path);
}

TEST_F(PrepareTest, WithoutASearchPathTheCurrentDirectoryStaysFirst) {
  app_path = nullptr;
  ASSERT_EQ(-1, prepare_qmxvars());
  EXPECT_STREQ(".;D:\\daemon", app_path);
}

// count directories of length characters each, separated by ';'.
static std::string directories(std::size_t count, std::size_t length) {
  std::string list;
  for (std::size_t i = 0; i < count; ++i) list += (i ? ";" : "") + std::string(length, 'p');
  return list;
}

TEST_F(PrepareTest, LengthLimits) {
  struct Case {
    const char* what;
    std::size_t daemon_length;
    std::size_t name_length;
    std::string path;
    int location;  // 0: success
  };
  const Case cases[] = {
      // <daemon>\<name>.cfg must fit 259 characters.
      {"configuration file of 260", 247, 8, "p", 327},
      {"configuration file of 259", 246, 8, "p", 0},
      // Only a single directory of the search path is limited, to 258.
      {"a directory of 259 in the search path", 1, 8, directories(1, 259), 343},
      {"a directory of 259 after others", 1, 8, "a;b;" + directories(1, 259), 343},
      {"a daemon directory of 254 and an empty name", 254, 0, "p", 0},
      {"a daemon directory of 255 and an empty name", 255, 0, "p", 327},
      {"a long path of short directories", 246, 8, directories(20, 100), 0},
      {"directories of 258", 1, 8, directories(3, 258), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string daemon(c.daemon_length, 'd');
    std::string name(c.name_length, 'n');
    tolumad_dir = daemon.data();
    app_name = name.data();
    set_path(c.path);
    log_errloc = 0;
    EXPECT_EQ(c.location == 0 ? -1 : 0, prepare_qmxvars());
    EXPECT_EQ(c.location, log_errloc);
    if (c.location == 0) {
      EXPECT_EQ(c.path + ";" + daemon, app_path);
    } else if (c.location >= 343) {
      EXPECT_EQ(c.path, app_path);
    }
  }
}

// Failures before the trace log exists: the location stays pending and no
// trace file is written.
TEST(StartupFailure, EarlyStepsLeaveTheirLocationPending) {
  const std::string dir = winfs::make_temp_dir("inienv");
  ASSERT_FALSE(dir.empty());
  {
    ScopedEnv env;
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Toluma\\Toluma\\5.0");
    ASSERT_TRUE(env.set("TOLUMA_DIR", nullptr));
    log_errloc = 0;
    EXPECT_EQ(0, qmx_inienv2("TOLINFO5", "tolinfo5", "tolinfo5", "test"));
    EXPECT_EQ(450, log_errloc);

    ASSERT_TRUE(env.set("TOLUMA_DIR", dir));
    ASSERT_TRUE(env.set("TOLUMAD_DIR", dir));
    // The setting names must fit 1024 bytes; the application environment
    // takes prefixes up to 252 characters.
    const struct {
      std::size_t prefix_length;
      int location;
    } cases[] = {{1018, 455}, {1017, 459}, {253, 459}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.prefix_length);
      const std::string prefix(c.prefix_length, 'P');
      log_errloc = 0;
      EXPECT_EQ(0, qmx_inienv2(prefix.c_str(), "tolinfo5", "tolinfo5", "test"));
      EXPECT_EQ(c.location, log_errloc);
    }
    EXPECT_FALSE(winfs::exists(dir + "\\log"));
  }
  winfs::remove_tree(dir);
}

}  // namespace
