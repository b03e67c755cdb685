// The rules' line selectors as one query over trace lines: which selectors
// each line meets, its fields tested first and the message patterns of all
// selectors matched in one pass (one RE2::Set).
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <string_view>
#include <vector>

#include "inspect/facts/traces.h"

struct rule_catalog;
class rule_set;

class line_query {
 public:
  // The selectors of a compiled rule set, which must outlive the query.
  explicit line_query(const rule_set& rules);

  // The number of selectors; their indexes are those of the catalog.
  std::size_t size() const { return fields_.size(); }
  // Whether a selector takes lines of a level letter: the others need not
  // be matched at all.
  bool takes(char letter) const { return !by_letter_[static_cast<unsigned char>(letter)].empty(); }
  // The selectors the line meets, in hits (cleared first). A line dated
  // before 1970 meets none: the windows count from the collection.
  void match(const trace_event& line, std::vector<int>& hits) const;

 private:
  // A selector's fields but its pattern, as each line is tested on them.
  struct fields {
    std::bitset<256> letters;
    std::string_view program, function;  // empty: any
    long module, site;                   // -1: any
    const std::vector<long>* codes;      // empty: any
  };
  bool passes(int selector, const trace_event& line) const;

  const rule_catalog& c_;
  std::vector<fields> fields_;
  std::array<std::vector<int>, 256> by_letter_;    // the selectors taking a letter
  std::array<std::vector<int>, 256> unpatterned_;  // of them those without a pattern
};
