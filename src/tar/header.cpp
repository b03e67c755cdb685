// ustar header encoding, with a POSIX extended header for a name that the
// ustar fields cannot hold.
#include <cstdio>
#include <cstring>
#include <string_view>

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

bool put_text(tar_block* block, tar_field f, std::string_view text) {
  if (text.size() > f.width) return false;
  // The rest of the field stays zero.
  if (!text.empty()) std::memcpy(at(block, f), text.data(), text.size());
  return true;
}

// Where a name that does not fit the name field splits into the prefix and
// name fields: the first "/" after which at most 100 bytes remain, with at
// most 155 before it and something after it. 0 for a name that fits the name
// field alone; false when no split fits.
bool ustar_split(std::string_view name, std::size_t* slash) {
  *slash = 0;
  if (name.size() <= TAR_NAME_MAX) return true;
  std::size_t from = name.size() - TAR_NAME_MAX - 1;
  std::size_t at = name.find('/', from);
  if (at == std::string_view::npos || at == 0 || at > TAR_PREFIX_MAX || at + 1 == name.size())
    return false;
  *slash = at;
  return true;
}

// Whether text is well-formed UTF-8: what the extended header's records
// must hold unless marked binary.
bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t follow = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2
                       : c >= 0xF0 && c <= 0xF4 ? 3 : 4;
    if (follow == 4 || text.size() - i - 1 < follow) return false;
    for (std::size_t k = 1; k <= follow; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += follow + 1;
  }
  return true;
}

// The first bytes of text, at most max, cut before a UTF-8 continuation
// byte so that no character is split.
std::string_view cut_text(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

// Appends the record "LENGTH KEYWORD=VALUE\n" at out.
std::size_t put_record(unsigned char* out, std::string_view keyword, std::string_view value) {
  std::size_t length = tar_record_length(keyword.size(), value.size());
  char digits[24];
  int n = std::snprintf(digits, sizeof digits, "%zu ", length);
  std::memcpy(out, digits, static_cast<std::size_t>(n));
  unsigned char* p = out + n;
  std::memcpy(p, keyword.data(), keyword.size());
  p += keyword.size();
  *p++ = '=';
  std::memcpy(p, value.data(), value.size());
  p += value.size();
  *p = '\n';
  return length;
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

namespace {

// Writes the ustar header of a member whose name field and prefix field are
// given (each fits its field) and whose type the mode gives, unless type is
// not zero.
int encode(tar_block* block, std::string_view name, std::string_view prefix, const tol_stat* st,
           char type_flag = 0) {
  block->fill(0);
  put_text(block, tar_hdr::name, name);
  put_text(block, tar_hdr::prefix, prefix);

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
  *at(block, tar_hdr::typeflag) = static_cast<unsigned char>(type_flag ? type_flag : flag);

  // The checksum counts its own field as eight blanks; six octal digits, a
  // zero byte and the eighth blank replace them.
  std::memset(at(block, tar_hdr::chksum), ' ', tar_hdr::chksum.width);
  unsigned sum = 0;
  for (unsigned char c : *block) sum += c;
  put_octal(block, tar_field{tar_hdr::chksum.offset, 7}, sum);
  return -1;
}

int name_too_long(std::string_view name, std::size_t limit) {
  TRACE(10, "fill_header", TAR_MODULE, 0, "File name '%s' too long (%d > %d)", name.data(),
        static_cast<int>(name.size()), static_cast<int>(limit));
  return fail(43);
}

// Name of the extended header itself, for readers that take it for a file.
constexpr std::string_view EXTENDED_NAME = "@PaxHeader";

std::size_t records_length(std::string_view name) {
  std::size_t length = tar_record_length(4, name.size());
  if (!is_utf8(name)) length += tar_record_length(10, 6);
  return length;
}

std::size_t blocks_for(std::size_t bytes) { return (bytes + TAR_BLOCK_SIZE - 1) / TAR_BLOCK_SIZE; }

}  // namespace

int fill_header(const char* name, tar_block* block, const tol_stat* st) {
  std::string_view text(name);
  std::size_t slash;
  if (!ustar_split(text, &slash)) return name_too_long(text, TAR_NAME_MAX);
  if (slash == 0) return encode(block, text, {}, st);
  return encode(block, text.substr(slash + 1), text.substr(0, slash), st);
}

int fill_member_header(const char* name, tar_member_header* header, const tol_stat* st) {
  std::string_view text(name);
  std::size_t slash;
  if (ustar_split(text, &slash)) {
    header->count = 1;
    return fill_header(name, &header->blocks[0], st);
  }
  if (text.size() > TAR_MEMBER_NAME_MAX) return name_too_long(text, TAR_MEMBER_NAME_MAX);

  // The records, in the blocks after the extended header's own.
  std::size_t length = records_length(text);
  std::size_t data_blocks = blocks_for(length);
  header->count = 2 + data_blocks;
  unsigned char* records = header->blocks[1].data();
  std::memset(records, 0, data_blocks * TAR_BLOCK_SIZE);
  std::size_t used = 0;
  if (!is_utf8(text)) used += put_record(records, "hdrcharset", "BINARY");
  put_record(records + used, "path", text);

  tol_stat extended{};
  extended.mode = TOL_S_IFREG | 0644;
  extended.size = static_cast<std::int64_t>(length);
  extended.mtime = st->mtime;
  if (!encode(&header->blocks[0], EXTENDED_NAME, {}, &extended, 'x')) return 0;

  // Readers that ignore the extended header get the directory in the prefix
  // when it fits, and the last part of the name cut to the name field.
  std::size_t last = text.rfind('/');
  std::string_view dir = last == std::string_view::npos ? std::string_view{} : text.substr(0, last);
  std::string_view base = last == std::string_view::npos ? text : text.substr(last + 1);
  if (dir.size() > TAR_PREFIX_MAX) dir = {};
  return encode(&header->blocks[header->count - 1], cut_text(base, TAR_NAME_MAX), dir, st);
}

std::size_t tar_member_header_size(const char* name) {
  std::string_view text(name);
  std::size_t slash;
  if (ustar_split(text, &slash) || text.size() > TAR_MEMBER_NAME_MAX) return TAR_BLOCK_SIZE;
  return (2 + blocks_for(records_length(text))) * TAR_BLOCK_SIZE;
}
