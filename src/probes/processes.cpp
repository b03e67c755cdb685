// Process table report over the Tool Help functions, looked up at run time so
// that a system without them only loses this report.
#include "probes/processes.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstring>

#include "base/console.h"

namespace {

using snapshot_fn = HANDLE(WINAPI*)(DWORD flags, DWORD process_id);
using process_walk_fn = BOOL(WINAPI*)(HANDLE snapshot, PROCESSENTRY32* entry);

snapshot_fn proc_snapshot = nullptr;
process_walk_fn proc_first = nullptr;
process_walk_fn proc_next = nullptr;

constexpr char kHeader[] = "PID        PPID        NBTHREADS        PROCNAME\r\n";
static_assert(sizeof kHeader - 1 == 50, "the header is 50 bytes");

template <typename Fn>
Fn lookup(HMODULE module, const char* name) {
  // GetProcAddress returns a generic pointer; the name fixes the real type.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

int load_toolhelp() {
  HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
  if (!kernel) return 0;
  proc_snapshot = lookup<snapshot_fn>(kernel, "CreateToolhelp32Snapshot");
  proc_first = lookup<process_walk_fn>(kernel, "Process32First");
  proc_next = lookup<process_walk_fn>(kernel, "Process32Next");
  return proc_snapshot && proc_first && proc_next ? 1 : 0;
}

int list_processes(FILE* file) {
  if (!file) return 0;
  if (!proc_snapshot || !proc_first || !proc_next) return 0;
  fwrite(kHeader, 1, sizeof kHeader - 1, file);
  if (ferror(file)) {
    con_printf("fwrite error\n");
    return 0;
  }
  HANDLE snapshot = proc_snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;

  PROCESSENTRY32 entry;
  std::memset(&entry, 0, sizeof entry);
  // The structure's own size: the 296 bytes of 32-bit builds are wrong here.
  entry.dwSize = sizeof entry;
  if (!proc_first(snapshot, &entry)) {
    CloseHandle(snapshot);
    return 0;
  }
  char row[1024];
  do {
    int name_len = static_cast<int>(strnlen(entry.szExeFile, sizeof entry.szExeFile));
    int n = snprintf(row, sizeof row, "%-15d%-15d%-15d%-15.*s\r\n",
                     static_cast<int>(entry.th32ProcessID),
                     static_cast<int>(entry.th32ParentProcessID),
                     static_cast<int>(entry.cntThreads), name_len, entry.szExeFile);
    // Always fits: three 15-column numbers and a name of at most 260 bytes.
    if (n > 0 && static_cast<size_t>(n) < sizeof row) {
      fwrite(row, 1, static_cast<size_t>(n), file);
      if (ferror(file)) con_printf("fwrite error\n");
    }
  } while (proc_next(snapshot, &entry));
  CloseHandle(snapshot);
  return 1;
}

int write_process_list(const char* path) {
  FILE* file = fopen(path, "wb");
  if (!file) {
    con_printf("Unable to open the file '%s'", path);
    return 0;
  }
  int ok = load_toolhelp() && list_processes(file);
  if (!ok) con_printf("Impossible to list the processes\n");
  fclose(file);
  return ok;
}
