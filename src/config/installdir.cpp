// The installation directory: TOLUMA_DIR, or the product's registry key.
#include "config/installdir.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "base/textunits.h"
#include "base/xmalloc.h"
#include "config/env.h"
#include "trace/tracelog.h"

char* toluma_dir = nullptr;
const char* toluma_dir_source = nullptr;

namespace {

constexpr const char* kRegistryKey = "SOFTWARE\\Toluma\\Toluma\\5.0";
constexpr std::size_t kValueSize = 1024;   // registry data buffer
constexpr std::size_t kMaxDirLength = 253; // longest installation directory accepted, in characters

#define REG_TRACE(level, site, ...) TRACE(level, "GetQmxRegistryValue", 3, site, __VA_ARGS__)

}  // namespace

int GetQmxRegistryValue(const char* name, char* dest) {
  REG_TRACE(60, 10, "Entering ");
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    REG_TRACE(20, 20, "Can't open registry key");
    log_errloc = 151;
  } else {
    char data[kValueSize];
    DWORD size = sizeof data;
    DWORD type;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) !=
        ERROR_SUCCESS) {
      REG_TRACE(20, 30, "Can't found %s registry value", name);
      RegCloseKey(key);
      log_errloc = 159;
    } else {
      // The data is taken as text whatever its type: up to its first zero
      // byte and never past what was read.
      std::size_t length = strnlen(data, size);
      std::memcpy(dest, data, length);
      dest[length] = '\0';
      REG_TRACE(50, 40, "PROP %s => VALUE %s", name, dest);
      if (RegCloseKey(key) == ERROR_SUCCESS) {
        REG_TRACE(60, 60, "Normal end");
        return 1;
      }
      REG_TRACE(20, 50, "Can't close registry key ");
      log_errloc = 170;
    }
  }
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
    if (text_units(buffer) > kMaxDirLength) {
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
  char* copy = xstrdup(absolute);
  if (copy == nullptr) {
    log_errloc = 94;
    return 0;
  }
  toluma_dir = copy;
  toluma_dir_source = from_registry ? "registry" : "environment";
  return -1;
}
