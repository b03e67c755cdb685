// Directory listing over FindFirstFileA/FindNextFileA.
#include "fsutil/dirlist.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "base/xmalloc.h"
#include "trace/tracelog.h"

void* (*dirlist_alloc)(std::size_t size) = xmalloc;

// log_printf priority codes of the listing's trace lines.
enum : int {
  kPrioFailure = 2,  // level 20
  kPrioEnter = 4,    // level 40
  kPrioPattern = 6,  // level 50
  kPrioEntry = 8,    // level 60
};

// Releases a chain of entries and their names; entries without a name are
// never linked, so every name here is valid.
static void free_entries(dir_entry* entry) {
  while (entry) {
    dir_entry* next = entry->next;
    xmfree(entry->name);
    xmfree(entry);
    entry = next;
  }
}

// A new entry holding a copy of name, or null when memory runs out (nothing
// is then left allocated).
static dir_entry* new_entry(const char* name) {
  std::size_t len = std::strlen(name);
  auto* entry = static_cast<dir_entry*>(dirlist_alloc(sizeof(dir_entry)));
  if (!entry) return nullptr;
  auto* copy = static_cast<char*>(dirlist_alloc(len + 1));
  if (!copy) {
    xmfree(entry);
    return nullptr;
  }
  std::memcpy(copy, name, len + 1);
  entry->next = nullptr;
  entry->name = copy;
  return entry;
}

dir_listing* myopendir(const char* path) {
  log_printf(kPrioEnter, "myopendir enterring %s", path ? path : "(null)");
  if (!path) return nullptr;

  std::size_t len = std::strlen(path);
  bool has_sep = len > 0 && (path[len - 1] == '\\' || path[len - 1] == '/');
  char pattern[PATH_BYTES_MAX];
  int n = std::snprintf(pattern, sizeof pattern, has_sep ? "%s*.*" : "%s\\*.*", path);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof pattern) {
    log_printf(kPrioFailure, "myopendir: path too long: %s", path);
    return nullptr;
  }
  log_printf(kPrioPattern, "myopendir of %s", pattern);

  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    log_printf(kPrioFailure, "myopendir: FindfirstFile: error: %d", static_cast<int>(err));
    SetLastError(err);  // for the caller, whatever the trace line did
    return nullptr;
  }

  auto* dir = static_cast<dir_listing*>(dirlist_alloc(sizeof(dir_listing)));
  dir_entry* head = nullptr;
  dir_entry* tail = nullptr;
  bool ok = dir != nullptr;
  while (ok) {
    dir_entry* entry = new_entry(found.cFileName);
    if (!entry) {
      ok = false;
      break;
    }
    if (tail)
      tail->next = entry;
    else
      head = entry;
    tail = entry;
    log_printf(kPrioEntry, "myopendir: found : %s", entry->name);
    if (!FindNextFileA(search, &found)) break;
  }
  FindClose(search);

  if (!ok) {
    // A partial listing would silently hide files from its users.
    free_entries(head);
    xmfree(dir);
    log_printf(kPrioFailure, "myopendir: out of memory listing %s", path);
    return nullptr;
  }
  dir->first = head;
  dir->cursor = head;
  return dir;
}

const char* myreaddir(dir_listing* dir) {
  if (!dir || !dir->cursor) return nullptr;
  const char* name = dir->cursor->name;
  dir->cursor = dir->cursor->next;
  return name;
}

void myclosedir(dir_listing* dir) {
  if (!dir) return;
  free_entries(dir->first);
  xmfree(dir);
}
