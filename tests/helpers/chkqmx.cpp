// Stand-in for the product's network check program in tests: prints a few
// fixed lines on standard output, which the collector captures.
#include <cstdio>

int main() {
  std::printf("chkqmx: network check\n");
  std::printf("chkqmx: local host reachable\n");
  std::printf("chkqmx: done\n");
  return 0;
}
