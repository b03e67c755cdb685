// The product's hosts file: its settings and the search of its lines for a
// host name or an address text. Plain C++; the host entry built from a found
// line and the system resolver are in hostname.
#pragma once

#include <cstddef>

#include "base/textunits.h"

// Hosts-file settings, read once by the first lookup of the process.
extern int host_prefs_read;     // non-zero once QMX_HOSTFILE was read
extern char* host_file;         // copy of QMX_HOSTFILE, or null
extern int host_resolver_ok;    // cleared by a non-zero QMX_ONLYHOSTFILE

constexpr int kHostNameSlots = 5;
// The longest name and address text, in characters as the system counts
// them (UTF-16 units), and the bytes that hold them with their zero.
constexpr int kHostNameUnitsMax = 255;
constexpr int kHostAddrTextUnitsMax = 31;
constexpr std::size_t kHostNameSize = units_bytes_max(kHostNameUnitsMax) + 1;
constexpr std::size_t kHostAddrTextSize = units_bytes_max(kHostAddrTextUnitsMax) + 1;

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
// when the file cannot be read. A line with a name or address too long for
// the tables matches nothing, and each such line read is traced (level 20).
int readhostfile(const char* name, const char* address);
