// Directory creation and the change of working directory.
#pragma once

// Creates every missing directory along path (backslash-separated).
// 0 when every directory of the path exists afterwards, -1 on failure.
int make_dir_path(const char* path, int mode);

// The C library's mkdir: 0 on success, -1 (errno set) on failure. The mode is
// accepted and not applied: Windows directory creation takes none.
int mymkdir(const char* path, int mode);

// Makes path, drive letter included, the working directory. 0 or -1.
int mychdir(const char* path);

// True when path names an existing directory (a link to one included). A
// separator at its end is allowed.
bool is_directory(const char* path);

// What a path names, for a caller that is to write in it as a directory. A
// link counts as what it leads to.
enum class path_kind {
  directory,
  missing,  // nothing there, or a directory above it is missing
  file,
  device,   // something that is no file on disk: a device or a pipe
  unknown,  // cannot be examined
};

// The kind of what path names; for unknown, *error holds the system's error
// code.
path_kind examine_path(const char* path, unsigned long* error);
