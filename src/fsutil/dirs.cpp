// Directory creation and the change of working directory.
#include "fsutil/dirs.h"

#include <windows.h>
#include <direct.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>

namespace {

bool exists(const char* path) {
  struct _stat64 st;
  return _stat64(path, &st) == 0;
}

}  // namespace

bool is_directory(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

path_kind examine_path(const char* path, unsigned long* error) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES)
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? path_kind::directory : path_kind::file;
  // Saved at once, because the CreateFileA, GetFileType and CloseHandle calls below can replace
  // the last-error code, and the caller is to get the reason the attribute query failed.
  const DWORD err = GetLastError();
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return path_kind::missing;
  // A device has no attributes; it opens, as no file on disk.
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    if (type != FILE_TYPE_DISK) return path_kind::device;
  }
  *error = err;
  return path_kind::unknown;
}

int mymkdir(const char* path, int /*mode: Windows takes none*/) { return _mkdir(path); }

int make_dir_path(const char* path, int mode) {
  if (exists(path)) return 0;
  char prefix[2048];
  // Starting past a leading backslash keeps the first prefix from being empty.
  const char* search = path[0] == '\\' ? path + 1 : path;
  // Each pass cuts the path before a separator, so parents come before children: "C:\a\b" gives
  // "C:", which is skipped, then "C:\a"; "C:\a\b" itself is left to the step after the loop.
  while (const char* sep = std::strchr(search, '\\')) {
    std::size_t length = static_cast<std::size_t>(sep - path);
    if (length >= sizeof prefix) return -1;
    std::memcpy(prefix, path, length);
    prefix[length] = '\0';
    // A run of backslashes counts as one separator, so "a\\b" yields the prefix "a" once.
    search = sep;
    while (*search == '\\') ++search;
    if (length > 0 && prefix[length - 1] == ':') continue;  // a bare drive
    if (!exists(prefix) && mymkdir(prefix, mode) != 0) return -1;
  }
  if (!exists(path) && mymkdir(path, mode) != 0) return -1;
  return 0;
}

int mychdir(const char* path) {
  if (path[0] != '\0' && path[1] == ':') {
    // Drives count from 1 for A, in either case: "d:\x" gives 4.
    int drive = std::toupper(static_cast<unsigned char>(path[0])) - 'A' + 1;
    _chdrive(drive);
    // The drive now current decides, not the result of _chdrive.
    if (_getdrive() != drive) return -1;
    path += 2;
  }
  return _chdir(path);
}
