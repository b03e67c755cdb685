// The installation directory: TOLUMA_DIR, or the product's registry key.
#include "config/installdir.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "base/xmalloc.h"
#include "config/env.h"
#include "trace/tracelog.h"

char* toluma_dir = nullptr;

namespace {

constexpr const char* kRegistryKey = "SOFTWARE\\Toluma\\Toluma\\5.0";
constexpr std::size_t kValueSize = 1024;   // registry data buffer
constexpr std::size_t kMaxDirLength = 253; // longest installation directory accepted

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
  char* registry_value = nullptr;
  if (value == nullptr || *value == '\0') {
    registry_value = static_cast<char*>(xmalloc(kValueSize + 1));
    if (registry_value == nullptr) {
      log_errloc = 60;
      return 0;
    }
    if (GetQmxRegistryValue("PATH", registry_value) != 1) {
      log_errloc = 61;
      xmfree(registry_value);
      return 0;
    }
    if (std::strlen(registry_value) > kMaxDirLength) {
      log_errloc = 88;
      xmfree(registry_value);
      return 0;
    }
    // The block handed to the environment belongs to it from now on.
    std::size_t size = std::strlen("TOLUMA_DIR=") + std::strlen(registry_value) + 1;
    auto* assignment = static_cast<char*>(xmalloc(size));
    if (assignment == nullptr) {
      log_errloc = 90;
      xmfree(registry_value);
      return 0;
    }
    std::snprintf(assignment, size, "TOLUMA_DIR=%s", registry_value);
    myputenv(assignment);
    value = registry_value;
  }
  char* copy = xstrdup(value);
  if (registry_value != nullptr) xmfree(registry_value);
  if (copy == nullptr) {
    log_errloc = 94;
    return 0;
  }
  toluma_dir = copy;
  return -1;
}
