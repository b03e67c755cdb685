// ustar header encoding.
#include <cstdio>
#include <cstring>

#include "tar/tarheader.h"
#include "trace/tracelog.h"

namespace {

constexpr int TAR_MODULE = 5400;

// Largest value the octal form of a field of this width holds: width - 1
// digits, then the closing zero byte.
constexpr std::uint64_t octal_limit(std::size_t width) {
  return (std::uint64_t{1} << (3 * (width - 1))) - 1;
}

unsigned char* at(tar_block* block, tar_field f) { return block->data() + f.offset; }

// Writes value as width-1 octal digits and a zero byte, exactly filling the
// field. Fails when the value does not fit.
bool put_octal(tar_block* block, tar_field f, std::uint64_t value) {
  if (value > octal_limit(f.width)) return false;
  char text[24];
  int n = std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(f.width - 1),
                        static_cast<unsigned long long>(value));
  if (n != static_cast<int>(f.width - 1)) return false;
  std::memcpy(at(block, f), text, f.width);  // the digits and the zero byte
  return true;
}

// Writes a value that may exceed the octal form: octal when it fits,
// otherwise base-256, the first byte's top bit set and the value in two's
// complement big-endian over the whole field (0xFF leads a negative value).
void put_wide(tar_block* block, tar_field f, std::int64_t value) {
  if (value >= 0 && put_octal(block, f, static_cast<std::uint64_t>(value))) return;
  unsigned char* p = at(block, f);
  std::int64_t v = value;
  for (std::size_t i = f.width; i-- > 0;) {
    p[i] = static_cast<unsigned char>(v & 0xFF);
    v >>= 8;  // arithmetic: a negative value keeps filling with 0xFF
  }
  p[0] = value < 0 ? 0xFF : 0x80;
}

bool put_text(tar_block* block, tar_field f, const char* text) {
  std::size_t len = std::strlen(text);
  if (len > f.width) return false;
  std::memcpy(at(block, f), text, len);  // the rest of the field stays zero
  return true;
}

int fail(int errloc) {
  log_errloc = errloc;
  TRACE(10, "fill_header", TAR_MODULE, 0, "Bad end");
  return 0;
}

}  // namespace

int get_owner_name(char* field, int /*number*/) {
  field[0] = '\0';
  return -1;
}

int fill_header(const char* name, tar_block* block, const tol_stat* st) {
  std::size_t len = std::strlen(name);
  if (len > TAR_NAME_MAX) {
    TRACE(10, "fill_header", TAR_MODULE, 0, "File name '%s' too long (%d > %d)", name,
          static_cast<int>(len), static_cast<int>(TAR_NAME_MAX));
    return fail(43);
  }
  block->fill(0);
  put_text(block, tar_hdr::name, name);

  // Owner and group numbers are 16-bit signed: a negative one has no octal
  // form in a field of seven digits. Every other value fits its field.
  if (st->uid < 0 || st->gid < 0) {
    TRACE(10, "fill_header", TAR_MODULE, 0, "Owner or group number out of range (%d, %d)",
          st->uid, st->gid);
    return fail(45);
  }
  // A directory gets the search bits besides the permissions its status
  // gives (read and write for everyone), so that it can be entered once
  // extracted on a system that applies the mode.
  unsigned type = st->mode & TOL_S_IFMT;
  unsigned mode = type == TOL_S_IFDIR ? st->mode | 0111u : st->mode;
  put_octal(block, tar_hdr::mode, mode);
  put_octal(block, tar_hdr::uid, static_cast<std::uint64_t>(st->uid));
  put_octal(block, tar_hdr::gid, static_cast<std::uint64_t>(st->gid));
  put_wide(block, tar_hdr::size, st->size);
  // The 32 bits of the time as unsigned: octal holds them whole, and readers
  // take the times after 2038 right.
  put_octal(block, tar_hdr::mtime, static_cast<std::uint32_t>(st->mtime));

  put_text(block, tar_hdr::magic, "ustar");
  put_text(block, tar_hdr::version, "00");
  get_owner_name(reinterpret_cast<char*>(at(block, tar_hdr::uname)), st->uid);
  get_owner_name(reinterpret_cast<char*>(at(block, tar_hdr::gname)), st->gid);

  char flag;
  if (type == TOL_S_IFCHR) {
    flag = '3';
    put_octal(block, tar_hdr::devmajor, (st->rdev >> 8) & 0xFF);
    put_octal(block, tar_hdr::devminor, st->rdev & 0xFF);
  } else if (type == TOL_S_IFDIR) {
    flag = '5';
  } else if (type == TOL_S_IFREG) {
    flag = '0';
  } else {
    TRACE(10, "fill_header", TAR_MODULE, 0, "Unknown file type : '%d'", static_cast<int>(type));
    return fail(127);
  }
  *at(block, tar_hdr::typeflag) = static_cast<unsigned char>(flag);

  // The checksum counts its own field as eight blanks; six octal digits, a
  // zero byte and the eighth blank replace them.
  std::memset(at(block, tar_hdr::chksum), ' ', tar_hdr::chksum.width);
  unsigned sum = 0;
  for (unsigned char c : *block) sum += c;
  put_octal(block, tar_field{tar_hdr::chksum.offset, 7}, sum);
  return -1;
}
