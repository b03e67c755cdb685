// The free-space check made before the product directories are packed: the
// run writes each directory twice (its own archive, then inside the final
// archive), and a disk that fills halfway should stop it at once, not after
// minutes of packing.
#pragma once

#include <cstddef>
#include <cstdint>

// Adds to *bytes what a tar archive of source (a file or directory relative
// to the working directory, walked as the archive reader walks it) takes:
// each member's header blocks (512 bytes, more for a long name) plus each
// file's size rounded up to 512. -1 on success; 0 when a member is missing or
// its path would not fit, which the packing then reports. Files are not opened: one that cannot be read is
// counted, and the packing meets the problem itself.
int tar_size_estimate(const char* source, std::uint64_t* bytes);

// Bytes the packing still writes: the inner archives of the given sizes, and
// the final archive holding the information directory (info_bytes as a tar
// takes it now), each inner archive and the TOLUMA_DIR file of
// toluma_dir_length bytes.
std::uint64_t space_needed(const std::uint64_t* inner, std::size_t count,
                           std::uint64_t info_bytes, std::size_t toluma_dir_length);

// Estimates the archives of the count directories (relative to the working
// directory, the installation directory) and compares them with the bytes
// available to the caller on the volume of <toluma_dir>\tmp. True when they
// fit, or when the estimate or the free space cannot be had (the packing
// then meets the problem itself); false after a message on standard output
// naming the volume, the bytes needed and the bytes free.
bool check_free_space(const char* toluma_dir, const char* const* dirs, std::size_t count);
