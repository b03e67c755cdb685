// Recursive removal of a directory tree with clean_dir.
#include "fsutil/cleandir.h"

#include <windows.h>
#include <direct.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "fsutil/dirlist.h"
#include "trace/tracelog.h"

namespace {

constexpr const char* kFn = "clean_dir";
constexpr int kModule = 1;
constexpr int kSite = 30;

#define CLEAN_TRACE(level, ...) TRACE(level, kFn, kModule, kSite, __VA_ARGS__)

enum class Kind { kFile, kDir, kOther };

// The type of a path from its status mode; no type bits count as a file.
Kind kind_of(unsigned mode) {
  switch (mode & 0xF000) {
    case 0:
    case 0x8000:
      return Kind::kFile;
    case 0x4000:
      return Kind::kDir;
    default:
      return Kind::kOther;
  }
}

// Clears the attributes that stop a deletion, then deletes the file, with the
// C library's remove as a second try. True when the file is gone.
bool erase_file(const char* path) {
  if (!SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL))
    CLEAN_TRACE(10, "Unable to change file attributes");
  if (DeleteFileA(path)) return true;
  return std::remove(path) == 0;
}

int finish(bool ok) {
  if (ok) {
    CLEAN_TRACE(60, "Normal end...");
    return -1;
  }
  CLEAN_TRACE(10, "Bad end...");
  return 0;
}

// Removes everything inside the directory path, then the directory itself.
bool clean_directory(const char* path) {
  dir_listing* dir = myopendir(path);
  if (!dir) {
    CLEAN_TRACE(10, "Unable to open directory '%s'", path);
    log_errloc = 68;
    return false;
  }
  // Released on every way out, also when a removal fails half way.
  struct ListingGuard {
    dir_listing* dir;
    ~ListingGuard() { myclosedir(dir); }
  } guard{dir};

  char entry_path[1024];
  while (const char* name = myreaddir(dir)) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    int n = std::snprintf(entry_path, sizeof entry_path, "%s%c%s", path, '\\', name);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof entry_path) {
      CLEAN_TRACE(10, "Path too long '%s%c%s'", path, '\\', name);
      log_errloc = 76;
      return false;
    }
    struct _stat64 st;
    if (_stat64(entry_path, &st) != 0) continue;
    switch (kind_of(st.st_mode)) {
      case Kind::kFile:
        if (!erase_file(entry_path)) {
          CLEAN_TRACE(10, "Unable to erase file '%s'", entry_path);
          log_errloc = 84;
          return false;
        }
        break;
      case Kind::kDir:
        if (!clean_dir(entry_path)) {
          CLEAN_TRACE(10, "Unable to remove directory '%s'", entry_path);
          log_errloc = 90;
          return false;
        }
        break;
      case Kind::kOther:
        break;
    }
  }
  myclosedir(dir);
  guard.dir = nullptr;

  if (_rmdir(path) != 0) {
    CLEAN_TRACE(10, "Unable to remove directory '%s'", path);
    log_errloc = 98;
    return false;
  }
  return true;
}

}  // namespace

int clean_dir(const char* path) {
  CLEAN_TRACE(60, "Entering");
  struct _stat64 st;
  if (!path || _stat64(path, &st) != 0) {
    log_errloc = 49;
    return finish(true);
  }
  switch (kind_of(st.st_mode)) {
    case Kind::kFile:
      if (erase_file(path)) {
        log_errloc = 62;
        return finish(true);
      }
      CLEAN_TRACE(10, "Unable to erase file '%s'", path);
      log_errloc = 60;
      return finish(false);
    case Kind::kDir:
      return finish(clean_directory(path));
    case Kind::kOther:
      break;
  }
  log_errloc = 100;
  return finish(false);
}
