// The free-space check: an estimate of the archives from the directories'
// listings and file sizes, against the free space of the temporary
// directory's volume.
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
bool add_member(char (&path)[PATH_BYTES_MAX], std::uint64_t* bytes) {
  tol_stat st;
  if (!mystat_name(path, &st)) return false;
  *bytes += tar_member_header_size(path);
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

}  // namespace

int tar_size_estimate(const char* source, std::uint64_t* bytes) {
  char path[PATH_BYTES_MAX];
  int n = std::snprintf(path, sizeof path, "%s", source);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof path) return 0;
  return add_member(path, bytes) ? -1 : 0;
}

std::uint64_t space_needed(const std::uint64_t* inner, std::size_t count,
                           std::uint64_t info_bytes, std::size_t toluma_dir_length) {
  std::uint64_t needed = info_bytes + TAR_BLOCK_SIZE + round_to_block(toluma_dir_length);
  for (std::size_t i = 0; i < count; ++i) {
    // The archive in the information directory, then the same bytes and a
    // header in the final archive.
    needed += 2 * round_to_block(inner[i]) + TAR_BLOCK_SIZE;
  }
  return needed;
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
  const std::uint64_t needed = space_needed(inner, count, info, std::strlen(toluma_dir));

  char tmp[MAX_PATH];
  int n = std::snprintf(tmp, sizeof tmp, "%s\\tmp\\", toluma_dir);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof tmp) return true;
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExA(tmp, &available, nullptr, nullptr)) return true;
  if (needed <= available.QuadPart) return true;

  char volume[MAX_PATH];
  if (!GetVolumePathNameA(tmp, volume, sizeof volume)) std::snprintf(volume, sizeof volume, "%s", tmp);
  std::printf("Not enough free space for the archives in %s\\tmp: %llu bytes needed, "
              "%llu bytes free on the volume %s\n",
              toluma_dir, static_cast<unsigned long long>(needed),
              static_cast<unsigned long long>(available.QuadPart), volume);
  return false;
}
