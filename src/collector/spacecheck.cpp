// The free-space check: an estimate of the archives from the directories'
// listings and file sizes, against the free space of the volumes they are
// written to.
#include "collector/spacecheck.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "fsutil/dirlist.h"
#include "tar/toltar.h"

namespace {

std::uint64_t round_to_block(std::uint64_t size) {
  return (size + TAR_BLOCK_SIZE - 1) / TAR_BLOCK_SIZE * TAR_BLOCK_SIZE;
}

// Adds the member at path and, for a directory, everything under it. The
// path buffer is extended for the entries and restored. Depth is bounded by
// the path length, as in the archive reader. Members are described by name,
// without opening them: opening every file would cost about as much as the
// packing itself.
bool add_member(char (&path)[MAX_PATH], std::uint64_t* bytes) {
  tol_stat st;
  if (!mystat_name(path, &st)) return false;
  *bytes += TAR_BLOCK_SIZE;
  if ((st.mode & TOL_S_IFMT) != TOL_S_IFDIR) {
    *bytes += round_to_block(static_cast<std::uint64_t>(st.size));
    return true;
  }
  dir_listing* listing = myopendir(path);
  if (listing == nullptr) return false;
  const std::size_t length = std::strlen(path);
  const char* sep = length > 0 && path[length - 1] == '/' ? "" : "/";
  bool ok = true;
  while (const char* name = myreaddir(listing)) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    int n = std::snprintf(path + length, sizeof path - length, "%s%s", sep, name);
    ok = n >= 0 && static_cast<std::size_t>(n) < sizeof path - length && add_member(path, bytes);
    path[length] = '\0';
    if (!ok) break;
  }
  myclosedir(listing);
  return ok;
}

// A directory the packing writes to, under the installation directory, and
// the volume it lies on.
struct written_dir {
  const char* name;       // "tolinfo" or "tmp"
  char path[MAX_PATH];    // <toluma_dir>\<name>\ (with the final backslash)
  char volume[MAX_PATH];  // its volume's path, or the path itself
  bool named;             // the volume's path was had
};

// Fills dir for <toluma_dir>\<name>. False when the path does not fit.
bool locate(written_dir* dir, const char* toluma_dir, const char* name) {
  dir->name = name;
  int n = std::snprintf(dir->path, sizeof dir->path, "%s\\%s\\", toluma_dir, name);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof dir->path) return false;
  dir->named = GetVolumePathNameA(dir->path, dir->volume, sizeof dir->volume) != 0;
  if (!dir->named) std::snprintf(dir->volume, sizeof dir->volume, "%s", dir->path);
  return true;
}

// Compares needed with the bytes available to the caller on dir's volume.
// True when they fit or the free space cannot be had; false after the
// message.
bool fits(const written_dir& dir, const char* toluma_dir, std::uint64_t needed) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExA(dir.path, &available, nullptr, nullptr)) return true;
  if (needed <= available.QuadPart) return true;
  std::printf("Not enough free space for the archives in %s\\%s: %llu bytes needed, "
              "%llu bytes free on the volume %s\n",
              toluma_dir, dir.name, static_cast<unsigned long long>(needed),
              static_cast<unsigned long long>(available.QuadPart), dir.volume);
  return false;
}

}  // namespace

int tar_size_estimate(const char* source, std::uint64_t* bytes) {
  char path[MAX_PATH];
  int n = std::snprintf(path, sizeof path, "%s", source);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) return 0;
  return add_member(path, bytes) ? -1 : 0;
}

space_need space_needed(const std::uint64_t* inner, std::size_t count, std::uint64_t info_bytes,
                        std::size_t toluma_dir_length) {
  space_need need{0, info_bytes + TAR_BLOCK_SIZE + round_to_block(toluma_dir_length)};
  for (std::size_t i = 0; i < count; ++i) {
    // The archive in the information directory, then the same bytes and a
    // header in the final archive.
    need.info += round_to_block(inner[i]);
    need.final += round_to_block(inner[i]) + TAR_BLOCK_SIZE;
  }
  return need;
}

bool check_free_space(const char* toluma_dir, const char* const* dirs, std::size_t count) {
  std::uint64_t inner[16];
  if (count > sizeof inner / sizeof inner[0]) return true;
  for (std::size_t i = 0; i < count; ++i) {
    inner[i] = 0;
    if (!tar_size_estimate(dirs[i], &inner[i])) return true;
  }
  std::uint64_t info = 0;
  if (!tar_size_estimate("tolinfo", &info)) return true;
  const space_need need = space_needed(inner, count, info, std::strlen(toluma_dir));

  written_dir info_dir, tmp_dir;
  if (!locate(&info_dir, toluma_dir, "tolinfo") || !locate(&tmp_dir, toluma_dir, "tmp")) return true;
  // Volumes that cannot be named are taken for one: the sum is the safe side.
  if (!info_dir.named || !tmp_dir.named || _stricmp(info_dir.volume, tmp_dir.volume) == 0)
    return fits(tmp_dir, toluma_dir, need.info + need.final);
  return fits(info_dir, toluma_dir, need.info) && fits(tmp_dir, toluma_dir, need.final);
}
