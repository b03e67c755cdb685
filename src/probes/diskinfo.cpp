// The disk and mount-point report.
#include "probes/diskinfo.h"

#include <cstring>

#include "base/console.h"
#include "base/plist.h"
#include "probes/volumes.h"
#include "trace/tracelog.h"

// Writes a fixed-width text table of the machine's volumes, followed by the mount points found on
// each. write_disk_info opens the file, takes the names from liste_volume and hands each drive
// root to write_volume_info. That function writes the row and, where the file system supports
// mount points, starts a search that write_mount_point advances while it writes. The system calls
// for volumes go through this table of pointers, so its entries must stay in the order of the
// struct's fields.
diskinfo_calls diskinfo_os = {
    GetVolumeInformationA,      GetDiskFreeSpaceExA,       FindFirstVolumeMountPointA,
    FindNextVolumeMountPointA,  FindVolumeMountPointClose, GetVolumeNameForVolumeMountPointA,
};

namespace {

constexpr DWORD kTextSize = 1024;
constexpr DWORD kReparsePoints = 0x80;  // FILE_SUPPORTS_REPARSE_POINTS

}  // namespace

BOOL write_mount_point(FILE* out, HANDLE search, char* name, DWORD size, const char* root) {
  std::fprintf(out, "Mount Point: %s\r\n", name);
  char full[kTextSize];
  char target[kTextSize];
  // snprintf returns the length the whole path needs, so a result of 1024 or more means it was
  // cut; "c:\" and "data\" give "c:\data\".
  int n = std::snprintf(full, sizeof full, "%s%s", root, name);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof full &&
      diskinfo_os.volume_name(full, target, kTextSize)) {
    std::fprintf(out, "\tTarget of the volume mount point is %s.", target);
  } else {
    // Also when root and name do not fit the path buffer: the path is written whole.
    std::fprintf(out, "\tAttempt to get Volume Name for %s%s failed.", root, name);
  }
  std::fputs("\r\n", out);
  // The next name overwrites the one in name, so this comes after the last use of it.
  return diskinfo_os.next_mount_point(search, name, size);
}

void write_volume_info(FILE* out, const char* root) {
  std::fprintf(out, "%-15s", root);

  // Preset so that a failed query still gives a row: label and file system stay blank, and flags
  // of 0 end the report of this volume at the mount-point test.
  char label[kTextSize] = "";
  char fsname[kTextSize] = "";
  DWORD flags = 0;
  diskinfo_os.volume_information(root, label, kTextSize, nullptr, nullptr, &flags, fsname,
                                 kTextSize);
  std::fprintf(out, "%-15s%-15s", label, fsname);

  ULARGE_INTEGER avail, total, free_bytes;
  if (diskinfo_os.disk_free_space(root, &avail, &total, &free_bytes)) {
    std::fprintf(out, "%-15llu%-15llu", static_cast<unsigned long long>(total.QuadPart),
                 static_cast<unsigned long long>(free_bytes.QuadPart));
  } else {
    std::fprintf(out, "Impossible to get the capacity of the volume '%s'", root);
  }
  std::fputs("\r\n", out);

  if ((flags & kReparsePoints) == 0) {
    std::fputs("This file system does not support Volume Mount Points.\r\n", out);
    return;
  }
  char name[kTextSize] = "";
  HANDLE search = diskinfo_os.first_mount_point(root, name, kTextSize);
  if (search == INVALID_HANDLE_VALUE) {
    std::fputs("No volume mount points found!\r\n", out);
    return;
  }
  // The search already holds its first name here, and each call writes one name before fetching
  // the next, so the body is empty.
  while (write_mount_point(out, search, name, kTextSize, root)) {
  }
  diskinfo_os.close_mount_point(search);
}

int write_disk_info(const char* path) {
  FILE* out = std::fopen(path, "wb");
  if (out == nullptr) {
    con_printf("Unable to open the file '%s'\n", path);
    return 0;
  }
  int result = 0;
  plist* volumes = nullptr;
  std::fprintf(out, "%-15s%-15s%-15s%-15s%-15s\r\n", "Volume", "Vol Name", "File System",
               "Total Size", "Free Size");
  if (std::ferror(out)) {
    con_printf("fwrite error\n");
  } else if ((volumes = plist_new()) == nullptr) {
    log_errloc = 258;
  } else if (liste_volume(volumes) != 1) {
    con_printf("Impossible to get the list of volumes\n");
  } else {
    for (plist_record* rec = volumes->records; rec != nullptr; rec = rec->next) {
      char** nom = plist_record_get(rec, "NOM");
      if (nom == nullptr || *nom == nullptr) continue;
      // These two entries of liste_volume are not drives and have no root to query.
      if (std::strcmp(*nom, "raw_device:") == 0 || std::strcmp(*nom, "..") == 0) continue;
      char root[kTextSize];
      // The volume functions want a root with its trailing backslash: "c:" becomes "c:\".
      int n = std::snprintf(root, sizeof root, "%s\\", *nom);
      if (n < 0 || static_cast<std::size_t>(n) >= sizeof root) continue;
      write_volume_info(out, root);
    }
    result = -1;
  }
  std::fclose(out);
  // Still null when the header failed or plist_new gave nothing.
  if (volumes != nullptr) plist_free(volumes);
  return result;
}
