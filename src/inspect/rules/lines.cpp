// Matching trace lines against the rules' line selectors.
#include "inspect/rules/lines.h"

#include <algorithm>

#include <re2/re2.h>
#include <re2/set.h>

#include "inspect/rules/catalog.h"

line_query::line_query(const rule_set& rules) : c_(rules.catalog()) {
  for (std::size_t i = 0; i < c_.selectors.size(); ++i) {
    const line_selector& s = c_.selectors[i];
    fields f{{}, s.program, s.function, s.module, s.site, &s.codes};
    for (int letter = 0; letter < 256; ++letter) {
      if (!s.letters.empty() && s.letters.find(static_cast<char>(letter)) == std::string::npos) continue;
      f.letters.set(letter);
      by_letter_[letter].push_back(static_cast<int>(i));
      if (!s.message) unpatterned_[letter].push_back(static_cast<int>(i));
    }
    fields_.push_back(f);
  }
}

bool line_query::passes(int selector, const trace_event& e) const {
  const fields& s = fields_[static_cast<std::size_t>(selector)];
  // The numbers first: they cost less than the names.
  if (!s.letters[static_cast<unsigned char>(e.letter)]) return false;
  if ((s.module >= 0 && s.module != e.module) || (s.site >= 0 && s.site != e.site)) return false;
  if (!s.program.empty() && s.program != e.program) return false;
  if (!s.function.empty() && s.function != e.function) return false;
  if (s.codes->empty()) return true;
  return e.error && std::find(s.codes->begin(), s.codes->end(), e.error->code) != s.codes->end();
}

void line_query::match(const trace_event& e, std::vector<int>& hits) const {
  hits.clear();
  if (e.at < 0) return;
  auto fails = [&](int index) { return !passes(index, e); };
  // The patterns are matched only when the line passes the other fields of
  // one of their selectors (most lines pass none); then all in one pass.
  const std::vector<int>& patterned = c_.patterned_by_letter[static_cast<unsigned char>(e.letter)];
  if (!std::all_of(patterned.begin(), patterned.end(), fails)) {
    re2::StringPiece message(e.message.data(), e.message.size());
    RE2::Set::ErrorInfo why{};
    // Whether any pattern matches is asked first: it costs less than which.
    if (c_.set->Match(message, nullptr, &why) && c_.set->Match(message, &hits, &why)) {
      for (int& hit : hits) hit = c_.set_selector[hit];
    } else if (why.kind != RE2::Set::kNoError) {
      // The set's automaton ran out of memory on this line: each pattern
      // on its own, slower but with the same result.
      hits.clear();
      for (int index : c_.set_selector)
        if (RE2::PartialMatch(message, *c_.selectors[index].message)) hits.push_back(index);
    }
    hits.erase(std::remove_if(hits.begin(), hits.end(), fails), hits.end());
  }
  for (int index : unpatterned_[static_cast<unsigned char>(e.letter)])
    if (!fails(index)) hits.push_back(index);
}
