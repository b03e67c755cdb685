// The free-space check: an estimate of the archives from the directories'
// listings and file sizes, against the free space of the volumes they are
// written to.
#include "collector/spacecheck.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "fsutil/dirlist.h"
#include "tar/toltar.h"
#include "trace/tracelog.h"

namespace {

std::uint64_t round_to_block(std::uint64_t size) {
  return (size + TAR_BLOCK_SIZE - 1) / TAR_BLOCK_SIZE * TAR_BLOCK_SIZE;
}

// A directory of the walk, linked to the one above it.
struct ancestor {
  tol_file_id id;
  const ancestor* up;
};

// One estimate: the path of the member being counted, extended for the
// entries of a directory and restored, and where the figures go.
struct estimate_walk {
  char path[PATH_BYTES_MAX];  // the member name, "/" between its parts
  std::uint64_t* bytes;
  estimate_gap* gap;
  bool complete;
};

// The member at w->path could not be counted: the first such is kept, as a
// path of the system.
void not_counted(estimate_walk* w, unsigned long error) {
  w->complete = false;
  if (w->gap != nullptr && w->gap->path[0] == '\0') {
    std::snprintf(w->gap->path, sizeof w->gap->path, "%s", w->path);
    for (char* c = w->gap->path; *c != '\0'; ++c)
      if (*c == '/') *c = '\\';
    w->gap->error = error;
  }
}

// Adds the member at w->path and, for a directory, everything under it.
// Members are described by name, without opening them: opening every file
// would cost about as much as the packing itself. Only a directory is opened,
// to learn where it lies: one that is among its ancestors (up) is a link
// back, which the packing leaves out. Depth is bounded by the path length,
// as in the archive reader.
void add_member(estimate_walk* w, const ancestor* up) {
  tol_stat st;
  if (!mystat_name(w->path, &st)) {
    auto error = static_cast<unsigned long>(errno);
    if (!gone_error(error)) not_counted(w, error);
    return;
  }
  if ((st.mode & TOL_S_IFMT) != TOL_S_IFDIR) {
    *w->bytes += tar_member_header_size(w->path) +
                 round_to_block(static_cast<std::uint64_t>(st.size));
    return;
  }
  ancestor here{{}, up};
  if (!myfileid_path(w->path, &here.id)) {
    auto error = static_cast<unsigned long>(errno);
    if (!gone_error(error)) not_counted(w, error);
    return;
  }
  for (const ancestor* a = up; a != nullptr; a = a->up)
    if (same_file(a->id, here.id)) return;
  *w->bytes += tar_member_header_size(w->path);
  dir_listing* listing = myopendir(w->path);
  if (listing == nullptr) {
    DWORD error = GetLastError();
    if (!gone_error(error)) not_counted(w, error);
    return;
  }
  const std::size_t length = std::strlen(w->path);
  const char* sep = length > 0 && w->path[length - 1] == '/' ? "" : "/";
  while (const char* name = myreaddir(listing)) {
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    const std::size_t room = sizeof w->path - length;
    int n = std::snprintf(w->path + length, room, "%s%s", sep, name);
    if (n >= 0 && static_cast<std::size_t>(n) < room) {
      add_member(w, &here);
    } else {
      w->path[length] = '\0';
      not_counted(w, ERROR_FILENAME_EXCED_RANGE);
    }
    w->path[length] = '\0';
  }
  myclosedir(listing);
}

// A directory the packing writes to, under the installation directory, and
// the volume it lies on.
struct written_dir {
  const char* name;       // "tolinfo" or "tmp"
  char path[PATH_BYTES_MAX];    // <toluma_dir>\<name>\ (with the final backslash)
  char volume[PATH_BYTES_MAX];  // its volume's path, or the path itself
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
  con_printf("Not enough free space for the archives in %s\\%s: %llu bytes needed, "
              "%llu bytes free on the volume %s\n",
              toluma_dir, dir.name, static_cast<unsigned long long>(needed),
              static_cast<unsigned long long>(available.QuadPart), dir.volume);
  return false;
}

}  // namespace

int tar_size_estimate(const char* source, std::uint64_t* bytes, estimate_gap* gap) {
  estimate_walk w;
  w.bytes = bytes;
  w.gap = gap;
  w.complete = true;
  int n = std::snprintf(w.path, sizeof w.path, "%s", source);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof w.path) {
    w.path[0] = '\0';  // a name that does not fit is not cut: none is kept
    not_counted(&w, ERROR_FILENAME_EXCED_RANGE);
    return 0;
  }
  add_member(&w, nullptr);
  return w.complete ? -1 : 0;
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
  // Whatever cannot be counted, the rest is: a walk that meets a problem
  // never lets the packing through unchecked.
  estimate_gap gap{};
  bool complete = true;
  for (std::size_t i = 0; i < count; ++i) {
    inner[i] = 0;
    if (!tar_size_estimate(dirs[i], &inner[i], &gap)) complete = false;
  }
  std::uint64_t info = 0;
  if (!tar_size_estimate("tolinfo", &info, &gap)) complete = false;
  if (!complete) {
    char reason[256];
    if (!log_system_text(gap.error, reason, sizeof reason))
      std::snprintf(reason, sizeof reason, "error %lu", gap.error);
    con_printf("The space needed could not be estimated in full (%s\\%s: %s); "
                "only what could be counted is checked\n",
                toluma_dir, gap.path, reason);
  }
  const space_need need = space_needed(inner, count, info, std::strlen(toluma_dir));

  written_dir info_dir, tmp_dir;
  if (!locate(&info_dir, toluma_dir, "tolinfo") || !locate(&tmp_dir, toluma_dir, "tmp")) return true;
  // Volumes that cannot be named are taken for one: the sum is the safe side.
  if (!info_dir.named || !tmp_dir.named || _stricmp(info_dir.volume, tmp_dir.volume) == 0)
    return fits(tmp_dir, toluma_dir, need.info + need.final);
  return fits(info_dir, toluma_dir, need.info) && fits(tmp_dir, toluma_dir, need.final);
}
