// Test helper: holds a file open without delete sharing until its standard
// input ends, so that another process cannot delete it meanwhile. With
// "exclusive" after the path it shares nothing, so that nobody can open the
// file or directory at all. Prints "held" once the file is open.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  bool exclusive = argc == 3 && std::strcmp(argv[2], "exclusive") == 0;
  if (argc != 2 && !exclusive) {
    printf("usage: holdfile PATH [exclusive]\n");
    return 2;
  }
  HANDLE h = CreateFileA(argv[1], GENERIC_READ, exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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
