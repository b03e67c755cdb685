// The product library's common start-up, run once by every program first.
#pragma once

#include "base/plist.h"

// The configuration list: created empty by the start-up, consulted last by
// get_pref.
extern plist* qmx_list;
// The local host name as the start-up found it; null when its copy could not
// be made.
extern char* qmx_hostname;
// Non-zero until a start-up succeeded: the network layer still has to be
// started.
extern int qmx_first_init;

// Prepares the library for a program: installation directory, application
// environment, trace log and the further steps of the start-up. prefix names the program's settings
// ("<prefix>LOGLEVEL", "<prefix>DEBUG"...), appname and progname identify it,
// title is shown in the trace log's banner. -1 when ready, 0 on failure (the
// failure location is left in log_errloc).
int qmx_inienv2(const char* prefix, const char* appname, const char* progname, const char* title);
