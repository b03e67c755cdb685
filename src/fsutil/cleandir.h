// Removal of a file or a whole directory tree.
#pragma once

// Removes path: a file (after clearing read-only, hidden and system), or a
// directory with everything below it, depth first. A link (any entry the
// system marks as a reparse point: a junction, a symbolic link) is removed
// itself, never listed, descended into or changed through; so nothing outside
// the tree given is ever touched. Non-zero (-1) when the path is gone
// afterwards or never existed; 0 when something could not be removed, in
// which case whatever was not reached stays and nothing removed is restored.
// Each failure writes its trace lines and leaves a location code in
// log_errloc:
//   49 path missing (success)           62 single file deleted (success)
//   60 single file not deletable        68 directory cannot be listed
//   84 file inside not deletable        90 subdirectory not removable
//   98 emptied directory not removable  76 an entry's path would not fit
//   64 the path is a link, removed (success)
//   66 the path is a link that could not be removed
//   86 a link inside could not be removed
int clean_dir(const char* path);
