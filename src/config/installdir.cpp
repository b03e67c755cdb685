// The installation directory: TOLUMA_DIR, or the product's registry key.
#include "config/installdir.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "base/xmalloc.h"
#include "config/env.h"
#include "trace/tracelog.h"

char* toluma_dir = nullptr;
const char* toluma_dir_source = nullptr;
const char* toluma_dir_registry_view = nullptr;

namespace {

constexpr const char* kRegistryKey = "SOFTWARE\\Toluma\\Toluma\\5.0";
constexpr std::size_t kValueSize = 1024;   // registry data buffer
constexpr std::size_t kMaxDirLength = 253; // longest installation directory accepted

#define REG_TRACE(level, site, ...) TRACE(level, "GetQmxRegistryValue", 3, site, __VA_ARGS__)

// The registry views asked, in order: the program's own (64-bit), then the
// 32-bit view, where a 32-bit installer on 64-bit Windows writes the key.
struct registry_view {
  REGSAM access;
  const char* name;
};
constexpr registry_view kViews[] = {{0, "64-bit"}, {KEY_WOW64_32KEY, "32-bit"}};

// The view that gave GetQmxRegistryValue's last value.
const char* registry_view_read = nullptr;

// Reads the value from one view of the key into dest. 1 when read.
int read_registry_view(const registry_view& view, const char* name, char* dest) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRegistryKey, 0, KEY_READ | view.access, &key) !=
      ERROR_SUCCESS) {
    REG_TRACE(20, 20, "Can't open registry key");
    log_errloc = 151;
    return 0;
  }
  char data[kValueSize];
  DWORD size = sizeof data;
  DWORD type;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
      ERROR_SUCCESS) {
    REG_TRACE(20, 30, "Can't found %s registry value", name);
    RegCloseKey(key);
    log_errloc = 159;
    return 0;
  }
  // The data is taken as text whatever its type: up to its first zero byte
  // and never past what was read.
  std::size_t length = strnlen(data, size);
  std::memcpy(dest, data, length);
  dest[length] = '\0';
  REG_TRACE(50, 40, "PROP %s => VALUE %s", name, dest);
  if (RegCloseKey(key) != ERROR_SUCCESS) {
    REG_TRACE(20, 50, "Can't close registry key ");
    log_errloc = 170;
    return 0;
  }
  return 1;
}

}  // namespace

int GetQmxRegistryValue(const char* name, char* dest) {
  REG_TRACE(60, 10, "Entering ");
  // When no view has the value, the location is the program's own view's.
  int own_view_failure = 0;
  for (const registry_view& view : kViews) {
    if (read_registry_view(view, name, dest) == 1) {
      registry_view_read = view.name;
      REG_TRACE(60, 60, "Normal end");
      return 1;
    }
    if (own_view_failure == 0) own_view_failure = log_errloc;
  }
  log_errloc = own_view_failure;
  REG_TRACE(20, 70, "Can't found QMX registry value");
  return 0;
}

int find_install_dir() {
  const char* value = mygetenv("TOLUMA_DIR");
  char* buffer = static_cast<char*>(xmalloc(kValueSize + 1));
  if (buffer == nullptr) {
    log_errloc = 60;
    return 0;
  }
  // Released on every way out.
  struct BufferGuard {
    char* p;
    ~BufferGuard() { xmfree(p); }
  } guard{buffer};

  bool from_registry = value == nullptr || *value == '\0';
  if (from_registry) {
    if (GetQmxRegistryValue("PATH", buffer) != 1) {
      log_errloc = 61;
      return 0;
    }
    if (std::strlen(buffer) > kMaxDirLength) {
      log_errloc = 88;
      return 0;
    }
    value = buffer;
  }
  // Made absolute once, here: the run changes its working directory, and a
  // relative directory would then name another place.
  char absolute[kValueSize + 1];
  DWORD length = GetFullPathNameA(value, sizeof absolute, absolute, nullptr);
  if (length == 0 || length >= sizeof absolute) {
    log_errloc = 92;
    return 0;
  }
  // Child processes and later look-ups see the same place.
  if ((from_registry || std::strcmp(absolute, value) != 0) && !myputenv_value("TOLUMA_DIR", absolute)) {
    log_errloc = 90;
    return 0;
  }
  // A later call (the language set-up makes one) finds in TOLUMA_DIR the
  // directory an earlier call found: it keeps the source that call named.
  bool found_before = toluma_dir != nullptr && std::strcmp(absolute, toluma_dir) == 0;
  char* copy = xstrdup(absolute);
  if (copy == nullptr) {
    log_errloc = 94;
    return 0;
  }
  toluma_dir = copy;
  if (!found_before) {
    toluma_dir_source = from_registry ? "registry" : "environment";
    toluma_dir_registry_view = from_registry ? registry_view_read : nullptr;
  }
  return -1;
}
