// The local host name.
#pragma once

// Puts the local host name, in lower case, into name (size bytes with the
// terminating zero), starting Windows Sockets first if needed. Non-zero on
// success; 0 when the name cannot be found or does not fit, name then empty.
int mygethostname(char* name, int size);
