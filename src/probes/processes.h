// The process table report written to process.txt.
#pragma once

#include <cstdio>

// Creates or truncates the report at path ("wb") and fills it with the header
// and one CR LF row per running process. Non-zero on success; 0 on failure,
// after "Unable to open the file '%s'" (no line end) when the file cannot be
// created, or "Impossible to list the processes\n" when the listing fails (the
// file then stays, possibly empty or holding only the header).
int write_process_list(const char* path);

// Looks up the Tool Help process functions in the already loaded KERNEL32.DLL.
// 1 when all three were found, 0 otherwise.
int load_toolhelp();

// Writes the 50-byte header and one row per process of a fresh snapshot to
// file: "%-15d%-15d%-15d%-15s\r\n" with process id, parent id, thread count
// and executable name, in the system's order. 1 on success; 0 for a null
// file, a failed header write ("fwrite error\n"), a failed snapshot or first
// entry. A failed row write prints "fwrite error\n" and goes on.
int list_processes(FILE* file);
