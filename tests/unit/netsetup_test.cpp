// Socket start-up under Wine, the packet trace switch and the port ranges.
#include "net/netsetup.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "config/installdir.h"
#include "net/portrange.h"
#include "support/tracefile.h"
#include "support/winfs.h"
#include "trace/tracelog.h"

namespace {

// One trace file serves the whole suite. The mark set before each test makes new_lines and count
// look only at what was written since then, so tests do not see each other's lines.
class NetSetup : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(trace_.open("nstest")); }
  static void TearDownTestSuite() { trace_.remove(); }
  void SetUp() override {
    log_level = 80;
    trace_.mark();
  }
  static TraceFile trace_;
};

TraceFile NetSetup::trace_;

// Wine offers 2.2: started with 1.1, cleaned up, started again with 2.2. A
// second call starts nothing: one WSACleanup ends the only start.
TEST_F(NetSetup, WinsockStartsOnceWithTheHighestVersion) {
  WSADATA data;
  // Expects that nothing in this process has started Windows Sockets yet; otherwise the three
  // start-up lines checked below would not appear.
  ASSERT_EQ(0, myWSAStartup(&data));
  EXPECT_EQ(MAKEWORD(2, 2), data.wVersion);
  std::vector<std::string> lines = trace_.new_lines();
  ASSERT_EQ(3u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("E20290100 nstest"));
  EXPECT_NE(std::string::npos, lines[0].find("myWSAStartup: Initialising version (1.1) of winsock.dll "));
  EXPECT_NE(std::string::npos, lines[1].find("Trying a more recent version of winsock.dll:2.2"));
  EXPECT_NE(std::string::npos, lines[2].find("Initialising version (2.2) of winsock.dll "));

  trace_.mark();
  EXPECT_EQ(0, myWSAStartup(&data));
  EXPECT_EQ(1, trace_.count(2029, 100, "Already initialised"));
  EXPECT_EQ(0, WSACleanup());
  // Windows counts successful starts and needs one cleanup for each. That the second cleanup
  // already fails shows that the repeated myWSAStartup added nothing to the count.
  EXPECT_EQ(SOCKET_ERROR, WSACleanup());
  EXPECT_EQ(WSANOTINITIALISED, WSAGetLastError());
}

// QMX_PKT_DEBUG creates the packet trace file empty and leaves it closed, so
// that the log directory it lies in can still be packed.
TEST_F(NetSetup, PacketTraceFile) {
  const std::string path = std::string(toluma_dir) + "/log/nstest.pkt";
  // The old content tells the cases apart: it must survive while the switch is off and be gone
  // once it is on.
  ASSERT_TRUE(winfs::write_file(path, "old"));
  _putenv_s("QMX_PKT_DEBUG", "");
  // The result is -1 with the switch off as well as on, so only qmx_pktdebug tells whether tracing
  // is active.
  EXPECT_EQ(-1, init_pktdebug("nstest"));
  EXPECT_EQ(0, qmx_pktdebug);
  EXPECT_EQ("old", winfs::read_file(path));

  _putenv_s("QMX_PKT_DEBUG", "yes");
  EXPECT_EQ(-1, init_pktdebug("nstest"));
  _putenv_s("QMX_PKT_DEBUG", "");
  EXPECT_EQ(-1, qmx_pktdebug);
  EXPECT_EQ(path, qmx_pktpath);
  EXPECT_TRUE(winfs::exists(path));
  EXPECT_EQ("", winfs::read_file(path));
  // Sharing is limited to reading, so Windows would refuse this open if a handle with write access
  // to the file were still around. A successful open is the proof that it was closed.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, h);
  CloseHandle(h);
}

TEST_F(NetSetup, PortRanges) {
  using Settings = std::vector<std::pair<const char*, const char*>>;
  struct Case {
    const char* what;
    Settings settings;
    // The reserved range starts with next one above its maximum, the other two with next one below
    // their minimum: a listening minimum of 2000 gives 1999. In these cases tries is the smaller
    // of the configured or default number and the size of the range, so 512 to 1023 allows 512 and
    // 1024 to 1024 only 1.
    port_range resv, normal, listen;  // next, min, max, tries
    int warning_site;                 // 0: none
    const char* warning;
  };
  // A refused bound falls back to its own default and leaves the other settings in force: the
  // normal maximum 40000 is dropped while the listening minimum 2000 still counts. If the maximum
  // ends up below the minimum, both bounds return to their defaults.
  const Case cases[] = {
      {"defaults", {}, {1024, 512, 1023, 512}, {1023, 1024, 32000, 1024}, {1023, 1024, 32000, 1024}, 0, ""},
      {"narrowed reserved range, fewer tries",
       {{"QMX_RESV_MIN_PORT", "600"}, {"QMX_NB_BIND_TRY", "100"}},
       {1024, 600, 1023, 100}, {1023, 1024, 32000, 100}, {1023, 1024, 32000, 100}, 0, ""},
      {"maximum above the default refused",
       {{"QMX_NORMAL_MAX_PORT", "40000"}, {"QMX_LISTEN_MIN_PORT", "2000"}},
       {1024, 512, 1023, 512}, {1023, 1024, 32000, 1024}, {1999, 2000, 32000, 1024},
       40, "Warning : normal maximum port 40000 TOO HIGH"},
      {"minimum below the default refused", {{"QMX_RESV_MIN_PORT", "100"}},
       {1024, 512, 1023, 512}, {1023, 1024, 32000, 1024}, {1023, 1024, 32000, 1024},
       10, "Warning : reserved minimum port 100 TOO SMALL"},
      {"a non-number is 0: too small a minimum",
       {{"QMX_LISTEN_MIN_PORT", "low"}, {"QMX_LISTEN_MAX_PORT", "1024"}},
       {1024, 512, 1023, 512}, {1023, 1024, 32000, 1024}, {1023, 1024, 1024, 1},
       50, "Warning : listening minimum port 0 TOO SMALL"},
      {"a maximum below the minimum: the defaults", {{"QMX_NORMAL_MAX_PORT", "0"}},
       {1024, 512, 1023, 512}, {1023, 1024, 32000, 1024}, {1023, 1024, 32000, 1024},
       80, "Warning : normal port range 1024 to 0 ignored, maximum below minimum"},
      {"extreme bounds: no overflow, the defaults",
       {{"QMX_RESV_MIN_PORT", "2147483000"}, {"QMX_RESV_MAX_PORT", "-2147483000"}},
       {1024, 512, 1023, 512}, {1023, 1024, 32000, 1024}, {1023, 1024, 32000, 1024},
       70, "Warning : reserved port range 2147483000 to -2147483000 ignored, maximum below minimum"},
      {"no tries", {{"QMX_NB_BIND_TRY", "0"}},
       {1024, 512, 1023, 0}, {1023, 1024, 32000, 0}, {1023, 1024, 32000, 0}, 0, ""},
      {"negative tries", {{"QMX_NB_BIND_TRY", "-5"}},
       {1024, 512, 1023, -5}, {1023, 1024, 32000, -5}, {1023, 1024, 32000, -5}, 0, ""},
  };
  auto same = [](const port_range& a, const port_range& b) {
    return a.next == b.next && a.min == b.min && a.max == b.max && a.tries == b.tries;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, value] : c.settings) _putenv_s(name, value);
    trace_.mark();
    init_rangeport();
    // An empty value removes the variable on Windows. This happens before the checks so that the
    // next case starts from the defaults.
    for (const auto& s : c.settings) _putenv_s(s.first, "");
    EXPECT_TRUE(same(c.resv, qmx_resv_ports));
    EXPECT_TRUE(same(c.normal, qmx_normal_ports));
    EXPECT_TRUE(same(c.listen, qmx_listen_ports));
    if (c.warning_site != 0) {
      EXPECT_EQ(1, trace_.count(2020, c.warning_site, c.warning));
    }
    // Counts every new line, so an additional warning fails the case, as does any output at all
    // where none is expected.
    EXPECT_EQ(c.warning_site != 0 ? 1u : 0u, trace_.new_lines().size());
  }
}

}  // namespace
