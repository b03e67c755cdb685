// tolinspect's summary over arbitrary archive bytes: the outer archive, its
// inner archives, the reports, the configuration files and the trace files,
// with the built-in rules, then every view of the summary (text, JSON,
// HTML), written to /dev/null.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "inspect/views/render.h"
#include "inspect/rules/lines.h"
#include "inspect/rules/rules.h"
#include "inspect/facts/summary.h"
#include "inspect/views/json.h"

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
  static const line_query* lines = new line_query(*rules);
  model_options options;
  options.lines = lines;
  summary_result result = build_model(source, "TOLINFO_fuzz_01-17-05.tar", options);
  if (result.status == summary_status::ok) {
    for (finding& f : evaluate_rules(*rules, result.model)) result.model.findings.push_back(std::move(f));
    write_json(summary_json(result.model), sink);
    render_text(result.model, sink);
    render_html(result.model, page_meta{}, sink);
  }
  return 0;
}
