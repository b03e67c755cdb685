// tolinspect's rules: named checks written as data (YAML), loaded and
// compiled once, evaluated over the facts of one archive. The line patterns
// of all rules are matched in one pass over each trace line (one RE2::Set),
// so that many rules cost about what a few do.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "inspect/facts/model.h"

struct rule_catalog;  // the loaded and compiled rules

// Why a rule file was refused: the file, the line (1-based, 0 when the
// file as a whole) and the reason.
struct rule_error {
  std::string file;
  int line = 0;
  std::string reason;
  std::string text() const;  // "file:line: reason"
};

// One example of a rule: the archive files it gives (by their place:
// "tolumad.cfg", "diskinfo.txt", "log/tolumad5.lg1", ...) and whether the
// rule must fire on them.
struct rule_example {
  std::string rule_id, name, file;
  int line = 0;
  bool fires = false;
  std::string severity;  // when given, the outcome it must fire with
  std::string evidence;  // when given, a text the evidence must hold
  std::vector<std::pair<std::string, std::string>> files;
};

// Where a rule was loaded from.
struct rule_info {
  std::string id, file;
  int line = 0;
};

// A set of rules, empty until loaded. Rules keep the order in which they
// were loaded: the built-in ones by file name, then each directory's.
class rule_set {
 public:
  rule_set();
  ~rule_set();
  rule_set(const rule_set&) = delete;
  rule_set& operator=(const rule_set&) = delete;

  // Adds the rules of one file's text; false with the error when the text
  // does not parse, has an unknown field, a wrong value or a pattern RE2
  // refuses, or repeats an id already loaded. Nothing of a refused file is
  // kept.
  bool add_text(const std::string& file, const std::string& text, rule_error& error);
  // The rules built into the program (the repository's rules/ folder).
  bool add_builtin(rule_error& error);
  // Every "*.yaml" and "*.yml" file of a directory, in name order.
  bool add_directory(const std::string& dir, rule_error& error);
  // Compiles the line patterns of every rule into one set; call once after
  // the last add.
  bool compile(rule_error& error);

  std::size_t size() const;
  std::vector<rule_info> list() const;
  const std::vector<rule_example>& examples() const;
  const rule_catalog& catalog() const { return *catalog_; }

 private:
  std::unique_ptr<rule_catalog> catalog_;
};

// The findings of every rule over the model of an archive, those that
// failed first, then warnings, notes and the rules that did not fire (each
// in the rules' order); the trace conditions read model.traces.selections,
// one tally per line selector (rules/lines.h). only, when not empty, limits the evaluation
// to the rule of that id.
std::vector<finding> evaluate_rules(const rule_set& rules, const archive_model& model, const std::string& only = "");

// Runs every rule's examples; writes one line per failure (naming the rule
// and the example) and a count to out. True when all passed, false also
// when there is no rule.
bool rules_test(const rule_set& rules, FILE* out);
