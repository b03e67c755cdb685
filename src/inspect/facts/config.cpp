// The daemon configuration read with loadqmxlist and loadqmxvars, on copies
// of the archive's files in a private scratch directory.
#include "inspect/facts/config.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/plist.h"
#include "config/qmxlist.h"

namespace {

constexpr const char* kPrefix = "TOLINFO5";

// qmx_list for the length of one reading, released on every way out.
struct scoped_list {
  scoped_list() { qmx_list = plist_new(); }
  ~scoped_list() {
    plist_free(qmx_list);
    qmx_list = nullptr;
    qmx_virtualhost = nullptr;
  }
};

constexpr std::size_t kLostShown = 1000;  // pairs after a syntax error listed at most
constexpr std::size_t kLongToken = 1024;  // a name or value this long ends the reading

// Reads text from offset from into qmx_list with the product's reading; the
// offset just past the token that broke a pair, or -1 when read to its end.
long read_from(std::string& text, std::size_t from) {
  if (from >= text.size()) return -1;
  FILE* stream = fmemopen(text.data() + from, text.size() - from, "rb");
  if (stream == nullptr) return -1;
  int result = loadqmxlist(stream);
  long offset = std::ftell(stream);
  std::fclose(stream);
  return result == 0 ? static_cast<long>(from) + std::max(offset, 0L) : -1;
}

// The start and end of the line that holds the error found at offset (the
// scanner stops just after the token that broke the pair).
std::pair<std::size_t, std::size_t> error_line(const std::string& text, long offset) {
  std::size_t at = std::min<std::size_t>(offset, text.size());
  while (at > 0 && (text[at - 1] == '\n' || text[at - 1] == '\r')) --at;
  std::size_t begin = at == 0 ? 0 : text.rfind('\n', at - 1);
  begin = begin == std::string::npos || at == 0 ? 0 : begin + 1;
  std::size_t end = text.find('\n', begin);
  return {begin, end == std::string::npos ? text.size() : end};
}

std::vector<config_pair> pairs_of_list();

// The pairs the product never reads after a syntax error: the product's
// reading taken up again at the start of each line after an error, into a
// list of its own (the product's list is left as it is).
std::vector<config_pair> pairs_after(std::string& text, std::size_t from) {
  std::vector<config_pair> lost;
  plist* product = qmx_list;
  while (lost.size() < kLostShown) {
    qmx_list = plist_new();
    long offset = read_from(text, from);
    for (config_pair& p : pairs_of_list())
      if (lost.size() < kLostShown) lost.push_back(std::move(p));
    plist_free(qmx_list);
    if (offset < 0) break;
    from = error_line(text, offset).second + 1;
  }
  qmx_list = product;
  return lost;
}

// Reads text into qmx_list; the error's line when the reading stopped short,
// with the pairs after it that the product never read.
std::optional<config_syntax_error> read_into_list(const std::string& text) {
  std::string copy = text;  // fmemopen needs a writable buffer of its own
  long offset = read_from(copy, 0);
  if (offset < 0) return std::nullopt;
  auto [begin, end] = error_line(text, offset);
  long line = 1 + static_cast<long>(std::count(text.begin(), text.begin() + begin, '\n'));
  std::string shown = text.substr(begin, end - begin);
  if (!shown.empty() && shown.back() == '\r') shown.pop_back();
  const char* reason = shown.size() >= kLongToken ? "a name or value of 1024 characters or more"
                                                  : "a name not followed by a quoted value";
  return config_syntax_error{line, shown, "Warning ! Error in configuration file", reason,
                             pairs_after(copy, end + 1)};
}

std::vector<config_pair> pairs_of_list() {
  std::vector<config_pair> pairs;
  if (qmx_list == nullptr) return pairs;
  for (plist_prop* p = qmx_list->props; p != nullptr; p = p->next)
    pairs.push_back({p->name, p->value ? p->value : ""});
  return pairs;
}

// A private directory for the daemon directory's two one-word files, named
// "<dir>/d\admin.cfg" as loadqmxvars forms them; removed on every way out.
struct scratch_dir {
  std::string path;
  std::string daemon;
  bool made = false;
  scratch_dir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tolinspect.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    made = mkdtemp(buf.data()) != nullptr;
    path = buf.data();
    daemon = path + "/d";
  }
  std::string file(const char* name) const { return daemon + "\\" + name; }
  bool write(const char* name, const std::string& text) const {
    FILE* f = std::fopen(file(name).c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
  }
  ~scratch_dir() {
    if (!made) return;
    std::remove(file("admin.cfg").c_str());
    std::remove(file("portnum.cfg").c_str());
    rmdir(path.c_str());
  }
};


// A file's pairs as the daemon configuration is read, with the syntax error
// that stopped the reading.
config_file read_pairs(std::string member, const std::string& text) {
  scoped_list list;
  config_file file{std::move(member), true, {}, read_into_list(text)};
  file.pairs = pairs_of_list();
  return file;
}

// A setting that a node file decided while tolumad.cfg holds its pair too:
// the first pair of that name, and whether it differs in meaning (the port
// compared as the product reads a number, the server as text).
void find_override(node_setting& setting, const char* file, const char* pair_name, bool numeric,
                   const config_file& tolumad) {
  if (setting.source != file) return;
  auto number = [](const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); };
  for (const config_pair& p : tolumad.pairs)
    if (p.name == pair_name) {
      setting.pair = p;
      setting.overrides = numeric ? number(p.value) != number(setting.value) : p.value != setting.value;
      return;
    }
}

node_setting number_setting(long value, const char* source) {
  node_setting s;
  s.value = s.shown = std::to_string(value);
  s.has_value = true;
  s.source = source;
  return s;
}

// The node settings from the node variables as loadqmxvars left them; read
// is false when tolumad.cfg was absent or not read to its end.
node_facts node_from_vars(bool read, const config_file& tolumad) {
  node_facts node;
  node.port = qmx_port;
  node.no_daemon = qmx_nodaemon;
  node.port_setting = number_setting(qmx_port, qmx_port_source);
  node.no_daemon_setting = number_setting(qmx_nodaemon, qmx_nodaemon_source);
  node_setting& admin = node.admin_server;
  admin.has_value = read && qmx_adminserver[0] != '\0';
  if (admin.has_value) admin.value = qmx_adminserver;
  if (qmx_adminport != 0) admin.port = qmx_adminport;
  admin.shown = admin.value + (admin.port ? ":" + std::to_string(*admin.port) : "");
  admin.source = read ? qmx_adminserver_source : "default";
  find_override(node.port_setting, "portnum.cfg", "PORT_NUMBER", true, tolumad);
  find_override(admin, "admin.cfg", "ADMINSERVER", false, tolumad);
  return node;
}

// The node settings as the product resolves them from the daemon directory's
// files, each with the file that decided it.
node_facts resolve_node(const daemon_texts& daemon, const config_file& tolumad) {
  scoped_list list;
  qmx_reset_vars();
  bool read = daemon.tolumad_cfg && !read_into_list(*daemon.tolumad_cfg);
  std::optional<std::string> note;
  if (read) {
    scratch_dir dir;
    bool staged = dir.made && (!daemon.admin_cfg || dir.write("admin.cfg", *daemon.admin_cfg)) &&
                  (!daemon.portnum_cfg || dir.write("portnum.cfg", *daemon.portnum_cfg));
    if (!staged) {
      node_facts failed;
      failed.error = "no scratch directory for the daemon files";
      return failed;
    }
    // The product's rules read QMX_NODAEMON from the environment: that of
    // the customer's run is not in the archive, and ours must not count.
    const char* own = std::getenv("QMX_NODAEMON");
    std::string saved = own ? own : "";
    if (own) unsetenv("QMX_NODAEMON");
    tolumad_dir = dir.daemon.data();
    int ok = loadqmxvars(kPrefix);
    tolumad_dir = nullptr;
    if (own) setenv("QMX_NODAEMON", saved.c_str(), 1);
    if (!ok) note = "the product stops on these settings (a value too long)";
  } else {
    note = daemon.tolumad_cfg
               ? "tolumad.cfg was not read to its end: the defaults hold, with no administration server"
               : "no tolumad.cfg: the defaults hold, with no administration server";
  }
  node_facts node = node_from_vars(read, tolumad);
  node.note = note;
  return node;
}

// A node file's text as shown: only its first word counts, so its line end
// and trailing white space are left out.
std::optional<std::string> shown_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string shown = *text;
  while (!shown.empty() && std::isspace(static_cast<unsigned char>(shown.back()))) shown.pop_back();
  return shown;
}

}  // namespace

config_facts read_configuration(const daemon_texts& daemon,
                                const std::vector<std::pair<std::string, std::string>>& preference_files) {
  config_facts config;
  if (daemon.tolumad_cfg) config.tolumad_cfg = read_pairs("tolumad.cfg", *daemon.tolumad_cfg);
  else config.tolumad_cfg.member = "tolumad.cfg";
  config.admin_cfg = shown_text(daemon.admin_cfg);
  config.portnum_cfg = shown_text(daemon.portnum_cfg);
  for (const auto& [member, text] : preference_files) config.preference_files.push_back(read_pairs(member, text));
  config.node = resolve_node(daemon, config.tolumad_cfg);
  return config;
}
