// Recursive removal of a directory tree with clean_dir.
#include "fsutil/cleandir.h"

#include <windows.h>
#include <direct.h>

#include <cstdio>
#include <cstring>

#include "fsutil/dirlist.h"
#include "trace/tracelog.h"

namespace {

constexpr const char* kFn = "clean_dir";
constexpr int kModule = 1;
constexpr int kSite = 30;

#define CLEAN_TRACE(level, ...) TRACE(level, kFn, kModule, kSite, __VA_ARGS__)

enum class Kind { kMissing, kFile, kDir, kLink };

// The type of a path as the system describes the name itself: a link is
// reported as a link, not as what it points to. After kMissing the system's
// last-error code tells why.
Kind kind_of(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Kind::kMissing;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Kind::kLink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::kDir;
  return Kind::kFile;
}

// Clears the attributes that stop a deletion, then deletes the file, with the
// C library's remove as a second try. True when the file is gone.
bool erase_file(const char* path) {
  if (!SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL))
    CLEAN_TRACE(10, "Unable to change file attributes");
  if (DeleteFileA(path)) return true;
  return std::remove(path) == 0;
}

// Removes the link at path itself. The link is opened as a reparse point and
// deleted through that handle, so the deletion cannot reach what it points
// to; a handle that does not show a reparse point means the system opened the
// target instead, and then nothing is deleted. 0 on success, else the system
// error code.
DWORD remove_link(const char* path) {
  HANDLE h = CreateFileA(path, DELETE | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD err = 0;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) {
    err = GetLastError();
  } else if (!(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    err = ERROR_NOT_A_REPARSE_POINT;
  } else if (!SetFileInformationByHandle(h, FileDispositionInfo, &disposition,
                                         sizeof disposition)) {
    err = GetLastError();
  }
  CloseHandle(h);
  return err;
}

// Removes the link at path; on failure traces it with the system's reason.
bool erase_link(const char* path) {
  DWORD err = remove_link(path);
  if (err == 0) return true;
  TRACE_ERR(10, kFn, kModule, kSite, err, "Unable to remove link '%s'", path);
  return false;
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
    switch (kind_of(entry_path)) {
      case Kind::kMissing:  // gone meanwhile
        break;
      case Kind::kFile:
        if (!erase_file(entry_path)) {
          CLEAN_TRACE(10, "Unable to erase file '%s'", entry_path);
          log_errloc = 84;
          return false;
        }
        break;
      case Kind::kLink:
        if (!erase_link(entry_path)) {
          log_errloc = 86;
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
  if (!path) {
    log_errloc = 49;
    return finish(true);
  }
  switch (kind_of(path)) {
    case Kind::kMissing:
      log_set_syserr(GetLastError());  // shown on the closing line
      log_errloc = 49;
      return finish(true);
    case Kind::kFile:
      if (erase_file(path)) {
        log_errloc = 62;
        return finish(true);
      }
      CLEAN_TRACE(10, "Unable to erase file '%s'", path);
      log_errloc = 60;
      return finish(false);
    case Kind::kLink:
      log_errloc = erase_link(path) ? 64 : 66;
      return finish(log_errloc == 64);
    case Kind::kDir:
      break;
  }
  return finish(clean_directory(path));
}
