// The daemon configuration: tolumad.cfg read into qmx_list, and the node
// variables of the product's network layer taken from it, from admin.cfg and
// portnum.cfg in the daemon directory and from the environment.
#pragma once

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
// it) to the end of qmx_list's own chain, in file order: each a name (word or
// quoted) and a quoted value, kept as written. A number where a name is due
// ends the reading as the end of the file does. -1 when read to its end; 0
// after a name without a quoted value, a name or value too long to hold
// whole, or exhausted memory (traced as a warning; the properties read
// before stay in the list).
int loadqmxlist(FILE* stream);

// Sets the node variables from qmx_list, admin.cfg, portnum.cfg and the
// environment variable QMX_NODAEMON; prefix names the program's "<prefix>CONF"
// property. -1 when done, 0 on failure (location 99 to 150 in log_errloc,
// "Bad end" traced); the variables set before a failure keep their values.
int loadqmxvars(const char* prefix);
