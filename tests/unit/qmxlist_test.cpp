// The daemon configuration under Wine: tolumad.cfg read into qmx_list, the
// node variables from the list, admin.cfg, portnum.cfg and the environment,
// and the failures of both readers with their trace lines.
#include "config/qmxlist.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/plist.h"
#include "support/envvar.h"
#include "support/repeat.h"
#include "support/tracefile.h"
#include "support/winfs.h"
#include "trace/tracelog.h"

namespace {

// Gives each test an empty property list, preset node variables and a daemon directory of its own,
// and checks both readers by their results, the globals they set and the trace lines they add.
// load_list writes a tolumad.cfg and has loadqmxlist append its properties to qmx_list;
// loadqmxvars then derives the node variables from that list and the files in tolumad_dir, so the
// list has to be loaded first. Both return -1 on success and 0 on failure. The trace file is
// shared by the whole suite, so a test marks its place there before the calls whose lines it
// compares.
class QmxListTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(trace_.open("qltest")); }
  static void TearDownTestSuite() { trace_.remove(); }

  void SetUp() override {
    dir_ = winfs::make_temp_dir("qmxlist");
    ASSERT_FALSE(dir_.empty());
    set_daemon_dir(dir_);
    qmx_list = plist_new();
    qmx_port = QMX_DEFAULT_PORT;
    qmx_adminserver[0] = '\0';
    qmx_adminport = 0;
    qmx_nodaemon = 0;
    qmx_virtualhost = nullptr;
    qmx_conffile[0] = '\0';
    // The environment comes before the list, so a QMX_NODAEMON set outside the test would hide the
    // one under test.
    ASSERT_TRUE(env_.set("QMX_NODAEMON", nullptr));
    log_level = 80;
    log_errloc = 0;
    trace_.mark();
  }
  void TearDown() override {
    // Goes by dir_ and not by tolumad_dir, which a test may have pointed at a directory that was
    // never made.
    winfs::remove_tree(dir_);
    tolumad_dir = nullptr;
  }

  // tolumad_dir points into daemon_dir_, so the text lives as long as the fixture. The pointer is
  // taken anew after each assignment because the string may have moved its buffer.
  void set_daemon_dir(const std::string& dir) {
    daemon_dir_ = dir;
    tolumad_dir = daemon_dir_.data();
  }

  void write(const char* name, const std::string& text) {
    ASSERT_TRUE(winfs::write_file(dir_ + "\\" + name, text));
  }

  // loadqmxlist on a tolumad.cfg holding text.
  int load_list(const std::string& text) {
    write("tolumad.cfg", text);
    FILE* f = std::fopen((dir_ + "\\tolumad.cfg").c_str(), "r");
    EXPECT_NE(nullptr, f);
    // 99 is neither of the reader's results, 0 and -1, so a file that did not open fails the
    // caller's comparison too.
    if (f == nullptr) return 99;
    int result = loadqmxlist(f);
    std::fclose(f);
    return result;
  }

  // Walks the chain itself, so a name given twice appears twice, where plist_get finds just the
  // first.
  static std::vector<std::string> names() {
    std::vector<std::string> out;
    for (plist_prop* p = qmx_list->props; p != nullptr; p = p->next) out.push_back(p->name);
    return out;
  }

  // The text "(none)" tells a missing name from one whose value is empty.
  static std::string value(const char* name) {
    char** v = plist_get(qmx_list, name);
    return v != nullptr ? *v : "(none)";
  }

  // New trace lines reduced to their code and what follows the process tag,
  // for example "E20110050 loadqmxlist: Warning ! Error in configuration file".
  static std::vector<std::string> traced() {
    std::vector<std::string> out;
    for (const std::string& line : trace_.new_lines()) {
      // The code starts after the second blank. With fewer than two blanks the search yields npos,
      // and npos + 1 wraps to 0, which the check below takes as "no code".
      std::size_t code = line.find(' ', line.find(' ') + 1) + 1;
      std::size_t tag = line.find(") ", code);
      if (code == 0 || tag == std::string::npos) continue;
      // The code is 9 characters, as in E20110050; the 2 skips the ") " that closes the process
      // tag.
      out.push_back(line.substr(code, 9) + " " + line.substr(tag + 2));
    }
    return out;
  }

  static inline TraceFile trace_;
  ScopedEnv env_;
  std::string dir_;
  std::string daemon_dir_;
};

TEST_F(QmxListTest, PropertiesInFileOrderAndTheFirstOfANameCounts) {
  EXPECT_EQ(-1, load_list("# daemon configuration\n"
                          "PORT_NUMBER '617'\n"
                          "\"QUOTED NAME\" \"with blanks\"\n"
                          "TWICE 'first'   TWICE `second`\r\n"
                          "ESCAPES 'a\\tb\\101'\n"));
  EXPECT_EQ((std::vector<std::string>{"PORT_NUMBER", "QUOTED NAME", "TWICE", "TWICE", "ESCAPES"}),
            names());
  EXPECT_EQ("617", value("PORT_NUMBER"));
  EXPECT_EQ("with blanks", value("QUOTED NAME"));
  EXPECT_EQ("first", value("TWICE"));
  EXPECT_EQ("a\\tb\\101", value("ESCAPES"));
  std::vector<std::string> lines = traced();
  // Seven lines: the entry, one for each of the five properties (the second TWICE included) and
  // the normal end.
  ASSERT_EQ(7u, lines.size());
  EXPECT_EQ("D20110020 loadqmxlist: Entering", lines[0]);
  EXPECT_EQ("V20110030 loadqmxlist: Loadqmxlist: Propriete: PORT_NUMBER, Valeur: 617", lines[1]);
  EXPECT_EQ("D20110040 loadqmxlist: Normal end", lines[6]);
}

// An error gives 0 and a number in place of a name gives -1 with a normal end, yet both stop the
// reading: B is never added, while the A read before stays in the list. The longest name taken is
// 1023 characters.
TEST_F(QmxListTest, ReadingStopsAtAnErrorOrANumber) {
  const std::string long_name(1024, 'N');
  const std::string longest_name(1023, 'N');
  const std::string long_value(1024, 'v');
  struct Case {
    const char* what;
    std::string text;
    int result;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"unquoted value", "A 'one'\nPORT_NUMBER 1234\nB 'two'\n", 0, {"A"}},
      {"name at the end of the file", "A 'one'\nB", 0, {"A"}},
      {"number as a name", "A 'one'\n12 'x'\nB 'two'\n", -1, {"A"}},
      {"name of 1024 characters", "A 'one'\n" + long_name + " 'x'\nB 'two'\n", 0, {"A"}},
      {"value of 1024 characters", "A 'one'\nB '" + long_value + "'\n", 0, {"A"}},
      {"name of 1023 characters", longest_name + " 'x'\n", -1, {longest_name}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Loading appends, so the properties of the previous case have to go first.
    plist_free_chain(qmx_list);
    trace_.mark();
    EXPECT_EQ(c.result, load_list(c.text));
    EXPECT_EQ(c.names, names());
    std::vector<std::string> lines = traced();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(c.result == 0 ? "E20110050 loadqmxlist: Warning ! Error in configuration file"
                            : "D20110040 loadqmxlist: Normal end",
              lines.back());
  }
}

// The backslash keeps the quote after it from closing the value, which then runs over the line end
// to the quote meant to open 'two'. The backslash itself stays in the value. What is left, two and
// an unclosed quote, makes no pair, hence the result 0.
TEST_F(QmxListTest, ABackslashBeforeTheClosingQuoteRunsTheValueOn) {
  EXPECT_EQ(0, load_list("A 'c:\\dir\\'\nB 'two'\n"));
  EXPECT_EQ((std::vector<std::string>{"A"}), names());
  EXPECT_EQ("c:\\dir\\'\nB ", value("A"));
}

// A later load cannot override an earlier one: the second A is in the list, but a lookup still
// finds '1'.
TEST_F(QmxListTest, ThePropertiesGoAfterThoseAlreadyInTheList) {
  ASSERT_EQ(-1, load_list("A '1'\n"));
  ASSERT_EQ(-1, load_list("B '2'\nA '3'\n"));
  EXPECT_EQ((std::vector<std::string>{"A", "B", "A"}), names());
  EXPECT_EQ("1", value("A"));
}

// The node variables after loadqmxvars("TOLINFO5") on a tolumad.cfg, the
// optional admin.cfg and portnum.cfg and QMX_NODAEMON in the environment.
TEST_F(QmxListTest, NodeVariablesAndTheirOrderOfPrecedence) {
  struct Case {
    const char* what;
    const char* cfg;
    const char* admin;    // null: no admin.cfg
    const char* portnum;  // null: no portnum.cfg
    const char* env;      // QMX_NODAEMON, null: unset
    int port;
    const char* server;
    int adminport;
    int nodaemon;
  };
  const Case cases[] = {
      {"nothing given", "", nullptr, nullptr, nullptr, 617, "localhost", 7, 0},
      {"PORT_NUMBER alone", "PORT_NUMBER '1234'", nullptr, nullptr, nullptr, 1234, "localhost", 7, 0},
      {"portnum.cfg over PORT_NUMBER", "PORT_NUMBER '1234'", nullptr, "  2000\n", nullptr, 2000,
       "localhost", 7, 0},
      {"portnum.cfg not a number", "", nullptr, "port", nullptr, 0, "localhost", 7, 0},
      {"empty portnum.cfg", "PORT_NUMBER '1234'", nullptr, " \n", nullptr, 1234, "localhost", 7, 0},
      {"ADMINSERVER", "ADMINSERVER 'adm'", nullptr, nullptr, nullptr, 617, "adm", 7, 0},
      {"admin.cfg host and port", "ADMINSERVER 'adm'", "server1:800 more", nullptr, nullptr, 617,
       "server1", 800, 0},
      {"admin.cfg host alone", "", "server1", nullptr, nullptr, 617, "server1", 7, 0},
      {"admin.cfg port alone", "ADMINSERVER 'adm'", ":900", nullptr, nullptr, 617, "localhost",
       900, 0},
      {"QMX_NODAEMON of the list", "QMX_NODAEMON '1'", nullptr, nullptr, nullptr, 617,
       "localhost", 7, 1},
      {"QMX_NODAEMON of the environment first", "QMX_NODAEMON '0'", nullptr, nullptr, "1", 617,
       "localhost", 7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The files of the previous case would otherwise still count in this one.
    winfs::remove_tree(dir_ + "\\admin.cfg");
    winfs::remove_tree(dir_ + "\\portnum.cfg");
    if (c.admin != nullptr) write("admin.cfg", c.admin);
    if (c.portnum != nullptr) write("portnum.cfg", c.portnum);
    ASSERT_TRUE(env_.set("QMX_NODAEMON", c.env));
    plist_free_chain(qmx_list);
    qmx_port = QMX_DEFAULT_PORT;
    // 7 is a marker: where a case expects it, loadqmxvars left the port alone, as with "server1"
    // and no port. The server name needs no reset, since each call sets it: ":900" gives
    // "localhost" even over ADMINSERVER 'adm'.
    qmx_adminport = 7;
    qmx_nodaemon = 0;
    ASSERT_EQ(-1, load_list(c.cfg));
    ASSERT_EQ(-1, loadqmxvars("TOLINFO5"));
    EXPECT_EQ(c.port, qmx_port);
    EXPECT_STREQ(c.server, qmx_adminserver);
    EXPECT_EQ(c.adminport, qmx_adminport);
    EXPECT_EQ(c.nodaemon, qmx_nodaemon);
  }
}

// The configuration file's property is named by the prefix passed in plus "CONF", here
// TOLINFO5CONF.
TEST_F(QmxListTest, ConfFileAndVirtualHostComeFromTheList) {
  ASSERT_EQ(-1, load_list("TOLINFO5CONF 'D:\\conf\\tolinfo5.cfg'\nVIRTUAL_HOSTNAME 'vhost1'\n"));
  ASSERT_EQ(-1, loadqmxvars("TOLINFO5"));
  EXPECT_STREQ("D:\\conf\\tolinfo5.cfg", qmx_conffile);
  // The variable refers to the list's own text.
  EXPECT_EQ(*plist_get(qmx_list, "VIRTUAL_HOSTNAME"), qmx_virtualhost);

  // qmx_virtualhost pointed into the chain freed here, so it must not be read again until
  // loadqmxvars has set it anew. An empty value sets it to null.
  plist_free_chain(qmx_list);
  ASSERT_EQ(-1, load_list("VIRTUAL_HOSTNAME ''\n"));
  ASSERT_EQ(-1, loadqmxvars("TOLINFO5"));
  EXPECT_EQ(nullptr, qmx_virtualhost);
  // The new list has no TOLINFO5CONF, and the path from the first call stays.
  EXPECT_STREQ("D:\\conf\\tolinfo5.cfg", qmx_conffile);
}

// Pairs of lengths on either side of each limit; the location in the trace line tells which check
// refused the value. A host from admin.cfg may have 254 characters, one fewer than ADMINSERVER's
// 255.
TEST_F(QmxListTest, ValuesTooLongFailAtTheirLocation) {
  const std::string prefix_1018(1018, 'P');
  struct Case {
    const char* what;
    std::string prefix;
    std::string cfg;
    std::string admin;  // empty: no admin.cfg
    int location;       // 0: loadqmxvars succeeds
  };
  const Case cases[] = {
      {"prefix of 1019", std::string(1019, 'P'), "", "", 99},
      {"prefix of 1018", prefix_1018, "", "", 0},
      {"CONF of 260", "T", "TCONF '" + std::string(260, 'c') + "'", "", 103},
      {"CONF of 259", "T", "TCONF '" + std::string(259, 'c') + "'", "", 0},
      {"ADMINSERVER of 256", "T", "ADMINSERVER '" + std::string(256, 'a') + "'", "", 113},
      {"ADMINSERVER of 255", "T", "ADMINSERVER '" + std::string(255, 'a') + "'", "", 0},
      {"admin.cfg host of 255", "T", "", std::string(255, 'h') + ":1", 139},
      {"admin.cfg host of 254", "T", "", std::string(254, 'h') + ":1", 0},
      {"admin.cfg word of 1024", "T", "", ":" + std::string(1023, '1'), 139},
      // The limits count characters as the system does, not bytes.
      {"ADMINSERVER of 255 Cyrillic letters", "T", "ADMINSERVER '" + repeat("\u0416", 255) + "'", "",
       0},
      {"ADMINSERVER of 256 Cyrillic letters", "T", "ADMINSERVER '" + repeat("\u0416", 256) + "'", "",
       113},
      {"admin.cfg host of 254 Cyrillic letters", "T", "", repeat("\u0416", 254) + ":1", 0},
      {"admin.cfg host of 255 Cyrillic letters", "T", "", repeat("\u0416", 255) + ":1", 139},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    winfs::remove_tree(dir_ + "\\admin.cfg");
    if (!c.admin.empty()) write("admin.cfg", c.admin);
    plist_free_chain(qmx_list);
    log_errloc = 0;
    ASSERT_EQ(-1, load_list(c.cfg));
    // Marked after the load, whose own lines would otherwise be compared with the single failure
    // line expected from loadqmxvars.
    trace_.mark();
    EXPECT_EQ(c.location == 0 ? -1 : 0, loadqmxvars(c.prefix.c_str()));
    if (c.location != 0) {
      EXPECT_EQ((std::vector<std::string>{"E20110010 loadqmxvars [L" +
                                          std::to_string(c.location) + "]: Bad end"}),
                traced());
    }
  }
}

// "portnum.cfg" is two characters longer than "admin.cfg", so a directory of 1009 characters still
// fits the first path looked for and fails at the second, while 1010 fails at the first.
TEST_F(QmxListTest, DaemonDirectoryTooLongForTheNodeFiles) {
  // The list is loaded while the directory is still the real one and serves both cases.
  ASSERT_EQ(-1, load_list("ADMINSERVER 'adm'\n"));
  const struct {
    std::size_t length;
    int location;
  } cases[] = {{1010, 129}, {1009, 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    set_daemon_dir(std::string(c.length, 'd'));
    trace_.mark();
    EXPECT_EQ(0, loadqmxvars("TOLINFO5"));
    // The admin.cfg that was not found leaves no error on the line.
    EXPECT_EQ((std::vector<std::string>{"E20110010 loadqmxvars [L" +
                                        std::to_string(c.location) + "]: Bad end"}),
              traced());
  }
  // 150 comes after admin.cfg was looked for: the server is already set.
  EXPECT_STREQ("adm", qmx_adminserver);
}

// Unlike a word of that length in admin.cfg, which makes loadqmxvars fail, this one counts as no
// port given: PORT_NUMBER holds and the call succeeds.
TEST_F(QmxListTest, APortnumWordTooLongToReadIsPassedOver) {
  write("portnum.cfg", std::string(1024, '9'));
  ASSERT_EQ(-1, load_list("PORT_NUMBER '1234'\n"));
  ASSERT_EQ(-1, loadqmxvars("TOLINFO5"));
  EXPECT_EQ(1234, qmx_port);
}

}  // namespace
