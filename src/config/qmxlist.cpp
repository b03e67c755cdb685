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

// Reads properties until the input ends; see loadqmxlist.
int read_properties(FILE* stream) {
  if (qmx_list == nullptr) {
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
    plist_prop* prop = value != nullptr ? plist_append(qmx_list, last, name, value) : nullptr;
    if (prop == nullptr) {
      if (value != nullptr) xmfree(value);
      LIST_TRACE(10, 60, "Warning ! Memory error loading configuration file");
      return 0;
    }
    last = prop;
    LIST_TRACE(50, 30, "Loadqmxlist: Propriete: %s, Valeur: %s", prop->name, prop->value);
  }
}

// Fails loadqmxvars at a location.
int vars_fail(int location) {
  log_errloc = location;
  TRACE(10, "loadqmxvars", kModule, 10, "Bad end");
  return 0;
}

// The value of a property of qmx_list, or null.
const char* property(const char* name) {
  char** value = plist_get(qmx_list, name);
  return value != nullptr ? *value : nullptr;
}

// First word of a node file of the daemon directory, as lex_first_word gives
// it; 0 (no word) when the file does not open or its path does not fit.
int node_file_word(const char* file, char (&word)[kWordSize]) {
  word[0] = '\0';
  char path[kWordSize];
  int n = std::snprintf(path, sizeof path, "%s%c%s", tolumad_dir, '\\', file);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) return 0;
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) {
    errno = 0;  // an optional file: its absence is no error for the next trace line
    return 0;
  }
  int length = lex_first_word(f, word, sizeof word);
  std::fclose(f);
  return length;
}

}  // namespace

int loadqmxlist(FILE* stream) {
  LIST_TRACE(60, 20, "Entering");
  const unsigned char saved = lex_char;
  lex_char = 0;
  int result = read_properties(stream);
  lex_char = saved;
  return result;
}

void qmx_reset_vars() {
  qmx_maxtcpwrite = QMX_DEFAULT_MAXTCPWRITE;
  qmx_nodaemon = 0;
  qmx_port = QMX_DEFAULT_PORT;
  qmx_timeout = 0;
  qmx_adminserver[0] = '\0';
  qmx_adminport = 0;
  qmx_port_source = qmx_adminserver_source = qmx_nodaemon_source = "default";
}

int loadqmxvars(const char* prefix) {
  char name[kNameSize];
  if (std::strlen(prefix) >= 1019) return vars_fail(99);

  std::snprintf(name, sizeof name, "%sCONF", prefix);
  if (const char* conf = property(name)) {
    std::size_t length = std::strlen(conf);
    if (text_units(conf) >= PATH_UNITS_MAX) return vars_fail(103);
    std::memcpy(qmx_conffile, conf, length + 1);
  }

  if (const char* port = property("PORT_NUMBER")) {
    qmx_port = myatoi(port);
    qmx_port_source = "tolumad.cfg";
  }

  qmx_adminserver[0] = '\0';
  if (const char* server = property("ADMINSERVER")) {
    std::size_t length = std::strlen(server);
    if (text_units(server) > QMX_ADMINSERVER_UNITS_MAX || length >= sizeof qmx_adminserver)
      return vars_fail(113);
    std::memcpy(qmx_adminserver, server, length + 1);
    qmx_adminserver_source = "tolumad.cfg";
  }

  // admin.cfg: host or host:port. A word too long to read whole is refused
  // like a host too long to keep.
  const std::size_t daemon_length = std::strlen(tolumad_dir);
  if (daemon_length >= 1010) return vars_fail(129);
  char word[kWordSize];
  int length = node_file_word("admin.cfg", word);
  if (length < 0) return vars_fail(139);
  if (length > 0) {
    if (char* colon = std::strchr(word, ':')) {
      *colon = '\0';
      qmx_adminport = myatoi(colon + 1);
    }
    // One character fewer than ADMINSERVER takes, as the product has it.
    std::size_t host_length = std::strlen(word);
    if (text_units(word) >= QMX_ADMINSERVER_UNITS_MAX || host_length >= sizeof qmx_adminserver)
      return vars_fail(139);
    std::memcpy(qmx_adminserver, word, host_length + 1);
    qmx_adminserver_source = "admin.cfg";
  }
  if (qmx_adminserver[0] == '\0') std::snprintf(qmx_adminserver, sizeof qmx_adminserver, "localhost");

  // portnum.cfg: a word too long to be a port is passed over.
  if (daemon_length >= 1009) return vars_fail(150);
  if (node_file_word("portnum.cfg", word) > 0) {
    qmx_port = myatoi(word);
    qmx_port_source = "portnum.cfg";
  }

  if (const char* nodaemon = property("QMX_NODAEMON")) {
    qmx_nodaemon = myatoi(nodaemon);
    qmx_nodaemon_source = "tolumad.cfg";
  }
  if (const char* nodaemon = mygetenv("QMX_NODAEMON")) {
    qmx_nodaemon = myatoi(nodaemon);
    qmx_nodaemon_source = "environment";
  }

  const char* virtual_host = property("VIRTUAL_HOSTNAME");
  qmx_virtualhost = virtual_host != nullptr && virtual_host[0] != '\0' ? virtual_host : nullptr;
  return -1;
}
