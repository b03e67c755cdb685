// The daemon configuration and the node variables.
#include "config/qmxlist.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/numconv.h"
#include "base/plist.h"
#include "base/xmalloc.h"
#include "config/env.h"
#include "config/lexer.h"
#include "trace/tracelog.h"

char* tolumad_dir = nullptr;
plist* qmx_list = nullptr;
char qmx_conffile[PATH_BYTES_MAX];
int qmx_port = QMX_DEFAULT_PORT;
char qmx_adminserver[units_bytes_max(QMX_ADMINSERVER_UNITS_MAX) + 1];
int qmx_adminport = 0;
int qmx_nodaemon = 0;
const char* qmx_virtualhost = nullptr;
int qmx_timeout = 0;
int qmx_maxtcpwrite = QMX_DEFAULT_MAXTCPWRITE;
const char* qmx_port_source = "default";
const char* qmx_adminserver_source = "default";
const char* qmx_nodaemon_source = "default";

namespace {

constexpr int kModule = 2011;
constexpr std::size_t kNameSize = 1024;  // a property name while its value is read
constexpr std::size_t kWordSize = 1024;  // the first word of admin.cfg or portnum.cfg

#define LIST_TRACE(level, site, ...) TRACE(level, "loadqmxlist", kModule, site, __VA_ARGS__)

// Reads properties until the input ends; see qmx_load_list.
int read_properties(plist* list, FILE* stream) {
  if (list == nullptr) {
    LIST_TRACE(10, 60, "Warning ! Memory error loading configuration file");
    return 0;
  }
  char name[kNameSize];
  plist_prop* last = nullptr;
  for (;;) {
    int kind = lex_next_raw(stream);
    if (kind != LEX_WORD && kind != LEX_STRING) {
      LIST_TRACE(60, 40, "Normal end");
      return -1;
    }
    // A name or value that lost its end in the scanner would be stored as a
    // different property: refused like a syntax error.
    bool name_whole = !lex_cut;
    std::memcpy(name, lex_buf, std::strlen(lex_buf) + 1);
    if (!name_whole || lex_next_raw(stream) != LEX_STRING || lex_cut) {
      LIST_TRACE(10, 50, "Warning ! Error in configuration file");
      return 0;
    }
    char* value = xstrdup(lex_buf);
    plist_prop* prop = value != nullptr ? plist_append(list, last, name, value) : nullptr;
    if (prop == nullptr) {
      if (value != nullptr) xmfree(value);
      LIST_TRACE(10, 60, "Warning ! Memory error loading configuration file");
      return 0;
    }
    last = prop;
    LIST_TRACE(50, 30, "Loadqmxlist: Propriete: %s, Valeur: %s", prop->name, prop->value);
  }
}

// The value of a property of list, or null.
const char* property(plist* list, const char* name) {
  char** value = plist_get(list, name);
  return value != nullptr ? *value : nullptr;
}

// Fails a resolution at a location.
int resolve_fail(qmx_node_vars* vars, int location) {
  vars->failure = location;
  return 0;
}

// First word of a node file of tolumad_dir, a qmx_node_reader. The path is
// "<dir>\<file>"; a directory as long as the product's limit for the file is
// refused, and a path that does not fit reads as no word.
int daemon_dir_word(void*, qmx_node_file file, char* word, std::size_t size) {
  const bool admin = file == qmx_node_file::admin_cfg;
  const char* name = admin ? "admin.cfg" : "portnum.cfg";
  if (std::strlen(tolumad_dir) >= (admin ? 1010u : 1009u)) return QMX_NODE_FILE_NO_PATH;
  word[0] = '\0';
  char path[kWordSize];
  int n = std::snprintf(path, sizeof path, "%s%c%s", tolumad_dir, '\\', name);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) return 0;
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) {
    errno = 0;  // an optional file: its absence is no error for the next trace line
    return 0;
  }
  int length = lex_first_word(f, word, size);
  std::fclose(f);
  return length;
}

// The node variables as the globals hold them, and back.
qmx_node_vars global_vars() {
  qmx_node_vars vars;
  std::memcpy(vars.conffile, qmx_conffile, sizeof vars.conffile);
  vars.port = qmx_port;
  std::memcpy(vars.adminserver, qmx_adminserver, sizeof vars.adminserver);
  vars.adminport = qmx_adminport;
  vars.nodaemon = qmx_nodaemon;
  vars.virtualhost = qmx_virtualhost;
  vars.port_source = qmx_port_source;
  vars.adminserver_source = qmx_adminserver_source;
  vars.nodaemon_source = qmx_nodaemon_source;
  return vars;
}

void set_global_vars(const qmx_node_vars& vars) {
  std::memcpy(qmx_conffile, vars.conffile, sizeof qmx_conffile);
  qmx_port = vars.port;
  std::memcpy(qmx_adminserver, vars.adminserver, sizeof qmx_adminserver);
  qmx_adminport = vars.adminport;
  qmx_nodaemon = vars.nodaemon;
  qmx_virtualhost = vars.virtualhost;
  qmx_port_source = vars.port_source;
  qmx_adminserver_source = vars.adminserver_source;
  qmx_nodaemon_source = vars.nodaemon_source;
}

static_assert(sizeof qmx_node_vars::conffile == sizeof qmx_conffile);
static_assert(sizeof qmx_node_vars::adminserver == sizeof qmx_adminserver);

}  // namespace

int qmx_load_list(plist* list, FILE* stream) {
  LIST_TRACE(60, 20, "Entering");
  const unsigned char saved = lex_char;
  lex_char = 0;
  int result = read_properties(list, stream);
  lex_char = saved;
  return result;
}

int loadqmxlist(FILE* stream) { return qmx_load_list(qmx_list, stream); }

void qmx_reset_vars() {
  qmx_maxtcpwrite = QMX_DEFAULT_MAXTCPWRITE;
  qmx_nodaemon = 0;
  qmx_port = QMX_DEFAULT_PORT;
  qmx_timeout = 0;
  qmx_adminserver[0] = '\0';
  qmx_adminport = 0;
  qmx_port_source = qmx_adminserver_source = qmx_nodaemon_source = "default";
}

int qmx_resolve_vars(qmx_node_vars* vars, plist* list, const char* prefix, qmx_node_reader read,
                     void* context, const char* nodaemon_env) {
  vars->failure = 0;
  char name[kNameSize];
  if (std::strlen(prefix) >= 1019) return resolve_fail(vars, 99);

  std::snprintf(name, sizeof name, "%sCONF", prefix);
  if (const char* conf = property(list, name)) {
    std::size_t length = std::strlen(conf);
    // Bytes beyond the buffer are refused as well: counted as UTF-8 (the
    // native build), bytes that continue no character take no unit.
    if (text_units(conf) >= PATH_UNITS_MAX || length >= sizeof vars->conffile) return resolve_fail(vars, 103);
    std::memcpy(vars->conffile, conf, length + 1);
  }

  if (const char* port = property(list, "PORT_NUMBER")) {
    vars->port = myatoi(port);
    vars->port_source = "tolumad.cfg";
  }

  vars->adminserver[0] = '\0';
  if (const char* server = property(list, "ADMINSERVER")) {
    std::size_t length = std::strlen(server);
    if (text_units(server) > QMX_ADMINSERVER_UNITS_MAX || length >= sizeof vars->adminserver)
      return resolve_fail(vars, 113);
    std::memcpy(vars->adminserver, server, length + 1);
    vars->adminserver_source = "tolumad.cfg";
  }

  // admin.cfg: host or host:port. A word too long to read whole is refused
  // like a host too long to keep.
  char word[kWordSize];
  int length = read(context, qmx_node_file::admin_cfg, word, sizeof word);
  if (length == QMX_NODE_FILE_NO_PATH) return resolve_fail(vars, 129);
  if (length < 0) return resolve_fail(vars, 139);
  if (length > 0) {
    if (char* colon = std::strchr(word, ':')) {
      *colon = '\0';
      vars->adminport = myatoi(colon + 1);
    }
    // One character fewer than ADMINSERVER takes, as the product has it.
    std::size_t host_length = std::strlen(word);
    if (text_units(word) >= QMX_ADMINSERVER_UNITS_MAX || host_length >= sizeof vars->adminserver)
      return resolve_fail(vars, 139);
    std::memcpy(vars->adminserver, word, host_length + 1);
    vars->adminserver_source = "admin.cfg";
  }
  if (vars->adminserver[0] == '\0') std::snprintf(vars->adminserver, sizeof vars->adminserver, "localhost");

  // portnum.cfg: a word too long to be a port is passed over.
  length = read(context, qmx_node_file::portnum_cfg, word, sizeof word);
  if (length == QMX_NODE_FILE_NO_PATH) return resolve_fail(vars, 150);
  if (length > 0) {
    vars->port = myatoi(word);
    vars->port_source = "portnum.cfg";
  }

  if (const char* nodaemon = property(list, "QMX_NODAEMON")) {
    vars->nodaemon = myatoi(nodaemon);
    vars->nodaemon_source = "tolumad.cfg";
  }
  if (nodaemon_env != nullptr) {
    vars->nodaemon = myatoi(nodaemon_env);
    vars->nodaemon_source = "environment";
  }

  const char* virtual_host = property(list, "VIRTUAL_HOSTNAME");
  vars->virtualhost = virtual_host != nullptr && virtual_host[0] != '\0' ? virtual_host : nullptr;
  return -1;
}

int loadqmxvars(const char* prefix) {
  qmx_node_vars vars = global_vars();
  int resolved = qmx_resolve_vars(&vars, qmx_list, prefix, daemon_dir_word, nullptr, mygetenv("QMX_NODAEMON"));
  set_global_vars(vars);
  if (resolved) return -1;
  log_errloc = vars.failure;
  TRACE(10, "loadqmxvars", kModule, 10, "Bad end");
  return 0;
}
