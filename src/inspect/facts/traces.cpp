// Trace statistics over the trace files of log.tar.
#include "inspect/facts/traces.h"

#include <algorithm>
#include <cstring>

#include "inspect/common/latest.h"
#include "inspect/common/text.h"
#include "inspect/facts/tracetime.h"
#include "trace/traceline.h"

namespace {

std::string text_of(const trace_field& field) { return std::string(field.text, field.size); }

trace_level level_of(char letter) {
  switch (letter) {
    case 'E': return trace_level::error;
    case 'I': return trace_level::warning;
    case 'X': return trace_level::configuration;
    case 'V': return trace_level::detail;
    case 'D': return trace_level::debug;
    default: return trace_level::other;
  }
}

// The counts by level of counts by letter. Of the letters that are no level,
// "other" holds the count of the greatest (in the order of char) alone, as
// the summary has always shown it.
level_counts levels_of(const std::map<char, int64_t>& counts) {
  level_counts out;
  for (const auto& [letter, n] : counts) out[level_of(letter)] = n;
  return out;
}

}  // namespace

bool trace_reader::is_trace_file(const std::string& name) {
  return ends_with(name, ".lg1") || ends_with(name, ".lg2");
}

void trace_reader::begin_file(const std::string& member) {
  file_ = file_counts{member, 0, {}};
  partial_.clear();
  cut_ = false;
  line_no_ = 0;
}

void trace_reader::feed(const char* data, std::size_t size) {
  const char* end = data + size;
  while (data < end) {
    const char* nl = static_cast<const char*>(std::memchr(data, '\n', end - data));
    const char* stop = nl ? nl : end;
    std::size_t room = kMaxLine - partial_.size();
    std::size_t take = std::min<std::size_t>(room, stop - data);
    partial_.append(data, take);
    if (take < static_cast<std::size_t>(stop - data)) cut_ = true;
    if (nl == nullptr) break;
    line(partial_.data(), partial_.size());
    partial_.clear();
    cut_ = false;
    data = nl + 1;
  }
}

void trace_reader::end_file() {
  if (!partial_.empty() || cut_) line(partial_.data(), partial_.size());
  partial_.clear();
  cut_ = false;
  if (files_.size() < kMaxFiles) files_.push_back(std::move(file_));
  else ++files_dropped_;
}

void trace_reader::line(const char* text, std::size_t size) {
  ++line_no_;
  file_counts& file = file_;
  ++file.lines;
  trace_fields f = cut_ ? trace_fields{} : trace_parse_line(text, size);
  switch (f.kind) {
    case trace_kind::blank:
    case trace_kind::reset:
      return;
    case trace_kind::banner: {
      std::string stamp = text_of(f.stamp);
      banners_.push_back(banner{stamp, text_of(f.program), file.member, banners_seen_++});
      if (banners_.size() >= 2 * kMaxStarts) keep_latest_starts(banners_, starts_dropped_);
      latest_ = std::max(latest_, stamp);
      return;
    }
    case trace_kind::unparsed: {
      ++unparsed_;
      if (unparsed_shown_.size() < kUnparsedShown) {
        std::string shown(text, std::min<std::size_t>(size, 200));
        if (!shown.empty() && shown.back() == '\r') shown.pop_back();
        unparsed_shown_.push_back(trace_unparsed_line{file.member, line_no_, shown, cut_});
      }
      return;
    }
    case trace_kind::line:
      break;
  }
  std::string stamp = text_of(f.stamp);
  latest_ = std::max(latest_, stamp);
  ++file.levels[f.letter];
  ++levels_[f.letter];
  ++hour_levels_[stamp.substr(0, 13)][f.letter];
  if (hour_levels_.size() > kMaxHours) hour_levels_.erase(hour_levels_.begin());
  if (on_line) on_line(f, file.member, text, size);
  if (f.letter != 'E' && f.letter != 'I') return;
  auto key = std::make_tuple(f.letter, text_of(f.fn), f.module, f.site);
  auto it = groups_.find(key);
  if (it == groups_.end()) {
    if (group_counts_[f.letter] >= kMaxGroups) {
      ++groups_dropped_[f.letter];
    } else {
      ++group_counts_[f.letter];
      groups_.emplace(key, group{1, stamp, stamp, text_of(f.message), file.member});
    }
  } else {
    ++it->second.count;
    it->second.first = std::min(it->second.first, stamp);
    it->second.last = std::max(it->second.last, stamp);
  }
  if (f.letter != 'E') return;
  // The latest error lines by time, whatever file they are in.
  error_line* slot = latest_slot(last_errors_, kLastErrors, stamp,
                                 [](const error_line& e) -> const std::string& { return e.time; });
  if (slot == nullptr) return;
  std::string whole(text, size);
  if (!whole.empty() && whole.back() == '\r') whole.pop_back();
  *slot = error_line{stamp, file.member, std::move(whole)};
}

void trace_reader::keep_latest_starts(std::vector<banner>& banners, int64_t& dropped) {
  if (banners.size() <= kMaxStarts) return;
  // The latest by time; of equal times the later found.
  auto later = [](const banner& a, const banner& b) { return a.time != b.time ? a.time > b.time : a.seq > b.seq; };
  std::nth_element(banners.begin(), banners.begin() + kMaxStarts, banners.end(), later);
  dropped += static_cast<int64_t>(banners.size() - kMaxStarts);
  banners.resize(kMaxStarts);
}

std::string trace_reader::latest_start(const std::string& program) const {
  std::string best;
  int64_t best_seconds = -1;
  for (const banner& b : banners_) {
    if (b.program != program && b.program.rfind(program + " ", 0) != 0) continue;
    int64_t seconds = stamp_seconds(b.time);
    if (seconds > best_seconds) {
      best = b.time;
      best_seconds = seconds;
    }
  }
  return best;
}

trace_facts trace_reader::finish(const zone_rules* zone) {
  trace_facts out;
  auto when = [zone](const std::string& stamp) { return local_time{stamp, iso_local(stamp, zone)}; };
  for (const file_counts& f : files_) out.files.push_back(trace_file_facts{f.member, f.lines, levels_of(f.levels)});
  out.files_not_kept = files_dropped_;
  out.levels = levels_of(levels_);
  // Groups of one level, the most frequent first.
  auto groups = [&](char letter) {
    std::vector<trace_group> list;
    for (const auto& [key, g] : groups_)
      if (std::get<0>(key) == letter)
        list.push_back(trace_group{std::get<1>(key), std::get<2>(key), std::get<3>(key), g.count, when(g.first),
                                   when(g.last), g.example, g.member});
    std::stable_sort(list.begin(), list.end(),
                     [](const trace_group& a, const trace_group& b) { return a.count > b.count; });
    return list;
  };
  auto dropped = [&](char letter) {
    auto it = groups_dropped_.find(letter);
    return it == groups_dropped_.end() ? int64_t{0} : it->second;
  };
  out.error_groups = groups('E');
  out.error_groups_not_kept = dropped('E');
  out.warning_groups = groups('I');
  out.warning_groups_not_kept = dropped('I');
  // Pruned in batches as they come (linear in their number), so the last
  // batch is pruned here; shown in time order, whatever file they are in
  // (of equal times, in the order they were found).
  std::vector<banner> starts = banners_;
  out.starts_not_kept = starts_dropped_;
  keep_latest_starts(starts, out.starts_not_kept);
  std::sort(starts.begin(), starts.end(),
            [](const banner& a, const banner& b) { return a.time != b.time ? a.time < b.time : a.seq < b.seq; });
  for (const banner& b : starts) out.starts.push_back(trace_start{when(b.time), b.program, b.member});
  std::vector<error_line> last = last_errors_;
  std::stable_sort(last.begin(), last.end(), [](const error_line& a, const error_line& b) { return a.time < b.time; });
  for (const error_line& e : last) out.last_errors.push_back(trace_error_line{when(e.time), e.member, e.line});
  out.unparsed = unparsed_;
  out.unparsed_shown = unparsed_shown_;
  for (const auto& [hour, counts] : hour_levels_) out.per_hour.push_back(trace_hour{when(hour + ":00:00"), levels_of(counts)});
  return out;
}
