// Compiling the line patterns of every rule into one RE2 set, with the
// selectors each pattern belongs to, by the level letters they take.
#include <functional>
#include <string>
#include <vector>

#include <re2/re2.h>
#include <re2/set.h>

#include "inspect/rules/catalog.h"
#include "inspect/rules/rules.h"

namespace {

constexpr int kMaxCaptureGroups = 100;  // capturing groups of a message pattern

// Where a selector was written: the rule and the line of its condition.
struct selector_origin {
  const rule_def* rule = nullptr;
  int line = 0;
};

std::vector<selector_origin> selector_origins(const rule_catalog& c) {
  std::vector<selector_origin> out(c.selectors.size());
  std::function<void(const rule_def&, const condition&)> walk = [&](const rule_def& r, const condition& cond) {
    if (cond.selector >= 0) out[cond.selector] = {&r, cond.line};
    for (const condition& sub : cond.subs) walk(r, sub);
  };
  for (const rule_def& r : c.rules)
    for (const outcome& o : r.outcomes) walk(r, o.when);
  return out;
}

rule_error origin_error(const selector_origin& o, const std::string& reason) {
  return {o.rule->file, o.line, "rule " + o.rule->id + ": " + reason};
}

RE2::Options set_options() {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(kPatternMemory);
  return options;
}

// Whether a set of count patterns of the catalog's set, from the first-th
// on, compiles within the memory budget.
bool set_compiles(const rule_catalog& c, std::size_t first, std::size_t count) {
  RE2::Set set(set_options(), RE2::UNANCHORED);
  for (std::size_t k = first; k < first + count; ++k)
    if (set.Add(c.selectors[c.set_selector[k]].message->pattern(), nullptr) < 0) return false;
  return set.Compile();
}

// Why the set of all patterns does not compile: the first pattern, in the
// order of loading, with which the patterns up to it no longer fit the
// budget (found by halving), and whether it fits alone.
rule_error set_memory_error(const rule_catalog& c, const std::vector<selector_origin>& origins) {
  std::size_t fits = 0, fails = c.set_selector.size();  // a prefix that compiles, one that does not
  while (fails - fits > 1) {
    std::size_t mid = fits + (fails - fits) / 2;
    (set_compiles(c, 0, mid) ? fits : fails) = mid;
  }
  std::string budget = std::to_string(kPatternMemory >> 20) + " MiB";
  const selector_origin& o = origins[c.set_selector[fails - 1]];
  if (!set_compiles(c, fails - 1, 1))
    return origin_error(o, "the message pattern needs more memory than the " + budget + " allowed");
  return origin_error(o, "with this message pattern the line patterns of all rules together need more memory than "
                         "the " + budget + " allowed");
}

}  // namespace

bool rule_set::compile(rule_error& error) {
  catalog_->set = std::make_unique<RE2::Set>(set_options(), RE2::UNANCHORED);
  catalog_->set_selector.clear();
  catalog_->unpatterned.clear();
  for (std::vector<int>& letter : catalog_->patterned_by_letter) letter.clear();
  std::vector<selector_origin> origins = selector_origins(*catalog_);
  for (std::size_t i = 0; i < catalog_->selectors.size(); ++i) {
    const line_selector& s = catalog_->selectors[i];
    if (!s.message) {
      catalog_->unpatterned.push_back(static_cast<int>(i));
      continue;
    }
    // The groups of a line are extracted for the lines a finding keeps;
    // their cost grows faster than their number.
    int groups = s.message->NumberOfCapturingGroups();
    if (groups > kMaxCaptureGroups) {
      error = origin_error(origins[i], "the message pattern has " + std::to_string(groups) + " groups, more than the " +
                                           std::to_string(kMaxCaptureGroups) + " allowed");
      return false;
    }
    std::string why;
    if (catalog_->set->Add(s.message->pattern(), &why) < 0) {
      error = origin_error(origins[i], "RE2 refuses the message pattern: " + why);
      return false;
    }
    catalog_->set_selector.push_back(static_cast<int>(i));
    for (int letter = 0; letter < 256; ++letter)
      if (s.letters.empty() || s.letters.find(static_cast<char>(letter)) != std::string::npos)
        catalog_->patterned_by_letter[letter].push_back(static_cast<int>(i));
  }
  if (!catalog_->set_selector.empty() && !catalog_->set->Compile()) {
    error = set_memory_error(*catalog_, origins);
    return false;
  }
  return true;
}
