// The file status record and the ustar header encoding: plain C++, without
// the platform's file services, which toltar.h adds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "fsutil/dirlist.h"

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
constexpr std::size_t TAR_PREFIX_MAX = tar_hdr::prefix.width;

// Fills block with the ustar header of the member name described by st. A
// name of up to 100 bytes goes into the name field as it is; a longer one is
// split at a "/" into the prefix field (up to 155 bytes) and the name field.
// Sizes that do not fit the octal size field (8 GiB and more) are written in
// base-256 form: the first byte 0x80, then the value big-endian.
// Returns -1 on success; 0 on failure (a name that no split fits, a type
// other than file, directory or character device, a number too large for its
// field), with log_errloc set and the block's content undefined.
int fill_header(const char* name, tar_block* block, const tol_stat* st);

// Length of the extended-header record "LENGTH KEYWORD=VALUE\n" for a
// keyword and a value of these lengths; LENGTH counts the whole record, its
// own digits included.
constexpr std::size_t tar_record_length(std::size_t keyword, std::size_t value) {
  std::size_t rest = 1 + keyword + 1 + value + 1;  // blank, keyword, "=", value, line end
  std::size_t digits = 1;
  for (std::size_t limit = 10; rest + digits >= limit; limit *= 10) ++digits;
  return rest + digits;
}

// Longest member name: a path of PATH_BYTES_MAX bytes without its zero.
constexpr std::size_t TAR_MEMBER_NAME_MAX = PATH_BYTES_MAX - 1;
// The records of the longest name: "path" and, for a name that is not UTF-8,
// "hdrcharset=BINARY".
constexpr std::size_t TAR_RECORDS_MAX =
    tar_record_length(4, TAR_MEMBER_NAME_MAX) + tar_record_length(10, 6);
constexpr std::size_t TAR_HEADER_BLOCKS_MAX = 2 + (TAR_RECORDS_MAX + TAR_BLOCK_SIZE - 1) / TAR_BLOCK_SIZE;

// The blocks that introduce one member in the stream.
struct tar_member_header {
  std::array<tar_block, TAR_HEADER_BLOCKS_MAX> blocks;
  std::size_t count;  // blocks in use
};
static_assert(sizeof(tar_member_header::blocks) == TAR_HEADER_BLOCKS_MAX * TAR_BLOCK_SIZE,
              "the blocks of a member header lie one after the other");

// Fills header with the blocks that introduce the member name described by
// st: the ustar header of fill_header alone when its fields hold the name;
// otherwise a POSIX extended header (type "x") whose "path" record holds the
// name, the blocks of its records, and the ustar header, whose name field
// holds a shortened form for readers that ignore extended headers. A name
// that is not valid UTF-8 (an older ANSI code page) also gets the record
// "hdrcharset=BINARY", so that readers take its bytes as they are.
// -1 on success; 0 on failure as fill_header, or for a name longer than
// TAR_MEMBER_NAME_MAX (log_errloc 43).
int fill_member_header(const char* name, tar_member_header* header, const tol_stat* st);

// Bytes that fill_member_header produces for a member name: 512 for a name
// the ustar fields hold, more with an extended header.
std::size_t tar_member_header_size(const char* name);

// Writes the name of the user or group with the given number into a 32-byte
// header field. No names are recorded on this platform: writes the empty
// string and returns -1.
int get_owner_name(char* field, int number);
