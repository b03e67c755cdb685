// Time the free-space estimate takes against the packing of the same tree:
// spacebench <archive> <source> (source relative to the working directory).
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "collector/spacecheck.h"
#include "tar/toltar.h"

namespace {

// Elapsed time since a tick count taken with QueryPerformanceCounter. The clock is read before the
// frequency so that the second call stays out of the measured span.
double seconds_since(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, freq;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&freq);
  return static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(freq.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: spacebench <archive> <source>\n");
    return 2;
  }
  LARGE_INTEGER t0;
  QueryPerformanceCounter(&t0);
  std::uint64_t estimate = 0;
  int estimated = tar_size_estimate(argv[2], &estimate);
  double estimate_seconds = seconds_since(t0);

  // Restarted so that the packing time leaves out the estimate, whose seconds are already
  // computed.
  QueryPerformanceCounter(&t0);
  int packed = tar_dir(argv[1], argv[2]);
  double pack_seconds = seconds_since(t0);

  // Zeroed so that the size prints as 0 when the attributes cannot be read.
  WIN32_FILE_ATTRIBUTE_DATA archive{};
  GetFileAttributesExA(argv[1], GetFileExInfoStandard, &archive);
  // Widened before the shift, since a 32-bit value cannot be shifted by 32: high 1 and low 5 give
  // 4294967301.
  unsigned long long size =
      (static_cast<unsigned long long>(archive.nFileSizeHigh) << 32) | archive.nFileSizeLow;
  std::printf("estimate %s bytes=%llu seconds=%.3f; tar_dir %s bytes=%llu seconds=%.3f\n",
              estimated ? "ok" : "FAILED", static_cast<unsigned long long>(estimate),
              estimate_seconds, packed ? "ok" : "FAILED", size, pack_seconds);
  return estimated && packed ? 0 : 1;
}
