// Trace statistics over the trace files of log.tar.
#include "inspect/facts/traces.h"

#include <algorithm>
#include <cstring>

#include "inspect/common/latest.h"
#include "inspect/facts/tracetime.h"
#include "trace/traceline.h"

using nlohmann::json;

namespace {

std::string text_of(const trace_field& field) { return std::string(field.text, field.size); }

const char* level_name(char letter) {
  switch (letter) {
    case 'E': return "error";
    case 'I': return "warning";
    case 'X': return "configuration";
    case 'V': return "detail";
    case 'D': return "debug";
    default: return "other";
  }
}

bool ends_with(const std::string& s, const char* tail) {
  std::size_t n = std::char_traits<char>::length(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

bool trace_stats::is_trace_file(const std::string& name) {
  return ends_with(name, ".lg1") || ends_with(name, ".lg2");
}

void trace_stats::begin_file(const std::string& member) {
  file_ = file_counts{member, 0, {}};
  partial_.clear();
  cut_ = false;
  line_no_ = 0;
}

void trace_stats::feed(const char* data, std::size_t size) {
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

void trace_stats::end_file() {
  if (!partial_.empty() || cut_) line(partial_.data(), partial_.size());
  partial_.clear();
  cut_ = false;
  if (files_.size() < kMaxFiles) files_.push_back(std::move(file_));
  else ++files_dropped_;
}

void trace_stats::line(const char* text, std::size_t size) {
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
        unparsed_shown_.push_back(
            {{"member", file.member}, {"line", line_no_}, {"text", shown}, {"cut", cut_}});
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

void trace_stats::keep_latest_starts(std::vector<banner>& banners, int64_t& dropped) {
  if (banners.size() <= kMaxStarts) return;
  // The latest by time; of equal times the later found.
  auto later = [](const banner& a, const banner& b) { return a.time != b.time ? a.time > b.time : a.seq > b.seq; };
  std::nth_element(banners.begin(), banners.begin() + kMaxStarts, banners.end(), later);
  dropped += static_cast<int64_t>(banners.size() - kMaxStarts);
  banners.resize(kMaxStarts);
}

std::string trace_stats::latest_start(const std::string& program) const {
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

json trace_stats::to_json(const zone_rules* zone) const {
  json out;
  auto when = [zone](const std::string& stamp) { return iso_local(stamp, zone); };
  auto levels = [](const std::map<char, int64_t>& counts) {
    json l = json::object();
    for (const auto& [letter, n] : counts) l[level_name(letter)] = n;
    return l;
  };
  out["files"] = json::array();
  for (const file_counts& f : files_)
    out["files"].push_back({{"member", f.member}, {"lines", f.lines}, {"levels", levels(f.levels)}});
  out["files_not_kept"] = files_dropped_;
  out["levels"] = levels(levels_);
  // Groups of one level, the most frequent first.
  auto groups = [&](char letter) {
    std::vector<std::pair<std::tuple<char, std::string, int, int>, group>> sorted;
    for (const auto& entry : groups_)
      if (std::get<0>(entry.first) == letter) sorted.push_back(entry);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second.count > b.second.count; });
    json list = json::array();
    for (const auto& [key, g] : sorted)
      list.push_back({{"function", std::get<1>(key)}, {"module", std::get<2>(key)}, {"site", std::get<3>(key)},
                      {"count", g.count}, {"first", when(g.first)}, {"last", when(g.last)}, {"example", g.example},
                      {"member", g.member}});
    return list;
  };
  auto dropped = [&](char letter) {
    auto it = groups_dropped_.find(letter);
    return it == groups_dropped_.end() ? int64_t{0} : it->second;
  };
  out["error_groups"] = groups('E');
  out["error_groups_not_kept"] = dropped('E');
  out["warning_groups"] = groups('I');
  out["warning_groups_not_kept"] = dropped('I');
  // Pruned in batches as they come (linear in their number), so the last
  // batch is pruned here; shown in time order, whatever file they are in
  // (of equal times, in the order they were found).
  std::vector<banner> starts = banners_;
  int64_t starts_dropped = starts_dropped_;
  keep_latest_starts(starts, starts_dropped);
  std::sort(starts.begin(), starts.end(),
            [](const banner& a, const banner& b) { return a.time != b.time ? a.time < b.time : a.seq < b.seq; });
  out["starts"] = json::array();
  for (const banner& b : starts) out["starts"].push_back({{"time", when(b.time)}, {"program", b.program}, {"member", b.member}});
  out["starts_not_kept"] = starts_dropped;
  std::vector<error_line> last = last_errors_;
  std::stable_sort(last.begin(), last.end(), [](const error_line& a, const error_line& b) { return a.time < b.time; });
  json last_json = json::array();
  for (const error_line& e : last) last_json.push_back({{"time", when(e.time)}, {"member", e.member}, {"line", e.line}});
  out["last_errors"] = last_json;
  out["unparsed"] = {{"count", unparsed_}, {"shown", unparsed_shown_}};
  json hours = json::array();
  for (const auto& [hour, counts] : hour_levels_) hours.push_back({{"hour", when(hour + ":00:00")}, {"levels", levels(counts)}});
  out["per_hour"] = hours;
  return out;
}
