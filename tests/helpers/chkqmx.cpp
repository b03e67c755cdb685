// Stand-in for the product's network check program in tests: prints a few
// fixed lines on standard output, which the collector captures, and the
// daemon directory it finds in its environment. CHKQMX_BULK=N adds about N
// bytes of filler lines, for an output larger than anything foreseen.
#include <cstdio>
#include <cstdlib>

int main() {
  const char* daemon_dir = std::getenv("TOLUMAD_DIR");
  std::printf("chkqmx: network check\n");
  std::printf("chkqmx: TOLUMAD_DIR=%s\n", daemon_dir != nullptr ? daemon_dir : "(unset)");
  if (const char* bulk = std::getenv("CHKQMX_BULK")) {
    for (long left = std::atol(bulk); left > 0; left -= 64) {
      std::printf("chkqmx: %055d\n", 0);
    }
  }
  std::printf("chkqmx: local host reachable\n");
  std::printf("chkqmx: done\n");
  return 0;
}
