// Stand-in for a network check that never ends: prints one line, then
// sleeps. With STUCKCHECK_CHILD set it first starts a second copy of itself
// (given the argument "child"), which never ends either, so that a test can
// see that what the check started is ended with it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  bool child = argc > 1 && std::strcmp(argv[1], "child") == 0;
  if (!child && std::getenv("STUCKCHECK_CHILD")) {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    char command[MAX_PATH + 16];
    std::snprintf(command, sizeof command, "\"%s\" child", self);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (n == 0 || n >= sizeof self ||
        !CreateProcessA(self, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
      std::printf("stuckcheck: cannot start a child (%lu)\n",
                  static_cast<unsigned long>(GetLastError()));
      return 1;
    }
    std::printf("stuckcheck: child %lu started\n", static_cast<unsigned long>(process.dwProcessId));
  }
  std::printf("stuckcheck: %s waiting\n", child ? "child" : "check");
  std::fflush(stdout);
  for (;;) Sleep(1000);
}
