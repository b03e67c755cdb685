// The daemon configuration read by the product's own readers, on lists of
// our own and the archive's texts: no global, no environment, no file.
#include "inspect/facts/config.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/plist.h"
#include "config/lexer.h"
#include "config/qmxlist.h"

namespace {

constexpr const char* kPrefix = "TOLINFO5";

constexpr std::size_t kLostShown = 1000;  // pairs after a syntax error listed at most
constexpr std::size_t kLongToken = 1024;  // a name or value this long ends the reading

// A property list of our own, released on every way out; null when memory
// is exhausted, which the product's reader reports as it does for its own.
struct owned_list {
  plist* list = plist_new();
  owned_list() = default;
  owned_list(const owned_list&) = delete;
  owned_list& operator=(const owned_list&) = delete;
  ~owned_list() { plist_free(list); }
};

// A text as a stream opened for reading only (the buffer is never written);
// null when it cannot be opened.
FILE* read_stream(const std::string& text, std::size_t from) {
  return fmemopen(const_cast<char*>(text.data()) + from, text.size() - from, "rb");
}

// Reads text from offset from into list with the product's reading; the
// offset just past the token that broke a pair, or -1 when read to its end.
long read_from(plist* list, const std::string& text, std::size_t from) {
  if (from >= text.size()) return -1;
  FILE* stream = read_stream(text, from);
  if (stream == nullptr) return -1;
  int result = qmx_load_list(list, stream);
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

std::vector<config_pair> pairs_of(const plist* list) {
  std::vector<config_pair> pairs;
  if (list == nullptr) return pairs;
  for (const plist_prop* p = list->props; p != nullptr; p = p->next)
    pairs.push_back({p->name, p->value ? p->value : ""});
  return pairs;
}

// The pairs the product never reads after a syntax error: the product's
// reading taken up again at the start of each line after an error, each
// time into a list of its own.
std::vector<config_pair> pairs_after(const std::string& text, std::size_t from) {
  std::vector<config_pair> lost;
  while (lost.size() < kLostShown) {
    owned_list rest;
    long offset = read_from(rest.list, text, from);
    for (config_pair& p : pairs_of(rest.list))
      if (lost.size() < kLostShown) lost.push_back(std::move(p));
    if (offset < 0) break;
    from = error_line(text, offset).second + 1;
  }
  return lost;
}

// Reads text into list; the error's line when the reading stopped short,
// with the pairs after it that the product never read.
std::optional<config_syntax_error> read_into(plist* list, const std::string& text) {
  long offset = read_from(list, text, 0);
  if (offset < 0) return std::nullopt;
  auto [begin, end] = error_line(text, offset);
  long line = 1 + static_cast<long>(std::count(text.begin(), text.begin() + begin, '\n'));
  std::string shown = text.substr(begin, end - begin);
  if (!shown.empty() && shown.back() == '\r') shown.pop_back();
  const char* reason = shown.size() >= kLongToken ? "a name or value of 1024 characters or more"
                                                  : "a name not followed by a quoted value";
  return config_syntax_error{line, shown, "Warning ! Error in configuration file", reason,
                             pairs_after(text, end + 1)};
}

// A file's pairs as the daemon configuration is read, into list, with the
// syntax error that stopped the reading.
config_file read_pairs(std::string member, const std::string& text, plist* list) {
  config_file file{std::move(member), true, {}, read_into(list, text)};
  file.pairs = pairs_of(list);
  return file;
}

// The first word of a node file from the archive's text, a qmx_node_reader
// over daemon_texts: read as the product reads the file.
int archive_word(void* context, qmx_node_file file, char* word, std::size_t size) {
  const auto& daemon = *static_cast<const daemon_texts*>(context);
  const std::optional<std::string>& text =
      file == qmx_node_file::admin_cfg ? daemon.admin_cfg : daemon.portnum_cfg;
  word[0] = '\0';
  if (!text || text->empty()) return 0;
  FILE* stream = read_stream(*text, 0);
  if (stream == nullptr) return 0;
  int length = lex_first_word(stream, word, size);
  std::fclose(stream);
  return length;
}

// A node file (portnum.cfg, admin.cfg) that decided the setting while
// tolumad.cfg holds its pair too: the first pair of that name, and whether
// it differs in meaning (the port compared as the product reads a number,
// the server as text).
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

// The node settings from the resolved variables; read is false when
// tolumad.cfg was absent or not read to its end (the defaults hold, with no
// administration server).
node_facts node_from_vars(bool read, const qmx_node_vars& vars, const config_file& tolumad) {
  node_facts node;
  node.port = vars.port;
  node.no_daemon = vars.nodaemon;
  node.port_setting = number_setting(vars.port, vars.port_source);
  node.no_daemon_setting = number_setting(vars.nodaemon, vars.nodaemon_source);
  node_setting& admin = node.admin_server;
  admin.has_value = read && vars.adminserver[0] != '\0';
  if (admin.has_value) admin.value = vars.adminserver;
  if (vars.adminport != 0) admin.port = vars.adminport;
  admin.shown = admin.value + (admin.port ? ":" + std::to_string(*admin.port) : "");
  admin.source = read ? vars.adminserver_source : "default";
  find_override(node.port_setting, "portnum.cfg", "PORT_NUMBER", true, tolumad);
  find_override(admin, "admin.cfg", "ADMINSERVER", false, tolumad);
  return node;
}

// The node settings as the product resolves them from tolumad.cfg's list
// and the node files' texts, each with the file that decided it. The
// environment of the collection run is not in the archive, and ours must
// not count: QMX_NODAEMON is resolved as unset.
node_facts resolve_node(const daemon_texts& daemon, const config_file& tolumad, plist* list) {
  qmx_node_vars vars;
  bool read = daemon.tolumad_cfg && !tolumad.error;
  std::optional<std::string> note;
  if (!read)
    note = daemon.tolumad_cfg
               ? "tolumad.cfg was not read to its end: the defaults hold, with no administration server"
               : "no tolumad.cfg: the defaults hold, with no administration server";
  else if (!qmx_resolve_vars(&vars, list, kPrefix, archive_word, const_cast<daemon_texts*>(&daemon), nullptr))
    note = "the product stops on these settings (a value too long)";
  node_facts node = node_from_vars(read, vars, tolumad);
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
  owned_list daemon_list;
  config.tolumad_cfg = daemon.tolumad_cfg ? read_pairs("tolumad.cfg", *daemon.tolumad_cfg, daemon_list.list)
                                           : config_file{"tolumad.cfg", false, {}, {}};
  config.admin_cfg = shown_text(daemon.admin_cfg);
  config.portnum_cfg = shown_text(daemon.portnum_cfg);
  for (const auto& [member, text] : preference_files) {
    owned_list list;
    config.preference_files.push_back(read_pairs(member, text, list.list));
  }
  config.node = resolve_node(daemon, config.tolumad_cfg, daemon_list.list);
  return config;
}
