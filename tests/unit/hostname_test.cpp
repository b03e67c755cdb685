// Host names under Wine: the product's hosts file, address conversion and the
// local host name. Every lookup outside the fixture hosts file is forbidden
// (QMX_ONLYHOSTFILE 1) except for the machine's own name.
#include "net/hostname.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/lexer.h"
#include "net/hostlookup.h"
#include "net/inaddr.h"
#include "net/netsetup.h"
#include "support/repeat.h"
#include "support/tracefile.h"
#include "support/winfs.h"
#include "trace/tracelog.h"

namespace {

// Runs the host-name functions against a hosts file written into a temporary directory, and checks
// both their results and the trace lines they leave. The suite opens the trace, starts Winsock and
// notes the machine's name once; each test then starts with the settings cleared. use_hosts writes
// the file and has the settings read again, so it comes before the lookups. trace_.mark() starts a
// new stretch of trace for count(), which is why it is called again before a repeated message is
// counted.
std::string dotted(const HOSTENT* h) {
  in_addr in;
  std::memcpy(&in, h->h_addr_list[0], sizeof in);
  // inet_ntoa returns a buffer it uses again; converting to std::string keeps this text past the
  // next call.
  return inet_ntoa(in);
}

std::vector<std::string> aliases(const HOSTENT* h) {
  std::vector<std::string> names;
  // The alias list ends with a null pointer, and its order is kept because the tests compare it.
  for (char** a = h->h_aliases; *a; ++a) names.push_back(*a);
  return names;
}

void set_env(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }
// An empty value removes the variable from the environment on Windows.
void unset_env(const char* name) { _putenv_s(name, ""); }

class HostName : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(trace_.open("hntest"));
    WSADATA data;
    // Winsock has to be started before gethostname, which fails without it.
    ASSERT_EQ(0, myWSAStartup(&data));
    char name[256];
    ASSERT_EQ(0, gethostname(name, sizeof name));
    system_name_ = name;
  }
  static void TearDownTestSuite() { trace_.remove(); }

  void SetUp() override {
    dir_ = winfs::make_temp_dir("hosts");
    ASSERT_FALSE(dir_.empty());
    // Values from the user's own environment would otherwise change which file or name a lookup
    // uses.
    for (const char* s : {"QMX_HOSTFILE", "QMX_ONLYHOSTFILE", "QMX_HOSTNAME", "ALPHA_HOSTS"}) unset_env(s);
    strip_domain = 0;
    log_level = 80;
    trace_.mark();
  }
  void TearDown() override {
    winfs::remove_tree(dir_);
    for (const char* s : {"QMX_HOSTFILE", "QMX_ONLYHOSTFILE", "QMX_HOSTNAME", "ALPHA_HOSTS"}) unset_env(s);
    strip_domain = 0;
  }

  // Writes the hosts file and makes the next lookup read the settings again.
  void use_hosts(const std::string& text, bool only_hosts_file = true) {
    ASSERT_TRUE(winfs::write_file(hosts_path(), text));
    use_settings(only_hosts_file);
  }
  void use_settings(bool only_hosts_file) {
    set_env("QMX_HOSTFILE", hosts_path());
    // With false the variable is left as it is, so a caller that wants the system resolver must
    // unset it first.
    if (only_hosts_file) set_env("QMX_ONLYHOSTFILE", "1");
    host_prefs_read = 0;
    host_resolver_ok = -1;
  }
  std::string hosts_path() const { return dir_ + "\\hosts"; }
  // The local name through the hosts file (Wine's reverse lookup of its own
  // address fails, so the file answers both ways).
  void use_local_hosts() {
    // Names match by case, so the lower-case spelling needs its own place on the line.
    // Box.Example.Org shares the local address, while other.example.com has a different one; the
    // QMX_HOSTNAME cases depend on both.
    use_hosts("127.0.0.20 Sys.Example.COM " + system_name_ + " sys.example.com Box.Example.Org\n" +
              "127.0.0.21 other.example.com\n");
  }


  static TraceFile trace_;
  static std::string system_name_;
  std::string dir_;
};

TraceFile HostName::trace_;
std::string HostName::system_name_;

// The fixture lines users write: whole dotted addresses, names that begin
// with a digit, trailing comments, a quoted name, and a last line without a
// line end.
const char* const kHostLines[] = {
    "# hosts of the test network",
    "127.0.0.7",
    "127.0.0.2  alpha  alpha.example.com a2   # the first alpha",
    "127.0.0.3\talpha other",
    "127.0.0.4 Beta",
    "127.0.0.5 'quoted name' 9lives",
    "198.51.100.1 255.255.255.255",
    "192.0.2.9 last lastalias",
};

std::string hosts_text(const char* eol) {
  std::string text;
  for (const char* line : kHostLines) text += std::string(line) + eol;
  // Cuts one character for LF and two for CR LF.
  text.resize(text.size() - std::string(eol).size());  // the last line has no line end
  return text;
}

TEST_F(HostName, HostsFileNamesAndAddressesWithEitherLineEnd) {
  struct Case {
    const char* name;
    const char* address;  // null: not found
    const char* main_name;
  };
  // An alias finds its line but reports the line's first name, as a2 gives alpha. Not found are a
  // name in another case, an address without names, and words from a comment.
  const Case cases[] = {
      {"alpha", "127.0.0.2", "alpha"},        {"a2", "127.0.0.2", "alpha"},
      {"Beta", "127.0.0.4", "Beta"},          {"beta", nullptr, nullptr},
      {"quoted name", "127.0.0.5", "quoted name"}, {"9lives", "127.0.0.5", "quoted name"},
      {"lastalias", "192.0.2.9", "last"},     {"127.0.0.7", nullptr, nullptr},
      {"hosts", nullptr, nullptr},            {"#", nullptr, nullptr},
  };
  for (const char* eol : {"\n", "\r\n"}) {
    use_hosts(hosts_text(eol));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (eol[0] == '\r' ? " CR LF" : " LF"));
      trace_.mark();
      HOSTENT* h = mygethostbyname(c.name);
      if (c.address == nullptr) {
        EXPECT_EQ(nullptr, h);
        EXPECT_EQ(1, trace_.count(2010, 140, "[L257]: Bad end " + std::string(c.name)));
        // The checks below read through h, which is null here.
        continue;
      }
      ASSERT_NE(nullptr, h);
      EXPECT_STREQ(c.main_name, h->h_name);
      EXPECT_EQ(c.address, dotted(h));
      EXPECT_EQ(AF_INET, h->h_addrtype);
      EXPECT_EQ(4, h->h_length);
    }
  }
  HOSTENT* h = mygethostbyname("alpha");
  ASSERT_NE(nullptr, h);
  // Exactly two aliases: the words of the trailing comment are not taken as names.
  EXPECT_EQ((std::vector<std::string>{"alpha.example.com", "a2"}), aliases(h));
  EXPECT_EQ(1, trace_.count(2010, 90, "Found host address=`127.0.0.2', # aliases=2"));
}

// A lookup may run while another file is being scanned: the scanner's
// position and look-ahead come back unchanged.
TEST_F(HostName, LookupKeepsTheScannerState) {
  use_hosts(hosts_text("\n"));
  char text[] = "KEYWORD 'value'";
  // The position lies in the middle of a word, so a scanner merely reset to the start or end of
  // its text would be noticed.
  lex_cur = text + 3;
  lex_end = text + sizeof text - 1;
  lex_char = 'W';
  ASSERT_NE(nullptr, mygethostbyname("quoted name"));  // read through the scanner
  EXPECT_EQ(text + 3, lex_cur);
  EXPECT_EQ(text + sizeof text - 1, lex_end);
  EXPECT_EQ('W', lex_char);
}

TEST_F(HostName, SameMainNameKeepsTheFirstLinesEntry) {
  use_hosts(hosts_text("\n"));
  // Moves the lookup on to a different entry, so the next result for alpha is not simply the one
  // found last.
  ASSERT_NE(nullptr, mygethostbyname("lastalias"));  // another main name first
  HOSTENT* first = mygethostbyname("alpha");
  HOSTENT* second = mygethostbyname("other");  // the line 127.0.0.3 alpha other
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, second);
  EXPECT_EQ("127.0.0.2", dotted(second));
  EXPECT_EQ((std::vector<std::string>{"alpha.example.com", "a2"}), aliases(second));
}

TEST_F(HostName, ReverseLookupInTheHostsFile) {
  use_hosts(hosts_text("\r\n"));
  struct Case {
    const char* address;
    const char* main_name;  // null: not found
  };
  const Case cases[] = {
      {"127.0.0.4", "Beta"}, {"192.0.2.9", "last"}, {"127.0.0.7", nullptr}, {"127.0.0.99", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    trace_.mark();
    // inet_addr gives network byte order, the form in which the four address bytes are passed on.
    u_long a = inet_addr(c.address);
    HOSTENT* h = mygethostbyaddr(reinterpret_cast<const char*>(&a), 4, AF_INET);
    if (c.main_name == nullptr) {
      EXPECT_EQ(nullptr, h);
      EXPECT_EQ(1, trace_.count(2010, 200, "[L321]: Bad end (`" + std::string(c.address) + "')"));
    } else {
      ASSERT_NE(nullptr, h);
      EXPECT_STREQ(c.main_name, h->h_name);
    }
  }
  u_long a = inet_addr("127.0.0.4");
  trace_.mark();
  EXPECT_EQ(nullptr, mygethostbyaddr(reinterpret_cast<const char*>(&a), 4, AF_INET6));
  EXPECT_EQ(1, trace_.count(2010, 170, "Host is of wrong family 23"));
  EXPECT_EQ(nullptr, mygethostbyaddr(reinterpret_cast<const char*>(&a), 16, AF_INET));
  EXPECT_EQ(1, trace_.count(2010, 180, "Host address length is wrong (16 instead of 4)"));
  // Both refused calls come after the same mark, so a count of 1 means that just one of them ends
  // at this site.
  EXPECT_EQ(1, trace_.count(2010, 200, "[L313]: Bad end (`127.0.0.4')"));
}

// Fields too long for the tables refuse their line, and the trace says so;
// names after the fifth are ignored. Limits count characters as the system
// does, whatever their bytes: 255 Cyrillic letters (510 bytes) fit.
TEST_F(HostName, LinesBeyondTheTableLimits) {
  const std::string name255(255, 'n');
  const std::string name256(256, 'm');
  const std::string cyrillic255 = repeat("\u0416", 255);
  const std::string cyrillic256 = repeat("\u0416", 256);
  use_hosts("127.0.0.11 " + name255 + "\n" +
            "127.0.0.12 " + name256 + " short12\n" +
            "127.0.0.13 x13 " + name256 + "\n" +
            "127." + std::string(23, '0') + ".0.14 x14\n" +  // an address text of 32 characters
            "127.0.0.15 n1 n2 n3 n4 n5 n6\n" +
            "127.0.0.16 " + cyrillic255 + "\n" +
            "127.0.0.17 " + cyrillic256 + " short17\n");
  struct Case {
    std::string name;
    const char* address;
  };
  const Case cases[] = {{name255, "127.0.0.11"}, {"short12", nullptr}, {"x13", nullptr},
                        {"x14", nullptr},        {"n5", "127.0.0.15"}, {"n6", nullptr},
                        {cyrillic255, "127.0.0.16"}, {"short17", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    HOSTENT* h = mygethostbyname(c.name.c_str());
    if (c.address == nullptr) {
      EXPECT_EQ(nullptr, h);
    } else {
      ASSERT_NE(nullptr, h);
      EXPECT_EQ(c.address, dotted(h));
    }
  }
  HOSTENT* h = mygethostbyname("n1");
  ASSERT_NE(nullptr, h);
  EXPECT_EQ((std::vector<std::string>{"n2", "n3", "n4", "n5"}), aliases(h));

  // A lookup that reads the whole file reports each refused line, at the
  // default trace level.
  log_level = 20;
  trace_.mark();
  EXPECT_EQ(nullptr, mygethostbyname("nowhere"));
  const std::string file = " of host file " + hosts_path() + " refused: ";
  for (const auto& [line, what] : std::vector<std::pair<int, std::string>>{
           {2, "a name of 256 characters, at most 255 fit"},
           {3, "a name of 256 characters, at most 255 fit"},
           {4, "an address of 32 characters, at most 31 fit"},
           {7, "a name of 256 characters, at most 255 fit"}}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(1, trace_.count(2010, 75, "Line " + std::to_string(line) + file + what));
  }
  EXPECT_EQ(4, trace_.count(2010, 75, file));
}

TEST_F(HostName, MissingHostsFile) {
  use_settings(true);  // names a file that does not exist
  u_long a = inet_addr("127.0.0.2");
  EXPECT_EQ(nullptr, mygethostbyname(system_name_.c_str()));
  EXPECT_EQ(nullptr, mygethostbyaddr(reinterpret_cast<const char*>(&a), 4, AF_INET));
  std::string stat_failed = "readhostfile: Could not stat file '" + hosts_path() + "'";
  // Two lookups give two messages: the failure is not remembered, and each lookup tries the file
  // again.
  EXPECT_EQ(2, trace_.count(2010, 40, stat_failed));
  EXPECT_EQ(2, trace_.count(2010, 110, "[L104]: Bad end"));
  EXPECT_EQ(1, trace_.count(2010, 140, "[L257]: Bad end " + system_name_));
  EXPECT_EQ(1, trace_.count(2010, 200, "[L321]: Bad end (`127.0.0.2')"));

  // With the system resolver allowed, the machine's own name is found there.
  unset_env("QMX_ONLYHOSTFILE");
  use_settings(false);
  trace_.mark();
  HOSTENT* h = mygethostbyname(system_name_.c_str());
  ASSERT_NE(nullptr, h);
  // The hosts file is still tried when the system resolver is allowed.
  EXPECT_EQ(1, trace_.count(2010, 40, stat_failed));
  EXPECT_EQ(1, trace_.count(2010, 130, "Normal end"));
}

TEST_F(HostName, AddressConversion) {
  use_hosts(hosts_text("\n"));
  short err = 0;
  EXPECT_EQ(INADDR_NONE, myinet_addr("NOTDEFINED"));
  EXPECT_EQ(1, trace_.count(2030, 30, "[L36]: Bad end"));
  // NOTDEFINED gives 0 with no error set, unlike an unknown host, which also gives 0 but sets err.
  EXPECT_EQ(0u, getninaddr("NOTDEFINED", &err));
  EXPECT_EQ(0, err);
  EXPECT_EQ(1, trace_.count(2030, 80, "getninaddr() : retnon"));

  // All ones is no address: looked up as a name, here in the hosts file.
  EXPECT_EQ(INADDR_NONE, myinet_addr("255.255.255.255"));
  EXPECT_EQ(inet_addr("198.51.100.1"), getninaddr("255.255.255.255", &err));
  EXPECT_EQ(1, trace_.count(2030, 60, "obtained address for host 255.255.255.255, expanded format is 198.51.100.1"));

  EXPECT_EQ(0x7F000002u, gethinaddr("alpha", &err));
  // This address is not in the hosts file, so it must be converted directly and not looked up.
  EXPECT_EQ(0x7F000009u, gethinaddr("127.0.0.9", &err));
  EXPECT_EQ(0, err);
  trace_.mark();
  EXPECT_EQ(0u, gethinaddr("nowhere", &err));
  EXPECT_EQ(INADDR_ERR_UNKNOWN_HOST, err);
  EXPECT_EQ(1, trace_.count(2030, 90, "gethinaddr() : retnon"));

  // A text beginning with a listed character is never a dotted address.
  set_env("ALPHA_HOSTS", "0123456789");
  trace_.mark();
  // ALPHA_HOSTS takes effect without resetting host_prefs_read.
  EXPECT_EQ(INADDR_NONE, myinet_addr("127.0.0.2"));
  EXPECT_EQ(1, trace_.count(2030, 30, "[L38]: Bad end"));
  // err still holds the unknown-host code from the lookup of nowhere, which would hide a call that
  // fails to set it.
  err = 0;
  EXPECT_EQ(0u, getninaddr("127.0.0.2", &err));
  EXPECT_EQ(INADDR_ERR_UNKNOWN_HOST, err);
  // A null error pointer is accepted.
  EXPECT_EQ(0x7F000005u, gethinaddr("9lives", nullptr));
  EXPECT_EQ(0x7F000002u, gethinaddr("alpha", nullptr));
}


TEST_F(HostName, LocalFullyQualifiedInLowerCaseAndQmxHostname) {
  use_local_hosts();
  struct Case {
    const char* qmx_hostname;  // null: not set
    const char* expected;
    int warning_site;  // 0: none
    const char* warning;
  };
  const Case cases[] = {
      {nullptr, "sys.example.com", 0, ""},
      {"Box.Example.Org", "Box.Example.Org", 0, ""},
      {"other.example.com", "sys.example.com", 280,
       "Warning ! Internet address for QMX_HOSTNAME `other.example.com' different to that of local "
       "host `sys.example.com'"},
      {"nowhere", "sys.example.com", 270,
       "Warning ! Could not get internet address for QMX_HOSTNAME `nowhere'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.qmx_hostname ? c.qmx_hostname : "(none)");
    if (c.qmx_hostname) set_env("QMX_HOSTNAME", c.qmx_hostname);
    trace_.mark();
    char buf[host_name_bytes(1024)];
    ASSERT_EQ(-1, mygethostname(buf, 1024));
    EXPECT_STREQ(c.expected, buf);
    EXPECT_EQ(1, trace_.count(2010, 235, "additional search for FQDN gives: Sys.Example.COM"));
    if (c.warning_site != 0) {
      EXPECT_EQ(1, trace_.count(2010, c.warning_site, c.warning));
    }
    EXPECT_EQ(1, trace_.count(2010, 290, "Normal end ('" + std::string(c.expected) + "')"));
  }
}

// The size given is in characters, as the system counts them; the buffer
// holds what so many take in bytes.
TEST_F(HostName, LocalNamesThatDoNotFitTheBufferFail) {
  use_local_hosts();
  char tiny[host_name_bytes(1)];
  EXPECT_EQ(0, mygethostname(tiny, 1));
  EXPECT_EQ(1, trace_.count(2010, 300, "[L358]: Bad end"));

  // The bootstrap's size: at most 254 characters of QMX_HOSTNAME fit.
  char buf[host_name_bytes(255)];
  const struct {
    const char* name;
    std::string value;
    bool fits;
  } cases[] = {
      {"254 letters", std::string(254, 'h'), true},
      {"255 letters", std::string(255, 'h'), false},
      {"128 Cyrillic letters (256 bytes)", repeat("\u0416", 128), true},
      {"254 Cyrillic letters", repeat("\u0416", 254), true},
      {"255 Cyrillic letters", repeat("\u0416", 255), false},
      {"127 emoji, two characters each", repeat("\U0001F600", 127), true},
      {"128 emoji", repeat("\U0001F600", 128), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_env("QMX_HOSTNAME", c.value);
    trace_.mark();
    EXPECT_EQ(c.fits ? -1 : 0, mygethostname(buf, 255));
    EXPECT_STREQ("sys.example.com", buf);  // no such host: the name found stays
    EXPECT_EQ(c.fits ? 0 : 1, trace_.count(2010, 300, "[L404]: Bad end"));
  }
}

// A QMX_HOSTNAME longer in bytes than in characters replaces the name as
// any other does.
TEST_F(HostName, QmxHostnameOfManyBytesReplacesTheName) {
  const std::string wanted = repeat("\u0416", 128);
  use_hosts("127.0.0.20 Sys.Example.COM " + system_name_ + " sys.example.com\n" +
            "127.0.0.20 " + wanted + "\n");
  set_env("QMX_HOSTNAME", wanted);
  char buf[host_name_bytes(255)];
  ASSERT_EQ(-1, mygethostname(buf, 255));
  EXPECT_EQ(wanted, buf);
}

TEST_F(HostName, FoldLowersEveryCapitalAndNothingElse) {
  // The neighbours of A to Z in ASCII and a Latin-1 capital stay as they are.
  char name[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{abcxyz019-\xC9";
  // SetUp left strip_domain at 0, so this is the folding alone, done in place.
  hostname_fold(name, sizeof name);
  EXPECT_STREQ("abcdefghijklmnopqrstuvwxyz@[`{abcxyz019-\xC9", name);
}

TEST_F(HostName, LocalStripDomain) {
  use_local_hosts();
  set_env("STRIP_DOMAIN", "1");
  readstripdomain();
  unset_env("STRIP_DOMAIN");
  EXPECT_EQ(1, strip_domain);
  // No search for a fully qualified name: the system name stays.
  char buf[host_name_bytes(1024)];
  ASSERT_EQ(-1, mygethostname(buf, 1024));
  std::string lower = system_name_;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(lower, buf);
  EXPECT_EQ(0, trace_.count(2010, 235, "additional search"));

  char name[] = "Host.Example.COM";
  hostname_fold(name, sizeof name);
  EXPECT_STREQ("host", name);
  EXPECT_EQ(1, trace_.count(2010, 240, "Warning - domainname Example.COM in host name host.Example.COM discarded"));
}

}  // namespace
