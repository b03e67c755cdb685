// The ustar header encoder with an outside member name and any file status:
// a header it accepts holds the name, a valid checksum and nothing past its
// fields.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tar/tarheader.h"
#include "trace/tracelog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tol_stat st{};
  std::size_t take = size < sizeof st ? size : sizeof st;
  std::memcpy(&st, data, take);
  std::string name(reinterpret_cast<const char*>(data) + take, size - take);
  log_level = 80;

  tar_block block;
  if (fill_header(name.c_str(), &block, &st) != -1) return 0;
  std::size_t len = std::strlen(name.c_str());
  if (len > TAR_NAME_MAX || std::memcmp(block.data(), name.c_str(), len) != 0) std::abort();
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
  return 0;
}
