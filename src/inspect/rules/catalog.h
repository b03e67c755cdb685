// The loaded rules as the rule engine holds them: each rule's outcomes and
// their conditions, and the line selectors of the trace conditions compiled
// into one pattern set.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <re2/re2.h>
#include <re2/set.h>

#include "inspect/rules/rules.h"

constexpr int64_t kPatternMemory = 16 << 20;  // RE2 memory budget of the set and of each pattern

// A line selector: which trace lines a trace condition counts.
struct line_selector {
  std::string letters;  // accepted level letters; empty: any
  std::string program, function;
  long module = -1, site = -1;
  std::unique_ptr<RE2> message;
  std::vector<std::string> captures;  // names of the message's named groups, by group index - 1
  std::vector<long> codes;            // accepted system errors; empty: any (or none)
  long window = -1;                   // minutes before the collection; -1: every line up to its end
  long at_least = 1;
  bool after = false;                 // counts the lines dated after the collection instead
};

struct condition_kind;

struct condition {
  const condition_kind* of = nullptr;  // its kind
  std::vector<condition> subs;
  std::map<std::string, std::vector<std::string>> fields;
  int selector = -1;
  std::shared_ptr<RE2> matches;  // config: matches
  int line = 0;
};

struct outcome {
  std::string severity, evidence, remedy;
  condition when;
};

struct rule_def {
  std::string id, title, kb, ok, file;
  int line = 0;
  std::vector<outcome> outcomes;
};

struct rule_catalog {
  std::vector<rule_def> rules;
  std::vector<line_selector> selectors;
  std::vector<int> unpatterned;  // selectors without a message pattern
  std::unique_ptr<RE2::Set> set;
  std::vector<int> set_selector;  // set index -> selector
  std::array<std::vector<int>, 256> patterned_by_letter;  // selectors with a pattern, by the level letters they take
  std::vector<rule_example> examples;
};
