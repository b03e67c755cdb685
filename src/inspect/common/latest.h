// Keeping the latest few of many timed items in a bounded list.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// The slot of kept for an item of time at, among the latest limit items by
// time: a new slot while there are fewer, else the earliest kept item's
// slot, or null when the item is earlier still (of equal times the later
// item stays). time_of gives a kept item's time.
template <typename T, typename Time, typename TimeOf>
T* latest_slot(std::vector<T>& kept, std::size_t limit, const Time& at, TimeOf time_of) {
  if (kept.size() < limit) return &kept.emplace_back();
  auto earliest = std::min_element(kept.begin(), kept.end(),
                                   [&](const T& a, const T& b) { return time_of(a) < time_of(b); });
  return at < time_of(*earliest) ? nullptr : &*earliest;
}
