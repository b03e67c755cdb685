// Language selection: the user's language and character set, resolved
// through the alias files, select the translation tables and the time
// information of the lang directory.
#pragma once

#include "config/profile.h"

// Selects a language from a text such as EN or FR.ISO8859-1 (null or empty:
// only the time information without suffix is looked for). The language code
// and the character set name go through alias.lang and alias.codeset; then
// nis.<charset> (when a character set is known), codeset.nis and
// timeinfo.<text> are loaded. A language code longer than 63 characters or a
// character set name longer than 31 is refused, and so is an alias line whose
// replacement would be: nothing changes for them. -1 when the time
// information cannot be read to its end, 0 otherwise.
int setup_lang(const char* text);
