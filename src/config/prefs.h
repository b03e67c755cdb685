// Preferences: settings read from the environment, the program's preference
// file ("<name>.prf" along app_path) and the configuration list, in that order.
#pragma once

#include "base/htab.h"

// One keyword of a preference file; both texts are xmalloc copies owned by
// the preference table for the rest of the process.
struct pref {
  char* name;   // first word: the table's key
  char* value;
};

// The preference table; null until the first preference file is found.
extern htab* pref_table;
// The path of the last preference file read (an xmalloc copy); null when
// none was found.
extern char* pref_file;

// The setting's text from the environment, else the preference table, else
// qmx_list; null when no source has it. The text belongs to its source.
char* get_pref(const char* name);

// Where get_pref finds the setting: "environment", the path of the
// preference file (pref_file), "tolumad.cfg", or null when no source has it.
const char* pref_source(const char* name);

// The value stored in pref_table for the name, or null (also without a table).
char* pref_find(const char* name);

// Reads the pairs of "<base>.prf", found along app_path, into pref_table.
// -1 when a file was found and read; 0 when none was found; -2 when the
// table cannot be made.
int setup_prefs(const char* base);

// Makes pref_table when it does not exist yet. -1 when it exists afterwards,
// 0 when it cannot be made.
int setup_preftab();
