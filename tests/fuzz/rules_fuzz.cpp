// Rule files from arbitrary bytes: the YAML, the fields, the patterns and
// the templates. A file that loads is compiled and evaluated over the facts
// of a small collection whose trace lines pass its patterns.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "inspect/facts/summary.h"
#include "inspect/rules/lines.h"
#include "inspect/rules/rules.h"

namespace {

const char kTrace[] =
    "\r\n********* 2026/12/15 12:00:00 START OF APPLICATION \"tolinfo5 Toluma Network Backup 5.2.27\", "
    "LOGLEVEL=\"20\"\r\n"
    "2026/12/15 10:00:00 E54000100 tolumad5 (412) toltar_write: Cannot write E:\\a.tar (112: There is not "
    "enough space on the disk.)\r\n"
    "2026/12/15 11:00:00 I20100130 tolumad5 (412) mygethostbyname: Warning\r\n"
    "2026/12/16 11:00:00 E20100140 tolumad5 (412) mygethostbyname: Bad end adm (11001)\r\n";

// The files of the collection every input is evaluated over.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"log/tolumad5.lg1", kTrace},
    {"tolumad.cfg", "ADMINSERVER 'adm'\nPORT_NUMBER 7000\nMAX_LOGSIZE '1'\n"},
    {"admin.cfg", "other:80\n"},
    {"diskinfo.txt", "Volume\r\nc:\\            System         NTFS           100   1\r\n"},
    {"process.txt", "PID PPID NBTHREADS PROCNAME\r\n4 0 1 System\r\n"},
    {"chkqmx.txt", "The network check was stopped after 3 seconds\r\n"}};

}  // namespace

// The system's yaml-cpp, RE2 and C++ library are built without frame
// pointers: the sanitizer's fast unwinding of a block they allocate reads
// junk past the allocator's caller, so that every run stores new stack
// traces in the sanitizer's stack depot, which is never emptied (about 2 KB
// a run). Two frames, the allocator and its caller, are exact, and their
// traces few. ASAN_OPTIONS=malloc_context_size=30:fast_unwind_on_malloc=0
// gives whole traces when replaying a finding.
extern "C" const char* __asan_default_options() { return "malloc_context_size=2"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rule_set rules;
  rule_error error;
  if (!rules.add_text("fuzz.yaml", std::string(reinterpret_cast<const char*>(data), size), error) ||
      !rules.compile(error))
    return 0;
  // The collection's trace lines tallied by the input's line selectors.
  line_query lines(rules);
  model_options options;
  options.lines = &lines;
  evaluate_rules(rules, build_example_model(kFiles, options).model);
  return 0;
}
