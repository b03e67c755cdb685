// Whole start-ups under Wine, on one installation directory: the trace log
// takes its directory once per process.
#include "startup/startup.h"

#include <gtest/gtest.h>

#include <string>

#include "config/prefs.h"
#include "config/qmxlist.h"
#include "support/envvar.h"
#include "support/winfs.h"
#include "trace/tracelog.h"

namespace {

class WholeStartup : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = winfs::make_temp_dir("inienv");
    ASSERT_FALSE(dir.empty());
  }
  static void TearDownTestSuite() { winfs::remove_tree(dir); }

  static inline std::string dir;
};

// A daemon directory that leaves no room for "\tolumad.cfg" fails once the
// trace log is open, which shows the location. Only a short application name
// and search path get that far.
TEST_F(WholeStartup, DaemonDirectoryTooLongForTolumadCfg) {
  {
    ScopedEnv env;
    ASSERT_TRUE(env.set("TOLUMA_DIR", dir));
    ASSERT_TRUE(env.set("TOLUMAD_DIR", "C:\\" + std::string(245, 'd')));
    ASSERT_TRUE(env.set("TPATH", ""));
    EXPECT_EQ(0, qmx_inienv2("T", "ab", "ab", "test"));
  }
  const std::string trace = winfs::read_file(dir + "\\log\\ab.lg1");
  EXPECT_NE(std::string::npos, trace.find(" E20110220 ab (")) << trace;
  EXPECT_NE(std::string::npos, trace.find(") qmx_inienv2 [L468]: Bad end")) << trace;
}

// A whole start-up on a daemon directory with all three files: a tolumad.cfg
// that cannot be read to its end keeps what it gave so far in qmx_list, but
// the node variables stay at their defaults (admin.cfg, portnum.cfg and
// QMX_NODAEMON unread, no administration server); read whole, all count.
TEST_F(WholeStartup, NodeVariablesOnlyFromATolumadCfgReadWhole) {
  const std::string daemon = dir + "\\daemon";
  ASSERT_TRUE(winfs::make_dir(daemon));
  ASSERT_TRUE(winfs::write_file(daemon + "\\admin.cfg", "server1:800\n"));
  ASSERT_TRUE(winfs::write_file(daemon + "\\portnum.cfg", "2000\n"));
  ScopedEnv env;
  ASSERT_TRUE(env.set("TOLUMA_DIR", dir));
  ASSERT_TRUE(env.set("TOLUMAD_DIR", daemon));
  ASSERT_TRUE(env.set("QMX_NODAEMON", "1"));
  ASSERT_TRUE(env.set("STRIP_DOMAIN", "1"));
  const struct {
    const char* what;
    const char* cfg;
    int port;
    const char* server;
    int nodaemon;
  } cases[] = {
      {"unquoted value", "PORT_NUMBER '1234'\nQMX_NODAEMON 0\n", 617, "", 0},
      {"read whole", "PORT_NUMBER '1234'\nQMX_NODAEMON '0'\n", 2000, "server1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(winfs::write_file(daemon + "\\tolumad.cfg", c.cfg));
    ASSERT_EQ(-1, qmx_inienv2("ST", "sttest", "sttest", "test"));
    EXPECT_STREQ(daemon.c_str(), tolumad_dir);
    EXPECT_STREQ("1234", get_pref("PORT_NUMBER"));
    EXPECT_EQ(c.port, qmx_port);
    EXPECT_STREQ(c.server, qmx_adminserver);
    EXPECT_EQ(c.nodaemon, qmx_nodaemon);
  }
  EXPECT_EQ(800, qmx_adminport);
}

}  // namespace
