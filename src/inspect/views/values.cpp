/*
 * Builds display strings from facts that are already counted, and prints nothing itself. The
 * functions do not depend on each other and can be called in any order. The two that list counts
 * pass over zeros and put a separator only before a part that follows another.
 */
#include "inspect/views/values.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "inspect/facts/summary.h"

std::string located_text(const located_directory& d) {
  if (!d.source) return d.directory + " (from TOLUMA_DIR)";
  std::string text = d.directory + " (from " + *d.source;
  if (d.registry_view) text += ", " + *d.registry_view + " view";
  return text + ")";
}

std::string levels_text(const level_counts& levels) {
  // Sorted once, on the first call, then reused. Each index is cast to a level, so the levels must
  // run from 0 to kTraceLevels - 1 without gaps.
  static const std::array<trace_level, kTraceLevels> by_name = [] {
    std::array<trace_level, kTraceLevels> order{};
    for (std::size_t i = 0; i < kTraceLevels; ++i) order[i] = static_cast<trace_level>(i);
    std::sort(order.begin(), order.end(), [](trace_level a, trace_level b) {
      return std::strcmp(trace_level_name(a), trace_level_name(b)) < 0;
    });
    return order;
  }();
  std::string text;
  for (trace_level l : by_name)
    if (levels[l] > 0) text += (text.empty() ? "" : ", ") + std::string(trace_level_name(l)) + " " + std::to_string(levels[l]);
  return text;
}

std::string not_kept_text(const archive_facts& archive) {
  // Counts of 2, 0 and 5 give the first and third wording, joined by "; ".
  const std::pair<int64_t, std::string> parts[] = {
      {archive.names_not_kept,
       "members with a name longer than " + std::to_string(kMaxNameKept) + " bytes, not looked at"},
      {archive.inner_archives_not_kept,
       "inner archives beyond the first " + std::to_string(kMaxInners) + ", not looked at"},
      {archive.names_not_checked,
       "names beyond the first " + std::to_string(kNamesChecked) + ", not checked for being stored twice"},
  };
  std::string text;
  for (const auto& [count, words] : parts)
    if (count > 0) text += (text.empty() ? "" : "; ") + std::to_string(count) + " " + words;
  return text;
}
