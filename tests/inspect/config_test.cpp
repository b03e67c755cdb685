// The product configuration of an archive, read natively: the node settings
// as the product's rules resolve them, with the file that decided each, and
// readings that share no state with each other or with the product's globals.
#include "inspect/facts/config.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/plist.h"
#include "base/xmalloc.h"
#include "config/qmxlist.h"

namespace {

config_facts read(const daemon_texts& daemon) { return read_configuration(daemon, {}); }

struct node_case {
  const char* name;
  daemon_texts daemon;
  const char* port;          // shown, then source
  const char* port_source;
  const char* admin;         // shown ("" for none with no port)
  bool admin_has_value;
  const char* admin_source;
  const char* pair;          // the overridden pair of the deciding node file, "" for none
  bool overrides;
};

const node_case kNodeCases[] = {
    {"no daemon files", {}, "617", "default", "", false, "default", "", false},
    {"tolumad.cfg alone", {"PORT_NUMBER '1234'\nADMINSERVER 'adm1'\n", {}, {}},
     "1234", "tolumad.cfg", "adm1", true, "tolumad.cfg", "", false},
    {"no server anywhere", {"X 'y'\n", {}, {}}, "617", "default", "localhost", true, "default", "", false},
    // The node files decide; the pair is compared in meaning: the port as a
    // number, the server as text.
    {"same port written otherwise", {"PORT_NUMBER '0700'\n", {}, std::string("700\n")},
     "700", "portnum.cfg", "localhost", true, "default", "PORT_NUMBER=0700", false},
    {"another port", {"PORT_NUMBER '617'\n", {}, std::string("618")},
     "618", "portnum.cfg", "localhost", true, "default", "PORT_NUMBER=617", true},
    {"same server with a port", {"ADMINSERVER 'srv'\n", std::string("srv:800 \n"), {}},
     "617", "default", "srv:800", true, "admin.cfg", "ADMINSERVER=srv", false},
    {"another server", {"ADMINSERVER 'srv'\nADMINSERVER 'later'\n", std::string("other"), {}},
     "617", "default", "other", true, "admin.cfg", "ADMINSERVER=srv", true},
    {"node file without the pair", {"X 'y'\n", std::string("srv"), std::string("9")},
     "9", "portnum.cfg", "srv", true, "admin.cfg", "", false},
    // A host too long stops the product after the port was taken: no server,
    // the port still shown.
    {"host too long after its port", {"X 'y'\n", std::string(300, 'h') + ":42", {}},
     "617", "default", ":42", false, "default", "", false},
    // A configuration file's name fewer characters than a path takes but
    // more bytes than its buffer holds: refused before the port is read.
    {"conf name too long in bytes", {"TOLINFO5CONF '" + std::string(1000, '\x80') + "'\nPORT_NUMBER '5'\n", {}, {}},
     "617", "default", "", false, "default", "", false},
    {"tolumad.cfg not read whole", {"PORT_NUMBER '1'\nBROKEN 1\n", std::string("srv"), std::string("9")},
     "617", "default", "", false, "default", "", false},
};

std::string pair_text(const node_setting& s) { return s.pair ? s.pair->name + "=" + s.pair->value : ""; }

TEST(ConfigFacts, NodeSettingsWithTheFileThatDecided) {
  for (const node_case& c : kNodeCases) {
    SCOPED_TRACE(c.name);
    const node_facts node = read(c.daemon).node;
    EXPECT_EQ(c.port, node.port_setting.shown);
    EXPECT_EQ(c.port, std::to_string(node.port));
    EXPECT_EQ(c.port_source, node.port_setting.source);
    EXPECT_EQ(c.admin, node.admin_server.shown);
    EXPECT_EQ(c.admin_has_value, node.admin_server.has_value);
    EXPECT_EQ(c.admin_source, node.admin_server.source);
    const node_setting& decided = node.port_setting.source == "portnum.cfg" ? node.port_setting : node.admin_server;
    EXPECT_EQ(c.pair, pair_text(decided));
    EXPECT_EQ(c.overrides, decided.overrides);
    EXPECT_FALSE(node.port_setting.overrides && node.admin_server.overrides);
  }
}

// The collector's globals as a start-up would leave them, with values no
// archive below gives.
struct product_globals {
  std::string dir = "C:\\product\\tolumad";
  product_globals() {
    qmx_list = plist_new();
    plist_append(qmx_list, nullptr, "PORT_NUMBER", xstrdup("5"));
    tolumad_dir = dir.data();
    qmx_reset_vars();
    qmx_port = 5;
  }
  ~product_globals() {
    plist_free(qmx_list);
    qmx_list = nullptr;
    tolumad_dir = nullptr;
    qmx_reset_vars();
  }
};

TEST(ConfigFacts, AReadingUsesNoneOfTheProductsGlobals) {
  product_globals product;
  config_facts c = read({"PORT_NUMBER '1000'\n", std::string("srv:1"), {}});
  EXPECT_EQ("1000", c.node.port_setting.shown);
  EXPECT_EQ("srv:1", c.node.admin_server.shown);
  ASSERT_NE(nullptr, qmx_list);
  ASSERT_NE(nullptr, plist_get(qmx_list, "PORT_NUMBER"));
  EXPECT_STREQ("5", *plist_get(qmx_list, "PORT_NUMBER"));
  EXPECT_EQ(nullptr, qmx_list->props->next);
  EXPECT_EQ(product.dir.data(), tolumad_dir);
  EXPECT_EQ(5, qmx_port);
  EXPECT_STREQ("", qmx_adminserver);
  EXPECT_EQ(0, qmx_adminport);
}

// The first word of texts[file], as a qmx_node_reader.
int text_word(void* context, qmx_node_file file, char* word, std::size_t size) {
  const std::string& text = static_cast<const std::string*>(context)[static_cast<int>(file)];
  std::snprintf(word, size, "%s", text.c_str());
  return static_cast<int>(text.size());
}

plist* list_of(const char* text) {
  plist* list = plist_new();
  std::string copy = text;
  FILE* stream = fmemopen(copy.data(), copy.size(), "rb");
  EXPECT_EQ(-1, qmx_load_list(list, stream));
  std::fclose(stream);
  return list;
}

TEST(ConfigFacts, TwoConfigurationsReadInterleavedKeepTheirOwnResults) {
  plist* first = list_of("PORT_NUMBER '1001'\nADMINSERVER 'one'\nVIRTUAL_HOSTNAME 'v1'\n");
  plist* second = list_of("PORT_NUMBER '2002'\nQMX_NODAEMON '1'\n");
  std::string first_files[] = {"", ""};
  std::string second_files[] = {"two:22", "2003"};
  qmx_node_vars a, b;
  ASSERT_EQ(-1, qmx_resolve_vars(&b, second, "TOLINFO5", text_word, second_files, nullptr));
  ASSERT_EQ(-1, qmx_resolve_vars(&a, first, "TOLINFO5", text_word, first_files, "3"));
  EXPECT_EQ(1001, a.port);
  EXPECT_STREQ("one", a.adminserver);
  EXPECT_STREQ("v1", a.virtualhost);
  EXPECT_EQ(3, a.nodaemon);
  EXPECT_STREQ("environment", a.nodaemon_source);
  EXPECT_EQ(2003, b.port);
  EXPECT_STREQ("portnum.cfg", b.port_source);
  EXPECT_STREQ("two", b.adminserver);
  EXPECT_EQ(22, b.adminport);
  EXPECT_EQ(1, b.nodaemon);
  EXPECT_STREQ("tolumad.cfg", b.nodaemon_source);
  EXPECT_EQ(nullptr, b.virtualhost);
  plist_free(first);
  plist_free(second);
}

TEST(ConfigFacts, OurEnvironmentsNoDaemonFlagDoesNotCount) {
  ASSERT_EQ(0, setenv("QMX_NODAEMON", "1", 1));
  node_facts from_file = read({"QMX_NODAEMON '0'\n", {}, {}}).node;
  node_facts by_default = read({"X 'y'\n", {}, {}}).node;
  EXPECT_STREQ("1", std::getenv("QMX_NODAEMON"));
  unsetenv("QMX_NODAEMON");
  EXPECT_EQ(0, from_file.no_daemon);
  EXPECT_EQ("tolumad.cfg", from_file.no_daemon_setting.source);
  EXPECT_EQ(0, by_default.no_daemon);
  EXPECT_EQ("default", by_default.no_daemon_setting.source);
}

}  // namespace
