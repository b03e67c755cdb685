// Packs one source with tar_dir and reports the time it took and the memory
// the run needed: tarbench <archive> <source> (source relative to the working
// directory, as the collector gives it).
#define PSAPI_VERSION 2
#include <windows.h>
#include <psapi.h>

#include <cstdio>

#include "base/xmalloc.h"
#include "tar/toltar.h"

namespace {

PROCESS_MEMORY_COUNTERS memory() {
  PROCESS_MEMORY_COUNTERS pmc{};
  pmc.cb = sizeof pmc;
  GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
  return pmc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::printf("usage: tarbench <archive> <source>\n");
    return 2;
  }
  PROCESS_MEMORY_COUNTERS before = memory();
  LARGE_INTEGER freq, t0, t1;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&t0);
  int ok = tar_dir(argv[1], argv[2]);
  QueryPerformanceCounter(&t1);
  PROCESS_MEMORY_COUNTERS after = memory();
  double seconds = static_cast<double>(t1.QuadPart - t0.QuadPart) / static_cast<double>(freq.QuadPart);
  // Private memory the run added at its peak (the copy buffer lives on the stack).
  long long grown = static_cast<long long>(after.PeakPagefileUsage) -
                    static_cast<long long>(before.PagefileUsage);
  std::printf("tar_dir %s seconds=%.3f pooled_peak_bytes=%d private_peak_growth_bytes=%lld\n",
              ok ? "ok" : "FAILED", seconds, maxxmemused, grown);
  return ok ? 0 : 1;
}
