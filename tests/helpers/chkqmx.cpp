// Stand-in for the product's network check program in tests: prints a few
// fixed lines on standard output, which the collector captures, and the
// daemon directory it finds in its environment.
#include <cstdio>
#include <cstdlib>

int main() {
  const char* daemon_dir = std::getenv("TOLUMAD_DIR");
  std::printf("chkqmx: network check\n");
  std::printf("chkqmx: TOLUMAD_DIR=%s\n", daemon_dir != nullptr ? daemon_dir : "(unset)");
  std::printf("chkqmx: local host reachable\n");
  std::printf("chkqmx: done\n");
  return 0;
}
