// The console's output code page, UTF-8 for the run and restored at its end.
#include "collector/consolecp.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace {

UINT consolecp_saved = 0;  // the code page to put back; 0: none

void restore_code_page() {
  if (consolecp_saved == 0) return;
  // What is still buffered goes out in the code page it was written for.
  std::fflush(stdout);
  SetConsoleOutputCP(consolecp_saved);
  consolecp_saved = 0;
}

// Ctrl+C, Ctrl+Break or the console closing: the code page goes back before
// the default handling ends the process.
BOOL WINAPI restore_on_signal(DWORD) {
  restore_code_page();
  return FALSE;
}

}  // namespace

bool console_utf8_for_run() {
  DWORD mode;
  if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return false;
  if (GetACP() != CP_UTF8) return false;
  UINT found = GetConsoleOutputCP();
  if (found == 0 || found == CP_UTF8) return false;
  if (!SetConsoleOutputCP(CP_UTF8)) return false;
  consolecp_saved = found;
  std::atexit(restore_code_page);
  SetConsoleCtrlHandler(restore_on_signal, TRUE);
  return true;
}
