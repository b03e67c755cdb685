// The network steps of the start-up under Wine: Windows Sockets, the host
// name, the packet trace, the time-out settings and the port ranges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "config/qmxlist.h"
#include "net/netsetup.h"
#include "net/portrange.h"
#include "startup/startup.h"
#include "support/winfs.h"
#include "trace/tracelog.h"

namespace {

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

TEST(NetStart, StepsAndTheirFailures) {
  const std::string install = winfs::make_temp_dir("netstart");
  ASSERT_FALSE(install.empty());
  ASSERT_TRUE(winfs::make_dir(install + "\\log"));
  char name[256];
  WSADATA data;
  ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
  ASSERT_EQ(0, gethostname(name, sizeof name));
  WSACleanup();
  ASSERT_TRUE(winfs::write_file(install + "\\hosts", "127.0.0.40 " + std::string(name) +
                                                         "\n127.0.0.40 Box.Example.Org\n"));
  const std::pair<const char*, std::string> settings[] = {
      {"TOLUMA_DIR", install},          {"NSTESTLOGLEVEL", "20"},
      {"QMX_HOSTFILE", install + "\\hosts"}, {"QMX_ONLYHOSTFILE", "1"},
      {"QMX_HOSTNAME", "Box.Example.Org"},   {"QMX_PKT_DEBUG", "1"},
      {"QMX_TIMEOUT", "30"},            {"QMX_MAXTCPWRITE", "many"},
      {"QMX_NB_BIND_TRY", "7"},
      // Given directly, so that the application environment composes no path
      // from the long application name below.
      {"NSTESTDIR", install}, {"NSTESTPATH", install}, {"NSTESTIMAGE", install},
      // The daemon directory too, so that the configuration file named after
      // the long application name still fits.
      {"TOLUMAD_DIR", install}};
  for (const auto& [setting, value] : settings) _putenv_s(setting, value.c_str());
  const std::string trace_path = install + "\\log\\nstest.lg1";

  // An application name that leaves no room for the packet trace path.
  const std::string long_name(260 - install.size() - 10, 'a');
  EXPECT_EQ(0, qmx_inienv2("NSTEST", long_name.c_str(), "nstest", "test"));
  std::string trace = winfs::read_file(trace_path);
  EXPECT_EQ(1, count(trace, "qmx_inienv2 [L497]: Bad end"));
  EXPECT_EQ(1, count(trace, "myWSAStartup: Initialising version (1.1) of winsock.dll \r\n"));
  EXPECT_EQ(-1, qmx_first_init);

  // Windows Sockets is already up: the next start-up does not start it again.
  EXPECT_EQ(-1, qmx_inienv2("NSTEST", "nstest", "nstest", "test"));
  trace = winfs::read_file(trace_path);
  EXPECT_EQ(1, count(trace, "myWSAStartup: Already initialised"));
  EXPECT_EQ(1, count(trace, "Initialising version (1.1)"));
  EXPECT_EQ(0, qmx_first_init);
  ASSERT_NE(nullptr, qmx_hostname);
  EXPECT_STREQ("Box.Example.Org", qmx_hostname);
  EXPECT_EQ(-1, qmx_pktdebug);
  EXPECT_EQ(install + "/log/nstest.pkt", qmx_pktpath);
  EXPECT_EQ(30, qmx_timeout);
  EXPECT_EQ(0, qmx_maxtcpwrite);
  EXPECT_EQ(7, qmx_resv_ports.tries);

  // Once the start-up succeeded, a later one leaves Windows Sockets alone.
  const int starts = count(trace, "myWSAStartup");
  EXPECT_EQ(-1, qmx_inienv2("NSTEST", "nstest", "nstest", "test"));
  EXPECT_EQ(starts, count(winfs::read_file(trace_path), "myWSAStartup"));

  for (const auto& setting : settings) _putenv_s(setting.first, "");
  winfs::remove_tree(install);
}

}  // namespace
