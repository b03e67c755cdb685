// A rule's examples run as tests: each example's files summarised as an
// archive holding them would be, and the rule evaluated over them alone.
#include <string>

#include "inspect/views/render.h"
#include "inspect/rules/lines.h"
#include "inspect/rules/rules.h"
#include "inspect/facts/summary.h"

namespace {

// Why an example failed, or empty when it passed.
std::string check_example(const rule_set& rules, const rule_example& x) {
  line_query lines(rules);
  model_options options;
  options.lines = &lines;
  archive_model model = build_example_model(x.files, options).model;
  const finding* fired = nullptr;
  std::vector<finding> found = evaluate_rules(rules, model, x.rule_id);
  for (const finding& f : found)
    if (f.status != "ok") fired = &f;
  if (!x.fires) return fired ? "fired (" + fired->status + ": " + fired->evidence + ") where it must not" : "";
  if (fired == nullptr) return "did not fire";
  if (!x.severity.empty() && fired->status != x.severity) return "fired with " + fired->status + ", not " + x.severity;
  std::string shown = fired->evidence;
  for (const std::string& line : fired->lines) shown += "\n" + line;
  if (!x.evidence.empty() && shown.find(x.evidence) == std::string::npos)
    return "evidence \"" + fired->evidence + "\" does not hold \"" + x.evidence + "\"";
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
