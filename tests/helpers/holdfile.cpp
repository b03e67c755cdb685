// Test helper: holds a file open without delete sharing until its standard
// input ends, so that another process cannot delete it meanwhile. Prints
// "held" once the file is open.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    printf("usage: holdfile PATH\n");
    return 2;
  }
  HANDLE h = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    printf("cannot open %s: %lu\n", argv[1], static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  printf("held\n");
  fflush(stdout);
  char line[64];
  while (fgets(line, sizeof line, stdin)) {
  }
  CloseHandle(h);
  return 0;
}
