// The volume list over GetLogicalDriveStringsA.
#include "probes/volumes.h"

#include <windows.h>

#include <cctype>

#include "base/xmalloc.h"
#include "config/prefs.h"
#include "trace/tracelog.h"

static unsigned long system_drive_strings(unsigned long size, char* buffer) {
  return GetLogicalDriveStringsA(size, buffer);
}

drive_strings_fn volume_drive_strings = system_drive_strings;

namespace {

constexpr unsigned long kDriveBufSize = 512;
constexpr int kEntrySize = 4;  // "C:\" and its terminating zero

// Adds a record with "NOM" and "ISDIR". False when memory is exhausted; the
// list then holds only the records completed before.
bool add_entry(plist* list, const char* name, const char* kind) {
  plist_record* rec = plist_add_record(list);
  if (rec == nullptr) return false;
  const char* const props[2][2] = {{"NOM", name}, {"ISDIR", kind}};
  for (const auto& prop : props) {
    char* value = xstrdup(prop[1]);
    if (value == nullptr || plist_add_prop(rec, prop[0], value) == nullptr) {
      if (value != nullptr) xmfree(value);
      plist_drop_head(list);  // no half-built record stays
      return false;
    }
  }
  return true;
}

}  // namespace

int liste_volume(plist* list) {
  if (plist_clear(list) == nullptr) return -2;
  if (!add_entry(list, "..", "d")) return -2;
  bool skip_ab = get_pref("USE_DISK_DRIVE") == nullptr;

  char drives[kDriveBufSize] = {};
  unsigned long n = volume_drive_strings(kDriveBufSize, drives);
  if (n > kDriveBufSize) return -1;

  for (unsigned long i = 0; i + kEntrySize <= kDriveBufSize && drives[i] != '\0'; i += kEntrySize) {
    char name[3] = {static_cast<char>(std::tolower(static_cast<unsigned char>(drives[i]))), ':', 0};
    TRACE(40, "liste_volume", 24, 8, "adding: %s", name);
    if (skip_ab && name[0] < 'c') continue;
    skip_ab = false;
    if (!add_entry(list, name, "v")) return -2;
  }
  if (!add_entry(list, "raw_device:", "v")) return -2;
  return 1;
}
