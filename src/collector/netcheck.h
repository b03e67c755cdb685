// The product's network check, run through the command interpreter with a
// time limit.
#pragma once

#include <windows.h>

// The wait for the check in milliseconds from the setting's text: 600
// seconds when there is no setting, INFINITE for 0 or less (no limit), else
// the number of seconds (atoi), at most INFINITE - 1 milliseconds.
DWORD netcheck_wait_ms(const char* setting);

// Runs "bin\chkqmx.exe > tolinfo\chkqmx.txt" through the system's command
// interpreter in the working directory, which must be the installation
// directory toluma_dir. The interpreter and everything it starts run in one
// job: when the check outlives the setting TOLINFO5CHKTIMEOUT they are all
// ended, and a line saying so is appended to chkqmx.txt and printed. When the
// program does not exist, the interpreter is not started: a line naming the
// program's full path goes into chkqmx.txt and onto the console instead.
void run_network_check(const char* toluma_dir);
