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
  rule_run run(*rules);
  model_options options;
  options.on_line = [&run](const trace_fields& f, const std::string& member, const char* text, std::size_t n) {
    run.line(f, member, text, n);
  };
  summary_result result = build_model(source, "TOLINFO_fuzz_01-17-05.tar", options);
  if (result.status == summary_status::ok) {
    nlohmann::json report = summary_json(result.model);
    for (nlohmann::json& f : run.evaluate(report)) report["findings"].push_back(std::move(f));
    write_json(report, sink);
    render_text(result.model, sink);
    render_html(result.model, page_meta{}, sink);
  }
  return 0;
}
