// Where the trace log's lines go. The product writes them to the trace file
// (logfile.cpp); a build for memory checking on the development machine keeps
// them in memory instead. Used by the line composition in tracelog.cpp only.
#pragma once

#include <cstdio>

// Opens the destination of one line and holds it (the lock, the caller's
// last-error code) until log_sink_end. Null when there is nothing to write to.
FILE* log_sink_begin();

// Ends the line begun by log_sink_begin, whether or not one was written.
void log_sink_end();

// The process tag written after the level and codes, null when lines carry none.
const char* log_sink_tag();

// Time stamp of a line, e.g. "2005/01/17 22:38:42".
const char* log_time_stamp();
