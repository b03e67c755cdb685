// The daemon configuration read with loadqmxlist and loadqmxvars, on copies
// of the archive's files in a private scratch directory.
#include "inspect/facts/nodeconf.h"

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

json pairs_of_list();

// The pairs the product never reads after a syntax error: the product's
// reading taken up again at the start of each line after an error, into a
// list of its own (the product's list is left as it is).
json pairs_after(std::string& text, std::size_t from) {
  json lost = json::array();
  plist* product = qmx_list;
  while (lost.size() < kLostShown) {
    qmx_list = plist_new();
    long offset = read_from(text, from);
    for (json& p : pairs_of_list())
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
json read_into_list(const std::string& text) {
  std::string copy = text;  // fmemopen needs a writable buffer of its own
  long offset = read_from(copy, 0);
  if (offset < 0) return nullptr;
  auto [begin, end] = error_line(text, offset);
  long line = 1 + static_cast<long>(std::count(text.begin(), text.begin() + begin, '\n'));
  std::string shown = text.substr(begin, end - begin);
  if (!shown.empty() && shown.back() == '\r') shown.pop_back();
  const char* reason = shown.size() >= kLongToken ? "a name or value of 1024 characters or more"
                                                  : "a name not followed by a quoted value";
  return {{"line", line}, {"text", shown}, {"message", "Warning ! Error in configuration file"},
          {"reason", reason}, {"lost_pairs", pairs_after(copy, end + 1)}};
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
  // Each source is the file that decided, or "default", as the run record
  // names them; no administration server is a null value.
  bool no_server = !read || qmx_adminserver[0] == '\0';
  out["port"] = {{"value", qmx_port}, {"source", qmx_port_source}};
  out["admin_server"] = {{"value", no_server ? json(nullptr) : json(qmx_adminserver)},
                         {"port", qmx_adminport ? json(qmx_adminport) : json(nullptr)},
                         {"source", read ? qmx_adminserver_source : "default"}};
  out["no_daemon"] = {{"value", qmx_nodaemon}, {"source", qmx_nodaemon_source}};
  out["note"] = note.empty() ? json(nullptr) : json(note);
  return out;
}
