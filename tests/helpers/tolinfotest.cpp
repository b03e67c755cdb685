// tolinfo.exe for tests that must act at a given moment of a run, whatever
// the machine's speed: the product's own main, with two seams that only this
// program sets, each chosen by an environment variable.
//   TOLINFOTEST_STEP_CLOCK (any value): each reading of the progress line's
//     clock is one progress interval later than the one before, so that a
//     console shows a line at every report after a packing's first.
//   TOLINFOTEST_PAUSE_AT=N with TOLINFOTEST_PAUSE_FILE=PATH: the first time a
//     read leaves a packed file's position beyond N bytes, the run creates
//     the file PATH and waits until it is gone; the test acts meanwhile (cuts
//     the file, removes others, presses Ctrl+C) and then deletes PATH.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "collector/progress.h"
#include "tar/toltar.h"

int tolinfo_main();

namespace {

std::uint64_t stepped_ticks() {
  static std::uint64_t now = 0;
  return now += PROGRESS_INTERVAL_MS;
}

long long pause_at = -1;
// A copy: the run's own settings may move the environment's strings.
char pause_file[MAX_PATH];

// Creates the pause file and waits, without a limit, until the test deletes it.
void pause_run() {
  HANDLE h = CreateFileA(pause_file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  CloseHandle(h);
  while (GetFileAttributesA(pause_file) != INVALID_FILE_ATTRIBUTES) Sleep(10);
}

BOOL WINAPI pausing_read(HANDLE file, LPVOID buffer, DWORD count, LPDWORD got,
                         LPOVERLAPPED overlapped) {
  BOOL ok = ReadFile(file, buffer, count, got, overlapped);
  LARGE_INTEGER zero{}, position{};
  if (ok && pause_at >= 0 && SetFilePointerEx(file, zero, &position, FILE_CURRENT) &&
      position.QuadPart > pause_at) {
    pause_at = -1;
    pause_run();
  }
  return ok;
}

}  // namespace

int main() {
  if (std::getenv("TOLINFOTEST_STEP_CLOCK") != nullptr) progress_ticks = stepped_ticks;
  const char* at = std::getenv("TOLINFOTEST_PAUSE_AT");
  const char* file = std::getenv("TOLINFOTEST_PAUSE_FILE");
  if (at != nullptr && file != nullptr) {
    int n = std::snprintf(pause_file, sizeof pause_file, "%s", file);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof pause_file) {
      std::printf("TOLINFOTEST_PAUSE_FILE is too long\n");
      return 2;
    }
    pause_at = std::atoll(at);
    toltar_sys_read = pausing_read;
  }
  return tolinfo_main();
}
