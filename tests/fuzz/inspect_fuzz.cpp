// tolinspect's summary over arbitrary archive bytes: the outer archive, its
// inner archives, the reports, the configuration files and the trace files,
// with the built-in rules, then every view of the summary (text, JSON,
// HTML), written to /dev/null.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "inspect/views/render.h"
#include "inspect/rules/rules.h"
#include "inspect/facts/summary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* sink = std::fopen("/dev/null", "wb");
  if (sink == nullptr) std::abort();
  static rule_set* rules = [] {
    auto* loaded = new rule_set;
    rule_error error;
    if (!loaded->add_builtin(error) || !loaded->compile(error)) std::abort();
    return loaded;
  }();
  walk_source source;
  source.data = data;
  source.size = size;
  summary_result result = inspect_archive(source, "TOLINFO_fuzz_01-17-05.tar", nullptr, rules);
  if (result.status == summary_status::ok) {
    render_text(result.report, sink);
    render_json(result.report, sink);
    render_html(result.report, page_meta{}, sink);
  }
  return 0;
}
