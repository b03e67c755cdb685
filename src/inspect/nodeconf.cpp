// The daemon configuration read with loadqmxlist and loadqmxvars, on copies
// of the archive's files in a private scratch directory.
#include "inspect/nodeconf.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include "base/plist.h"
#include "config/qmxlist.h"

using nlohmann::json;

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

// Reads text into qmx_list; the error's line when the reading stopped short.
json read_into_list(const std::string& text) {
  json error = nullptr;
  std::string copy = text;  // fmemopen needs a writable buffer of its own
  FILE* stream = copy.empty() ? nullptr : fmemopen(copy.data(), copy.size(), "rb");
  int result = -1;
  long offset = 0;
  if (stream != nullptr) {
    result = loadqmxlist(stream);
    offset = std::ftell(stream);
    std::fclose(stream);
  }
  if (result == 0) {
    // The scanner stops just after the token that broke the pair.
    std::size_t at = std::min<std::size_t>(offset < 0 ? 0 : offset, text.size());
    while (at > 0 && (text[at - 1] == '\n' || text[at - 1] == '\r')) --at;
    long line = 1;
    for (std::size_t i = 0; i < at; ++i) line += text[i] == '\n';
    std::size_t begin = text.rfind('\n', at == 0 ? 0 : at - 1);
    begin = begin == std::string::npos || at == 0 ? 0 : begin + 1;
    std::size_t end = text.find('\n', begin);
    std::string shown = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (!shown.empty() && shown.back() == '\r') shown.pop_back();
    error = {{"line", line}, {"text", shown}, {"message", "Warning ! Error in configuration file"}};
  }
  return error;
}

json pairs_of_list() {
  json pairs = json::array();
  if (qmx_list == nullptr) return pairs;
  for (plist_prop* p = qmx_list->props; p != nullptr; p = p->next)
    pairs.push_back({{"name", p->name}, {"value", p->value ? p->value : ""}});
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

// Where a node setting came from, as the product recorded it, with the
// property's name where tolumad.cfg decided.
std::string source_of(const char* source, const char* property) {
  if (std::strcmp(source, "tolumad.cfg") == 0) return std::string(source) + " (" + property + ")";
  return source;
}

}  // namespace

json inspect_pairs(const std::string& text) {
  scoped_list list;
  json error = read_into_list(text);
  return {{"pairs", pairs_of_list()}, {"error", error}};
}

json inspect_node(const std::optional<std::string>& tolumad_cfg,
                  const std::optional<std::string>& admin_cfg,
                  const std::optional<std::string>& portnum_cfg) {
  scoped_list list;
  qmx_reset_vars();
  json out;
  bool read = false;
  if (tolumad_cfg) read = read_into_list(*tolumad_cfg).is_null();
  std::string note;
  if (read) {
    scratch_dir dir;
    bool staged = dir.made && (!admin_cfg || dir.write("admin.cfg", *admin_cfg)) &&
                  (!portnum_cfg || dir.write("portnum.cfg", *portnum_cfg));
    if (!staged) return {{"error", "no scratch directory for the daemon files"}};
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
    note = tolumad_cfg ? "tolumad.cfg was not read to its end: the defaults hold, with no administration server"
                       : "no tolumad.cfg: the defaults hold, with no administration server";
  }
  out["port"] = {{"value", qmx_port}, {"source", source_of(qmx_port_source, "PORT_NUMBER")}};
  out["admin_server"] = {{"value", qmx_adminserver},
                         {"port", qmx_adminport ? json(qmx_adminport) : json(nullptr)},
                         {"source", read ? source_of(qmx_adminserver_source, "ADMINSERVER") : "none"}};
  out["no_daemon"] = {{"value", qmx_nodaemon},
                      {"source", source_of(qmx_nodaemon_source, "QMX_NODAEMON")}};
  out["note"] = note.empty() ? json(nullptr) : json(note);
  return out;
}
