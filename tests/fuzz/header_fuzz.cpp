// The ustar header encoder with an outside member name and any file status:
// the headers it accepts carry valid checksums and nothing past their fields,
// and a reader gets the name back whole, from the prefix and name fields or
// from the extended header's path record.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tar/tarheader.h"
#include "trace/tracelog.h"

namespace {

// Sums the block's bytes with the checksum field counted as blanks, since the stored octal digits
// cannot be part of their own sum.
void check_block(const tar_block& block) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < TAR_BLOCK_SIZE; ++i)
    sum += i >= tar_hdr::chksum.offset && i < tar_hdr::chksum.offset + tar_hdr::chksum.width
               ? ' '
               : block[i];
  if (std::strtoul(reinterpret_cast<const char*>(block.data() + tar_hdr::chksum.offset), nullptr,
                   8) != sum)
    std::abort();
  for (std::size_t i = tar_hdr::padding.offset; i < TAR_BLOCK_SIZE; ++i)
    if (block[i] != 0) std::abort();
}

// A value may fill its field to the last byte with no terminator, so the length is bounded by the
// width.
std::string field(const tar_block& block, tar_field f) {
  const char* p = reinterpret_cast<const char*>(block.data() + f.offset);
  return std::string(p, strnlen(p, f.width));
}

// The name a reader takes from the header blocks.
std::string read_name(const tar_member_header& h) {
  const tar_block& ustar = h.blocks[h.count - 1];
  check_block(ustar);
  if (h.count == 1) {
    std::string prefix = field(ustar, tar_hdr::prefix);
    // The slash between prefix and name is stored in neither field and has to be put back.
    return prefix.empty() ? field(ustar, tar_hdr::name) : prefix + "/" + field(ustar, tar_hdr::name);
  }
  check_block(h.blocks[0]);
  if (h.blocks[0][tar_hdr::typeflag.offset] != 'x') std::abort();
  std::size_t size = std::strtoul(reinterpret_cast<const char*>(h.blocks[0].data()) +
                                  tar_hdr::size.offset, nullptr, 8);
  // Two of the blocks are headers, the first and the last; only those between can hold records.
  if (size > (h.count - 2) * TAR_BLOCK_SIZE) std::abort();
  std::string records(reinterpret_cast<const char*>(h.blocks[1].data()), size);
  std::string path;
  for (std::size_t pos = 0; pos < records.size();) {
    std::size_t length = std::strtoul(records.c_str() + pos, nullptr, 10);
    std::size_t blank = records.find(' ', pos);
    if (length == 0 || blank == std::string::npos || pos + length > records.size() ||
        records[pos + length - 1] != '\n')
      std::abort();
    // A record's length counts its own digits, the blank and the newline: "11 path=ab\n" has blank
    // at 2, so 11 - 2 - 2 = 7 characters, "path=ab", are taken.
    std::string record = records.substr(blank + 1, pos + length - blank - 2);
    if (record.compare(0, 5, "path=") == 0) path = record.substr(5);
    pos += length;
  }
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tol_stat st{};
  std::size_t take = size < sizeof st ? size : sizeof st;
  std::memcpy(&st, data, take);
  std::string name(reinterpret_cast<const char*>(data) + take, size - take);
  // Lets calls guarded by log_wants through up to level 80, as long as log_quiet is 0.
  log_level = 80;

  // The encoder gets a C string, so the expected name also ends at the first zero byte.
  std::string given(name.c_str());
  tar_block block;
  // -1 is the accepting result here; any other leaves nothing to check.
  if (fill_header(name.c_str(), &block, &st) == -1) {
    tar_member_header one{};
    one.blocks[0] = block;
    one.count = 1;
    if (read_name(one) != given) std::abort();
  }
  tar_member_header h;
  if (fill_member_header(name.c_str(), &h, &st) != -1) return 0;
  // Must come before read_name, which indexes blocks by count.
  if (h.count < 1 || h.count > TAR_HEADER_BLOCKS_MAX) std::abort();
  if (h.count * TAR_BLOCK_SIZE != tar_member_header_size(name.c_str())) std::abort();
  if (read_name(h) != given) std::abort();
  return 0;
}
