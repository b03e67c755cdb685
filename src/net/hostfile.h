// The product's hosts file: its settings and the search of its lines for a
// host name or an address text. Plain C++; the host entry built from a found
// line and the system resolver are in hostname.
#pragma once

// Hosts-file settings, read once by the first lookup of the process.
extern int host_prefs_read;     // non-zero once QMX_HOSTFILE was read
extern char* host_file;         // copy of QMX_HOSTFILE, or null
extern int host_resolver_ok;    // cleared by a non-zero QMX_ONLYHOSTFILE

constexpr int kHostNameSlots = 5;
constexpr int kHostNameSize = 256;
constexpr int kHostAddrTextSize = 32;

// The last hosts-file line read: its address text, its main name and up to
// four aliases.
struct host_line {
  char addr_text[kHostAddrTextSize];
  char names[kHostNameSlots][kHostNameSize];
  int name_count;
};
extern host_line host_found;

// Reads QMX_HOSTFILE and QMX_ONLYHOSTFILE into the settings above.
void readhostprefs();

// Looks for exactly one of name and address in host_file. -1 when a line
// matched (host_found holds it, with at least one name), 0 when none did, -2
// when the file cannot be read.
int readhostfile(const char* name, const char* address);
