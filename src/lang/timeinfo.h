// Time information of a language: date and time patterns, yes and no
// letters, separators, and the month and weekday names of the date
// formatter, read from timeinfo.<language>.
#pragma once

#include "base/htab.h"

// One key of a time-information file. Ids 3 to 6 have no value of their
// own: they fill the name tables of the date formatter.
struct timeinfo_rec {
  const char* key;
  int id;
  const char* value;  // built-in default, or an owned copy from a file
};

constexpr int TIMEINFO_KEYS = 15;
extern timeinfo_rec timeinfo_keys[TIMEINFO_KEYS];
// Symbol table over timeinfo_keys by key text; null until timeinfo_key
// first runs, never released.
extern htab* timeinfo_symtab;

// The record's key text: the key accessor of timeinfo_symtab.
const void* timeinfo_keyname(const void* record);

// Id of a key word, 0 when the word is no key. Creates timeinfo_symtab on
// first use (when it cannot be made, 0, and the next call tries again).
int timeinfo_key(const char* word);

// Reads timeinfo.<language>, looked for in the lang directory, then the
// installation directory itself, both under TOLUMA_DIR (else /opt/toluma).
// 0 when read to its end or to a brace; 1 when not found or a value is not a
// quoted string; 2 when a count is missing. What was read before an error
// stays. Lists longer than their table (12 months, 7 weekdays) are read to
// their end; the names beyond the table are not kept.
int load_timeinfo(const char* language);
