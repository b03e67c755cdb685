// The product library's common start-up, run once by every program first.
#pragma once

#include "config/qmxlist.h"

// The local host name as the start-up found it; null when its copy could not
// be made.
extern char* qmx_hostname;
// Why the last start-up failed, for the user: the location that the failing
// step stored, else the start-up's own (450 to 497); 0 after a success.
extern int qmx_stop_location;
// Non-zero until a start-up succeeded: the network layer still has to be
// started.
extern int qmx_first_init;

// Prepares the library for a program: installation and daemon directories,
// application environment, trace log, daemon configuration, preference files
// and the further steps of the start-up. prefix names the program's settings
// ("<prefix>LOGLEVEL", "<prefix>DEBUG"...), appname and progname identify it,
// title is shown in the trace log's banner. -1 when ready, 0 on failure (the
// failure location is left in log_errloc).
int qmx_inienv2(const char* prefix, const char* appname, const char* progname, const char* title);

// Sets tolumad_dir: TOLUMAD_DIR when set, even empty; otherwise the first
// word of "/etc/default/tolumad" (this exact path: on Windows on the current
// drive) or "<toluma_dir>\tolumad", which is then put into the environment as
// TOLUMAD_DIR for later lookups and child programs. -1 when set, 0 on failure
// (a directory of 252 characters or more is refused).
int find_daemon_dir();
// The same with another file in place of "/etc/default/tolumad", for tests:
// the real one is a fixed path outside any test tree.
int find_daemon_dir_from(const char* defaults_file);

// Resets the node variables, names qmx_conffile after app_name, creates the
// empty qmx_list and, unless the application is the daemon "tolumad",
// appends tolumad_dir to app_path. -1 when done, 0 on failure.
int prepare_qmxvars();
