// A rule's examples run as tests: each example's files summarised as an
// archive holding them would be, and the rule evaluated over them alone.
#include <string>

#include "inspect/views/render.h"
#include "inspect/rules/rules.h"
#include "inspect/facts/summary.h"
#include "inspect/views/json.h"

using nlohmann::json;

namespace {

// Why an example failed, or empty when it passed.
std::string check_example(const rule_set& rules, const rule_example& x) {
  rule_run run(rules);
  model_options options;
  options.on_line = [&run](const trace_fields& f, const std::string& member, const char* text, std::size_t size) {
    run.line(f, member, text, size);
  };
  summary_result r = build_example_model(x.files, options);
  json found = run.evaluate(summary_json(r.model), x.rule_id);
  const json* fired = nullptr;
  for (const json& f : found)
    if (f["status"] != "ok") fired = &f;
  if (!x.fires) return fired ? "fired (" + (*fired)["status"].get<std::string>() + ": " +
                                   (*fired)["evidence"].get<std::string>() + ") where it must not"
                             : "";
  if (fired == nullptr) return "did not fire";
  if (!x.severity.empty() && (*fired)["status"] != x.severity)
    return "fired with " + (*fired)["status"].get<std::string>() + ", not " + x.severity;
  std::string shown = (*fired)["evidence"].get<std::string>();
  for (const json& line : (*fired)["lines"]) shown += "\n" + line.get<std::string>();
  if (!x.evidence.empty() && shown.find(x.evidence) == std::string::npos)
    return "evidence \"" + (*fired)["evidence"].get<std::string>() + "\" does not hold \"" + x.evidence + "\"";
  return "";
}

}  // namespace

bool rules_test(const rule_set& rules, FILE* out) {
  std::size_t failed = 0;
  for (const rule_info& rule : rules.list()) {
    bool fires = false, quiet = false;
    for (const rule_example& x : rules.examples())
      if (x.rule_id == rule.id) (x.fires ? fires : quiet) = true;
    if (!fires || !quiet) {
      std::fprintf(out, "%s:%d: %s: no example on which it must %s\n", terminal_text(rule.file).c_str(), rule.line,
                   rule.id.c_str(), fires ? "not fire" : "fire");
      ++failed;
    }
  }
  for (const rule_example& x : rules.examples()) {
    std::string why = check_example(rules, x);
    if (why.empty()) continue;
    // Names, evidence and file texts come from the rule file: no control
    // character of theirs reaches the terminal.
    std::fprintf(out, "%s:%d: %s, example '%s': %s\n", terminal_text(x.file).c_str(), x.line, x.rule_id.c_str(),
                 terminal_text(x.name).c_str(), terminal_text(why).c_str());
    ++failed;
  }
  // Nothing tested is no pass: a directory without rules must not look like one that passed.
  bool none = rules.size() == 0;
  std::fprintf(out, "%zu rules, %zu examples: %s\n", rules.size(), rules.examples().size(),
               none ? "no rule found" : failed == 0 ? "all passed" : (std::to_string(failed) + " failed").c_str());
  return failed == 0 && !none;
}
