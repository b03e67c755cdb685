// Directory listing: the whole listing of one directory read into memory at
// open time, handed out one name at a time.
#pragma once

#include <cstddef>

#include "base/textunits.h"

struct dir_entry {
  dir_entry* next;
  char* name;  // file name without path, owned by the entry
};

struct dir_listing {
  dir_entry* first;   // head of the list
  dir_entry* cursor;  // next entry to hand out, null when exhausted
};

// Lists the directory at path (with or without a trailing \ or /). Every name
// the system search returns is kept, "." and ".." included, in search order;
// the search is closed before returning, so the caller may change the
// directory meanwhile. Returns null when the path is missing, the directory
// cannot be searched, the search pattern would not fit PATH_BYTES_MAX, or
// memory runs out (a partial listing is never returned); when the search
// failed, GetLastError() gives the system's reason. The listing always
// holds at least one name and is released with myclosedir.
dir_listing* myopendir(const char* path);

// The next name, or null when the listing is exhausted or missing. The name
// belongs to the listing and is valid until myclosedir.
const char* myreaddir(dir_listing* dir);

// Releases every entry, its name and the listing. Null does nothing.
void myclosedir(dir_listing* dir);

// Where listings get their memory (xmalloc unless a test swaps it in order to
// make an allocation fail).
extern void* (*dirlist_alloc)(std::size_t size);
