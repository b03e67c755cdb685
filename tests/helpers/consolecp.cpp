// Test helper: prints the output code page of the console the process is
// attached to, as "console output code page N" (0 without a console).
// Given a command line, it runs that program on the same console in
// between, with Ctrl+C and Ctrl+Break left to it alone (this process goes
// on), prints the program's exit status as "exit status N" and the code
// page once more: the console's state as the program left it.
#include <windows.h>

#include <cstdio>

namespace {

BOOL WINAPI keep_running(DWORD) { return TRUE; }

void print_code_page() { std::printf("console output code page %u\n", GetConsoleOutputCP()); }

}  // namespace

int main(int argc, char**) {
  print_code_page();
  if (argc < 2) return 0;
  std::fflush(stdout);
  SetConsoleCtrlHandler(keep_running, TRUE);
  // The command line after this program's own name.
  const char* line = GetCommandLineA();
  bool quoted = *line == '"';
  for (++line; *line != '\0' && (quoted ? *line != '"' : *line != ' '); ++line) {
  }
  if (quoted && *line == '"') ++line;
  while (*line == ' ') ++line;
  char command[4096];
  std::snprintf(command, sizeof command, "%s", line);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::printf("cannot start (%lu)\n", GetLastError());
    return 1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  std::printf("exit status %lu\n", status);
  print_code_page();
  return 0;
}
