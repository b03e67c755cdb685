// Test helper: runs clean_dir on the path given and prints its result and the
// failure location it left, for tests that build trees the Windows side cannot
// make (links made with ln -s).
#include <cstdio>

#include "fsutil/cleandir.h"
#include "trace/tracelog.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: cleantree PATH\n");
    return 2;
  }
  int result = clean_dir(argv[1]);
  std::printf("clean_dir %d L%d\n", result, log_errloc);
  return 0;
}
