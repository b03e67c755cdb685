// The product's network check, run through the command interpreter with a
// time limit.
#pragma once

#include <windows.h>

// The check's time limit, from the setting's text.
struct netcheck_limit {
  DWORD wait_ms;        // INFINITE: no limit
  const char* refused;  // why the text was refused and the default holds; null when taken
};

// 600 seconds when there is no setting, or when its text is not a whole
// number of seconds (an optional sign and digits, nothing else) or is one
// outside the range of a setting's number (-2147483648 to 2147483647):
// refused then says which. No limit (INFINITE) for 0 or less; else the
// number of seconds, at most INFINITE - 1 milliseconds.
netcheck_limit netcheck_time_limit(const char* setting);

// How the check ended.
struct netcheck_outcome {
  bool missing = false;            // the program does not exist: nothing was started
  bool started = false;            // the command interpreter was started
  bool stopped = false;            // ended at the time limit
  bool exit_known = false;         // the interpreter ended by itself with exit_status
  unsigned long exit_status = 0;   // the interpreter's exit status (the program's)
};

// Runs "bin\chkqmx.exe > tolinfo\chkqmx.txt" through the system's command
// interpreter in the working directory, which must be the installation
// directory toluma_dir. The interpreter and everything it starts run in one
// job: when the check outlives the setting TOLINFO5CHKTIMEOUT they are all
// ended, and a line saying so is appended to chkqmx.txt and printed. When the
// program does not exist, the interpreter is not started: a line naming the
// program's full path goes into chkqmx.txt and onto the console instead.
// What happened is returned.
netcheck_outcome run_network_check(const char* toluma_dir);
