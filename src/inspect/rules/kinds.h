// The kinds of condition of the rule language, in one table: for each kind
// its fields (the check each field's values get when a rule is loaded, and
// the fact of the archive model each reads), the names its evidence may use,
// and its test over the model. docs/rules.md lists the same kinds, fields
// and names for the rule writer.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace YAML {
class Node;
}

struct archive_model;
struct condition;
struct rule_catalog;

// What a field's values must be; checked once, when the rule is loaded, so
// that evaluation never meets a bad one.
enum class field_check : uint8_t {
  text,
  flag,     // true or false
  whole,    // a whole number from low to high
  level,    // error, warning, configuration, detail or debug
  window,   // 90m, 24h, 7d: more than 0 and at most 7 days
  pattern,  // an RE2 pattern
  choice,   // one of the words of choices
};

struct field_spec {
  const char* name;
  field_check check;
  const char* reads;  // the fact it reads or the test it makes
  long low = 0, high = 0;                 // whole
  std::vector<const char*> choices = {};  // choice
  bool list = false;                      // takes a list of values too
  bool required = false;
};

// The names a condition gives its evidence and remedy, with their values.
using bindings = std::map<std::string, std::string>;

// One evaluation of rules over an archive's model.
struct evaluation {
  const rule_catalog& rules;
  const archive_model& model;
  int64_t start = -1, end = -1;  // the collection's times, seconds; -1 when unknown
};

// Whether a condition holds over the model: what it gives goes into b, the
// trace lines it shows into lines.
using condition_test = bool (*)(const condition&, const evaluation&, bindings& b, std::vector<std::string>& lines);

// What the value of a kind's key holds.
enum class kind_takes : uint8_t {
  fields,      // a mapping of its fields
  conditions,  // a list of conditions (all, any)
  condition,   // one condition (not)
};

struct condition_kind {
  const char* name;
  kind_takes takes;
  std::vector<field_spec> fields;
  std::vector<const char*> binds;  // the names its evidence may use, besides the captures of its pattern
  condition_test holds;
  // What the loader makes of the checked fields (a line selector, a
  // pattern), or null; throws as the loader does when they do not fit.
  void (*prepare)(condition&, const YAML::Node& fields, rule_catalog&) = nullptr;
};

// Every kind, the combining ones (all, any, not) first.
const std::vector<condition_kind>& condition_kinds();
// The kind of that name, or null.
const condition_kind* find_kind(std::string_view name);

// Whether a condition holds: its kind's test.
bool condition_holds(const condition& c, const evaluation& e, bindings& b, std::vector<std::string>& lines);

// The kinds' tests over the model (evaluate.cpp).
bool all_hold(const condition&, const evaluation&, bindings&, std::vector<std::string>&);
bool any_holds(const condition&, const evaluation&, bindings&, std::vector<std::string>&);
bool negation_holds(const condition&, const evaluation&, bindings&, std::vector<std::string>&);
bool trace_lines_counted(const condition&, const evaluation&, bindings&, std::vector<std::string>&);
bool config_pair_holds(const condition&, const evaluation&, bindings&, std::vector<std::string>&);
bool config_syntax_error_found(const condition&, const evaluation&, bindings&, std::vector<std::string>&);
bool node_setting_holds(const condition&, const evaluation&, bindings&, std::vector<std::string>&);
bool process_count_holds(const condition&, const evaluation&, bindings&, std::vector<std::string>&);
bool volume_found(const condition&, const evaluation&, bindings&, std::vector<std::string>&);
bool windows_build_holds(const condition&, const evaluation&, bindings&, std::vector<std::string>&);
bool run_holds(const condition&, const evaluation&, bindings&, std::vector<std::string>&);
bool network_check_holds(const condition&, const evaluation&, bindings&, std::vector<std::string>&);
bool unparsed_lines_found(const condition&, const evaluation&, bindings&, std::vector<std::string>&);
bool error_group_ranked(const condition&, const evaluation&, bindings&, std::vector<std::string>&);

// What the loader makes of a trace condition's and a config condition's
// fields (load.cpp).
void prepare_line_selector(condition&, const YAML::Node& fields, rule_catalog&);
void prepare_value_pattern(condition&, const YAML::Node& fields, rule_catalog&);
