// Rule files from arbitrary bytes: the YAML, the fields, the patterns and
// the templates; a file that loads is compiled, evaluated over a small
// summary whose trace lines pass its patterns, and its examples are run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "inspect/rules.h"
#include "inspect/summary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rule_set rules;
  rule_error error;
  if (!rules.add_text("fuzz.yaml", std::string(reinterpret_cast<const char*>(data), size), error) ||
      !rules.compile(error))
    return 0;
  static const std::vector<std::pair<std::string, std::string>> files = {
      {"log/tolumad5.lg1",
       "\r\n********* 2026/12/15 12:00:00 START OF APPLICATION \"tolinfo5 Toluma Network Backup 5.2.27\", "
       "LOGLEVEL=\"20\"\r\n"
       "2026/12/15 10:00:00 E54000100 tolumad5 (412) toltar_write: Cannot write E:\\a.tar (112: There is not "
       "enough space on the disk.)\r\n"
       "2026/12/15 11:00:00 I20100130 tolumad5 (412) mygethostbyname: Warning\r\n"
       "2026/12/16 11:00:00 E20100140 tolumad5 (412) mygethostbyname: Bad end adm (11001)\r\n"},
      {"tolumad.cfg", "ADMINSERVER 'adm'\nPORT_NUMBER 7000\nMAX_LOGSIZE '1'\n"},
      {"admin.cfg", "other:80\n"},
      {"diskinfo.txt", "Volume\r\nc:\\            System         NTFS           100   1\r\n"},
      {"process.txt", "PID PPID NBTHREADS PROCNAME\r\n4 0 1 System\r\n"},
      {"chkqmx.txt", "The network check was stopped after 3 seconds\r\n"},
  };
  rule_run run(rules);
  summary_result summary = inspect_files(files, &run);
  run.evaluate(summary.report);
  static FILE* sink = std::fopen("/dev/null", "wb");
  if (sink == nullptr) std::abort();
  rules_test(rules, sink);
  return 0;
}
