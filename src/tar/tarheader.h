// The file status record and the ustar header encoding: plain C++, without
// the platform's file services, which toltar.h adds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// File status record
// ---------------------------------------------------------------------------

// What mystat reports about a file or directory.
struct tol_stat {
  std::uint32_t dev;    // device number (1)
  std::uint16_t ino;    // serial number (0)
  std::uint16_t mode;   // type bits 0xF000 plus permission bits
  std::int16_t nlink;   // link count
  std::int16_t uid;     // owner number
  std::int16_t gid;     // group number
  std::uint32_t rdev;   // device number of a device file
  std::int64_t size;    // size in bytes
  std::int32_t atime;   // seconds since 1970-01-01 00:00:00 UTC
  std::int32_t mtime;
  std::int32_t ctime;
};

constexpr std::uint16_t TOL_S_IFMT = 0xF000;
constexpr std::uint16_t TOL_S_IFCHR = 0x2000;
constexpr std::uint16_t TOL_S_IFDIR = 0x4000;
constexpr std::uint16_t TOL_S_IFREG = 0x8000;

// ---------------------------------------------------------------------------
// Header encoding
// ---------------------------------------------------------------------------

constexpr std::size_t TAR_BLOCK_SIZE = 512;
using tar_block = std::array<unsigned char, TAR_BLOCK_SIZE>;
static_assert(sizeof(tar_block) == 512, "a tar block is 512 bytes");

// One field of the ustar header: its offset in the block and its width.
struct tar_field {
  std::size_t offset;
  std::size_t width;
};

namespace tar_hdr {
constexpr tar_field name{0, 100};
constexpr tar_field mode{100, 8};
constexpr tar_field uid{108, 8};
constexpr tar_field gid{116, 8};
constexpr tar_field size{124, 12};
constexpr tar_field mtime{136, 12};
constexpr tar_field chksum{148, 8};
constexpr tar_field typeflag{156, 1};
constexpr tar_field linkname{157, 100};
constexpr tar_field magic{257, 6};
constexpr tar_field version{263, 2};
constexpr tar_field uname{265, 32};
constexpr tar_field gname{297, 32};
constexpr tar_field devmajor{329, 8};
constexpr tar_field devminor{337, 8};
constexpr tar_field prefix{345, 155};
constexpr tar_field padding{500, 12};
static_assert(padding.offset + padding.width == TAR_BLOCK_SIZE, "fields cover the block");
}  // namespace tar_hdr

constexpr std::size_t TAR_NAME_MAX = tar_hdr::name.width;

// Fills block with the ustar header of the member name described by st.
// Sizes that do not fit the octal size field (8 GiB and more) are written in
// base-256 form: the first byte 0x80, then the value big-endian.
// Returns -1 on success; 0 on failure (name over 100 characters, a type other
// than file, directory or character device, a number too large for its field),
// with log_errloc set and the block's content undefined.
int fill_header(const char* name, tar_block* block, const tol_stat* st);

// Writes the name of the user or group with the given number into a 32-byte
// header field. No names are recorded on this platform: writes the empty
// string and returns -1.
int get_owner_name(char* field, int number);
