// The network check: the product's bin\chkqmx.exe started through the command
// interpreter, its output captured in the information directory, and a time
// limit so that a check stuck on a dead server cannot hold up the collection.
#include "collector/netcheck.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "config/prefs.h"

namespace {

constexpr const char* CHECK_PROGRAM = "bin\\chkqmx.exe";
constexpr const char* CHECK_OUTPUT = "tolinfo\\chkqmx.txt";
constexpr const char* TIME_LIMIT_SETTING = "TOLINFO5CHKTIMEOUT";
constexpr int DEFAULT_WAIT_SECONDS = 600;
// How long the ended job may take to be gone before the output is appended to.
constexpr DWORD END_WAIT_MS = 10000;

// Prints line and adds it to the check's output file (created when missing).
void report_line(const char* line) {
  con_printf("%s\n", line);
  if (FILE* out = std::fopen(CHECK_OUTPUT, "a")) {
    std::fprintf(out, "%s\n", line);
    std::fclose(out);
  }
}

// The command interpreter of the system directory. Taken from there rather
// than from COMSPEC, so that an environment variable cannot choose the
// program started with the user's (usually administrator) rights.
bool interpreter_path(char (&path)[MAX_PATH]) {
  UINT n = GetSystemDirectoryA(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  int m = std::snprintf(path + n, MAX_PATH - n, "\\cmd.exe");
  return m >= 0 && static_cast<UINT>(m) < MAX_PATH - n;
}

// A job whose processes all end when its last handle is closed, so that no
// part of the check outlives the run. Null when the system refuses one.
HANDLE make_job() {
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  return job;
}

// Waits, within END_WAIT_MS, until no process of the job is left.
void wait_job_empty(HANDLE job) {
  for (DWORD waited = 0; waited < END_WAIT_MS; waited += 50) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                   nullptr) ||
        info.ActiveProcesses == 0)
      return;
    Sleep(50);
  }
}

// Ends the interpreter and what it started, once the time limit has passed.
void stop_check(HANDLE job, HANDLE interpreter) {
  if (job != nullptr && TerminateJobObject(job, 1)) {
    wait_job_empty(job);
  } else {
    // Without a job only the interpreter can be ended.
    TerminateProcess(interpreter, 1);
  }
  WaitForSingleObject(interpreter, END_WAIT_MS);
}

}  // namespace

netcheck_limit netcheck_time_limit(const char* setting) {
  netcheck_limit limit{static_cast<DWORD>(DEFAULT_WAIT_SECONDS) * 1000, nullptr};
  if (setting == nullptr) return limit;
  // A whole number of seconds: an optional sign and digits, nothing else.
  // Anything else ("abc", "", "1e9", "90s") would read as some other number
  // or none: the default holds.
  const char* digits = setting + (*setting == '-' || *setting == '+' ? 1 : 0);
  if (*digits == '\0' || std::strspn(digits, "0123456789") != std::strlen(digits)) {
    limit.refused = "not a whole number of seconds";
    return limit;
  }
  // A setting's number is an int: a text beyond it would read as its end of
  // the range, a limit nobody gave.
  const bool negative = *setting == '-';
  const unsigned long long most = negative ? 1ull + INT_MAX : INT_MAX;
  unsigned long long magnitude = 0;
  for (const char* d = digits; *d != '\0' && magnitude <= most; ++d)
    magnitude = magnitude * 10 + static_cast<unsigned>(*d - '0');
  if (magnitude > most) {
    limit.refused = "out of range";
    return limit;
  }
  if (negative || magnitude == 0) {
    limit.wait_ms = INFINITE;
  } else {
    const unsigned long long ms = magnitude * 1000;
    limit.wait_ms = ms < INFINITE ? static_cast<DWORD>(ms) : INFINITE - 1;
  }
  return limit;
}

netcheck_outcome run_network_check(const char* toluma_dir) {
  netcheck_outcome outcome;
  char line[1024];
  if (GetFileAttributesA(CHECK_PROGRAM) == INVALID_FILE_ATTRIBUTES) {
    int n = std::snprintf(line, sizeof line, "The network check program %s\\%s was not found",
                          toluma_dir, CHECK_PROGRAM);
    report_line(n >= 0 && static_cast<std::size_t>(n) < sizeof line
                    ? line
                    : "The network check program was not found");
    outcome.missing = true;
    return outcome;
  }
  const char* setting = get_pref(TIME_LIMIT_SETTING);
  const netcheck_limit limit = netcheck_time_limit(setting);
  if (limit.refused)
    con_printf("%s '%s' is %s: the network check may take %lu seconds\n", TIME_LIMIT_SETTING,
               setting, limit.refused, static_cast<unsigned long>(limit.wait_ms / 1000));
  const DWORD wait_ms = limit.wait_ms;

  char interpreter[MAX_PATH];
  char command[] = "cmd /c bin\\chkqmx.exe > tolinfo\\chkqmx.txt";
  PROCESS_INFORMATION process{};
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  // Suspended until it is in the job, so that nothing it starts escapes it.
  if (!interpreter_path(interpreter) ||
      !CreateProcessA(interpreter, command, nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                      nullptr, &startup, &process)) {
    std::snprintf(line, sizeof line, "Impossible to start the network check (%lu)",
                  static_cast<unsigned long>(GetLastError()));
    report_line(line);
    return outcome;
  }
  outcome.started = true;
  HANDLE job = make_job();
  if (job != nullptr && !AssignProcessToJobObject(job, process.hProcess)) {
    // Windows 7 refuses a second job for a process that already has one.
    CloseHandle(job);
    job = nullptr;
  }
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);

  if (WaitForSingleObject(process.hProcess, wait_ms) == WAIT_TIMEOUT) {
    stop_check(job, process.hProcess);
    std::snprintf(line, sizeof line, "The network check was stopped after %lu seconds",
                  static_cast<unsigned long>(wait_ms / 1000));
    report_line(line);
    outcome.stopped = true;
  } else {
    DWORD status;
    if (GetExitCodeProcess(process.hProcess, &status) && status != STILL_ACTIVE) {
      outcome.exit_known = true;
      outcome.exit_status = status;
    }
  }
  CloseHandle(process.hProcess);
  if (job != nullptr) CloseHandle(job);
  return outcome;
}
