// The daemon configuration: tolumad.cfg read into qmx_list, and the node
// variables of the product's network layer taken from it, from admin.cfg and
// portnum.cfg in the daemon directory and from the environment.
#pragma once

#include <cstddef>
#include <cstdio>

#include "base/plist.h"
#include "base/textunits.h"

constexpr int QMX_DEFAULT_PORT = 617;
constexpr int QMX_DEFAULT_MAXTCPWRITE = 65535;

// The daemon directory exactly as found (an xmalloc copy); null until the
// start-up found it.
extern char* tolumad_dir;
// The configuration list: created empty by the start-up, filled from
// tolumad.cfg in file order and consulted last by get_pref.
extern plist* qmx_list;

// Node variables. The start-up resets them to their defaults before the
// daemon configuration is read.
extern char qmx_conffile[PATH_BYTES_MAX];      // the application's own configuration file
extern int qmx_port;                // PORT_NUMBER, then portnum.cfg
// The administration server's name: ADMINSERVER, then admin.cfg, else
// "localhost"; at most QMX_ADMINSERVER_UNITS_MAX characters as the system
// counts them, whatever their bytes.
constexpr std::size_t QMX_ADMINSERVER_UNITS_MAX = 255;
extern char qmx_adminserver[units_bytes_max(QMX_ADMINSERVER_UNITS_MAX) + 1];
extern int qmx_adminport;           // the port after ":" in admin.cfg; 0 until given
extern int qmx_nodaemon;            // QMX_NODAEMON of the list, then of the environment
extern const char* qmx_virtualhost; // VIRTUAL_HOSTNAME's text in qmx_list, or null
extern int qmx_timeout;             // QMX_TIMEOUT
extern int qmx_maxtcpwrite;         // QMX_MAXTCPWRITE
// Where the port, the administration server and the no-daemon flag came
// from: "portnum.cfg", "admin.cfg", "tolumad.cfg", "environment" or "default".
extern const char* qmx_port_source;
extern const char* qmx_adminserver_source;
extern const char* qmx_nodaemon_source;

// Puts the node variables and their sources back to their defaults, as
// before the daemon configuration is read.
void qmx_reset_vars();

// Reads the properties of an open tolumad.cfg (the caller opens and closes
// it) to the end of list's own chain, in file order: each a name (word or
// quoted) and a quoted value, kept as written. A number where a name is due
// ends the reading as the end of the file does. -1 when read to its end; 0
// after a name without a quoted value, a name or value too long to hold
// whole, exhausted memory or a null list (traced as a warning; the
// properties read before stay in the list). Of the globals, only the
// scanner's token state is used, for the length of the call.
int qmx_load_list(plist* list, FILE* stream);

// qmx_load_list into qmx_list.
int loadqmxlist(FILE* stream);

// The node variables that one resolution sets, held by its caller; the
// members start at the defaults that qmx_reset_vars gives the globals.
struct qmx_node_vars {
  char conffile[PATH_BYTES_MAX] = "";
  int port = QMX_DEFAULT_PORT;
  char adminserver[units_bytes_max(QMX_ADMINSERVER_UNITS_MAX) + 1] = "";
  int adminport = 0;
  int nodaemon = 0;
  const char* virtualhost = nullptr;  // a value of the list resolved from
  const char* port_source = "default";
  const char* adminserver_source = "default";
  const char* nodaemon_source = "default";
  int failure = 0;  // the location where the resolution failed (99 to 150), 0 when none
};

// The daemon directory's files that hold one word each.
enum class qmx_node_file { admin_cfg, portnum_cfg };

// A reader's answer when the node file's path cannot be formed.
constexpr int QMX_NODE_FILE_NO_PATH = -2;

// Reads the first word of a node file into word (size bytes) as
// lex_first_word gives it: its length, 0 when the file is absent or holds
// no word, -1 when the word would not fit, or QMX_NODE_FILE_NO_PATH.
using qmx_node_reader = int (*)(void* context, qmx_node_file file, char* word, std::size_t size);

// Resolves the node variables into vars from list (tolumad.cfg's
// properties), the node files as read (each when the resolution comes to
// it) and nodaemon_env, the value of the environment variable QMX_NODAEMON
// (null when unset); prefix names the program's "<prefix>CONF" property.
// Touches no global. -1 when done, 0 on failure with its
// location in vars->failure; the members set before a failure keep their
// values, the others are left as given.
int qmx_resolve_vars(qmx_node_vars* vars, plist* list, const char* prefix, qmx_node_reader read,
                     void* context, const char* nodaemon_env);

// Sets the node variables from qmx_list, admin.cfg and portnum.cfg of
// tolumad_dir and the environment variable QMX_NODAEMON, as
// qmx_resolve_vars does. -1 when done, 0 on failure (location 99 to 150 in
// log_errloc, "Bad end" traced); the variables set before a failure keep
// their values.
int loadqmxvars(const char* prefix);
