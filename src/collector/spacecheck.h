// The free-space check made before the product directories are packed: the
// run writes each directory twice (its own archive, then inside the final
// archive), and a disk that fills halfway should stop it at once, not after
// minutes of packing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fsutil/dirlist.h"

// The first member an estimate could not count: its path relative to the
// working directory, a backslash between its parts, and the system's error
// code.
struct estimate_gap {
  char path[PATH_BYTES_MAX];  // empty when none was met, or the source name did not fit
  unsigned long error;        // 0 when none was met
};

// Adds to *bytes what a tar archive of source (a file or directory relative
// to the working directory, walked as the archive reader walks it) takes:
// each member's header blocks (512 bytes, more for a long name) plus each
// file's size rounded up to 512. A member that does not exist takes nothing,
// nor does a directory that is one of its own ancestors in the walk (a link
// back), nor anything under it, as the reader leaves them out. -1 when every member was counted; 0 when one could
// not be (a directory that cannot be listed, a path that would not fit):
// *bytes then holds what could be counted, and gap, when given and still
// empty, the first such member. Files are not opened: one that cannot be
// read is counted, and the packing meets the problem itself.
int tar_size_estimate(const char* source, std::uint64_t* bytes, estimate_gap* gap = nullptr);

// Bytes the packing still writes, on each of the two volumes it writes to.
struct space_need {
  std::uint64_t info;   // the inner archives, in the information directory
  std::uint64_t final;  // the final archive, in tmp
};

// The inner archives of the given sizes, and the final archive holding the
// information directory (info_bytes as a tar takes it now), each inner
// archive and the TOLUMA_DIR file of toluma_dir_length bytes.
space_need space_needed(const std::uint64_t* inner, std::size_t count, std::uint64_t info_bytes,
                        std::size_t toluma_dir_length);

// Estimates the archives of the count directories (relative to the working
// directory, the installation directory) and compares them with the bytes
// available to the caller on each volume written to: the inner archives on
// the volume of <toluma_dir>\tolinfo, the final archive on the volume of
// <toluma_dir>\tmp; both together when the two are one volume (the same
// GetVolumePathNameA result). A member that could not be counted is named in
// a message on standard output, and what could be counted must fit. True
// when it fits, or when a free space cannot be had (the packing then meets
// the problem itself); false after a message on standard output naming the
// directory, the bytes needed, the bytes free and the volume that is short.
bool check_free_space(const char* toluma_dir, const char* const* dirs, std::size_t count);
