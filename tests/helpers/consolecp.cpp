// Test helper: prints the output code page of the console the process is
// attached to, as "console output code page N" (0 without a console).
#include <windows.h>

#include <cstdio>

int main() {
  std::printf("console output code page %u\n", GetConsoleOutputCP());
  return 0;
}
