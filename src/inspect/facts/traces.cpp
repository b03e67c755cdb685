// Trace statistics over the trace files of log.tar.
#include "inspect/facts/traces.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "inspect/common/latest.h"
#include "inspect/common/text.h"
#include "inspect/facts/tracetime.h"
#include "inspect/rules/lines.h"
#include "trace/traceline.h"

namespace {

// The level of each level letter.
constexpr std::array<trace_level, 256> kLevelOf = [] {
  std::array<trace_level, 256> levels{};
  // Filled first, so that each byte not named below counts as other.
  levels.fill(trace_level::other);
  levels['E'] = trace_level::error;
  levels['I'] = trace_level::warning;
  levels['X'] = trace_level::configuration;
  levels['V'] = trace_level::detail;
  levels['D'] = trace_level::debug;
  return levels;
}();

// The number of the two digits at at of a trace time "YYYY/MM/DD HH:MM:SS"
// (its digits checked by the parser).
int two_digits(const trace_field& stamp, int at) { return (stamp.text[at] - '0') * 10 + (stamp.text[at + 1] - '0'); }

// A trace time as the number YYYYMMDDHHMMSS: in the same order as the
// texts, compared without them. Its hour is the order / 10000.
int64_t stamp_order(const trace_field& stamp) {
  auto two = [&](int at) { return two_digits(stamp, at); };
  // "2026/12/15 16:31:15" gives the date 20261215 and then the order 20261215163115.
  int64_t date = (two(0) * 100 + two(2)) * 10000 + two(5) * 100 + two(8);
  return date * 1000000 + two(11) * 10000 + two(14) * 100 + two(17);
}

// The inverse of stamp_order: 20261215163115 / 10000000000 is the year 2026, and each smaller
// divisor followed by % 100 takes the next two digits.
std::string stamp_text(int64_t order) {
  char text[32];
  std::snprintf(text, sizeof text, "%04lld/%02d/%02d %02d:%02d:%02d", static_cast<long long>(order / 10000000000),
                static_cast<int>(order / 100000000 % 100), static_cast<int>(order / 1000000 % 100),
                static_cast<int>(order / 10000 % 100), static_cast<int>(order / 100 % 100),
                static_cast<int>(order % 100));
  return text;
}

// Seconds since 1970 of a trace time, as stamp_seconds counts them; -1
// before 1970.
int64_t stamp_at(const trace_field& stamp) {
  auto two = [&](int at) { return two_digits(stamp, at); };
  int year = two(0) * 100 + two(2);
  if (year < 1970) return -1;
  // Lines of one day come together: its count of days is kept.
  thread_local int date = -1;
  thread_local int64_t days = 0;
  int month = two(5), day = two(8);
  // The cache is per thread, so readers on different threads do not disturb each other's day.
  if (year * 10000 + month * 100 + day != date) {
    date = year * 10000 + month * 100 + day;
    days = days_from_civil(year, month, day);
  }
  return days * 86400 + two(11) * 3600 + two(14) * 60 + two(17);
}

std::string text_of(const trace_field& field) { return std::string(field.text, field.size); }
std::string_view view_of(const trace_field& field) { return {field.text, field.size}; }

}  // namespace

// Works back from the end of the message: the last character but blanks and CR must be ')', and
// the last '(' before it opens the error. "(112: There is not enough space on the disk.)" gives
// code 112 and the text after the colon without its leading space; "(11001)" gives a code and an
// empty text.
std::optional<system_error_view> system_error_of(std::string_view message) {
  std::size_t end = message.find_last_not_of(" \r");
  if (end == std::string_view::npos || message[end] != ')') return std::nullopt;
  std::size_t open = message.rfind('(', end);
  if (open == std::string_view::npos || open + 1 >= end) return std::nullopt;
  std::size_t i = open + 1;
  if (message[i] == '-') ++i;
  std::size_t digits = i;
  while (i < end && message[i] >= '0' && message[i] <= '9') ++i;
  if (i == digits || i - digits > 10) return std::nullopt;
  // After the digits only the end or a colon will do, so "(12 files)" is no system error.
  if (i != end && message[i] != ':') return std::nullopt;
  system_error_view error;
  error.code = std::strtol(std::string(message.substr(open + 1, i - open - 1)).c_str(), nullptr, 10);
  if (i != end) {
    error.text = message.substr(i + 1, end - i - 1);
    // With only spaces after the colon the search gives npos; the min then removes the whole text
    // instead of more than there is.
    error.text.remove_prefix(std::min(error.text.find_first_not_of(' '), error.text.size()));
  }
  return error;
}

// The event copies no text: its views point into text and its member pointer at the caller's
// string, so both must outlive it.
trace_event trace_event_of(const trace_fields& f, const std::string& member, const char* text, std::size_t size) {
  trace_event e;
  e.at = stamp_at(f.stamp);
  e.letter = f.letter;
  std::string_view tag = view_of(f.tag);
  std::size_t open = tag.find(" (");
  e.program = tag.substr(0, open);
  if (open != std::string_view::npos && tag.back() == ')') {
    // In "tolinfo5 (1234)" open is 8 and the size 15, so 4 characters are taken from 10 on. A tag
    // that has " (" and ends in ')' has at least 3 characters from open on, so the length cannot
    // go below zero.
    std::string_view digits = tag.substr(open + 2, tag.size() - open - 3);
    long process = 0;
    // A character that is no digit, or a tenth digit, makes process -1 and ends the loop.
    for (std::size_t i = 0; i < digits.size() && process >= 0; ++i)
      process = digits[i] >= '0' && digits[i] <= '9' && i < 9 ? process * 10 + (digits[i] - '0') : -1;
    if (!digits.empty()) e.process = process;
  }
  e.function = view_of(f.fn);
  e.module = f.module;
  e.site = f.site;
  e.errloc = f.errloc;
  e.message = view_of(f.message);
  e.error = system_error_of(e.message);
  e.line = without_cr({text, size});
  e.member = &member;
  return e;
}

void selection_tallies::count(std::size_t selector, const trace_event& e) {
  line_tally& t = tallies_[selector];
  minute_cursor& last = last_[selector];
  int64_t minute = e.at / 60;
  if (minute != last.minute) {
    last.count = &t.minutes[minute];
    last.minute = minute;
  }
  ++*last.count;
  // A call adds at most one minute, so dropping one brings the map back to its limit. A line older
  // than all the minutes kept is counted and dropped again at once.
  if (t.minutes.size() > kMinutesKept) {
    // The earliest minute goes; when it is the one just counted, so does
    // the shortcut to it.
    if (t.minutes.begin()->first == last.minute) last.minute = INT64_MIN;
    t.minutes.erase(t.minutes.begin());
  }
  std::vector<int64_t>& ats = ats_[selector];
  // ats and t.latest run in parallel: slot i of one is the time of slot i of the other. No slot
  // means that the line is not among the latest, and its texts are not copied.
  int64_t* at = latest_slot(ats, kExamplesKept, e.at, [](int64_t x) { return x; });
  if (at == nullptr) return;
  *at = e.at;
  auto index = static_cast<std::size_t>(at - ats.data());
  line_tally::example* slot = index < t.latest.size() ? &t.latest[index] : &t.latest.emplace_back();
  // Filled in place: a slot's texts keep their room from line to line.
  slot->at = e.at;
  slot->seq = t.seen++;
  slot->member = *e.member;
  slot->line.assign(e.line);
  // Kept as an offset, since the view points into the line as read and not into the copy. This
  // needs message and line to be views of the same text.
  slot->message_at = static_cast<std::size_t>(e.message.data() - e.line.data());
  if (e.error) slot->error = trace_system_error{e.error->code, std::string(e.error->text)};
  else slot->error.reset();
}

int name_table::find(std::string_view name) const {
  auto it = ids_.find(name);
  return it == ids_.end() ? -1 : it->second;
}

int name_table::add(std::string_view name) {
  int id = find(name);
  if (id >= 0) return id;
  id = static_cast<int>(names_.size());
  // The key must view the string just stored in the deque, not name, whose text may be gone after
  // the call. The id is the string's index, as the size was taken before it was added.
  ids_.emplace(names_.emplace_back(name), id);
  return id;
}

// For letters of no level, a greater one replaces the one counted and starts again at 1, and a
// smaller one is ignored: A, B, B, A leaves B with 2.
void trace_reader::letter_counts::add(char letter) {
  trace_level level = kLevelOf[static_cast<unsigned char>(letter)];
  int64_t& n = levels[level];
  if (level != trace_level::other) {
    ++n;
  } else if (n == 0 || letter > other) {
    other = letter;
    n = 1;
  } else if (letter == other) {
    ++n;
  }
}

// The query is not owned and must outlive the reader.
trace_reader::trace_reader(const line_query* query)
    : query_(query), selections_(query != nullptr ? query->size() : 0) {}

bool trace_reader::is_trace_file(const std::string& name) {
  return ends_with(name, ".lg1") || ends_with(name, ".lg2");
}

// Only the state of one file starts afresh; totals, groups, hours and banners run on over all
// files.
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
    std::size_t length = static_cast<std::size_t>(stop - data);
    // With partial_ not empty, the data begins in the middle of a line and must be joined to it
    // below.
    if (nl != nullptr && partial_.empty() && length <= kMaxLine) {
      line(data, length);  // a whole line in the data given: read in place
      data = nl + 1;
      continue;
    }
    // partial_ never grows beyond kMaxLine, so the difference cannot wrap. Of a line of 10000
    // bytes 8192 are kept, the other 1808 are skipped and cut_ is set.
    std::size_t take = std::min<std::size_t>(kMaxLine - partial_.size(), length);
    partial_.append(data, take);
    if (take < length) cut_ = true;
    // Without a newline the line may go on in the next call, so partial_ and cut_ stay as they
    // are.
    if (nl == nullptr) break;
    line(partial_.data(), partial_.size());
    partial_.clear();
    cut_ = false;
    data = nl + 1;
  }
}

void trace_reader::end_file() {
  // A last line without a newline still counts; after a final newline partial_ is empty and no
  // extra line is made.
  if (!partial_.empty() || cut_) line(partial_.data(), partial_.size());
  partial_.clear();
  cut_ = false;
  // file_ is moved from here and is usable again only after begin_file.
  if (files_.size() < kMaxFiles) files_.push_back(std::move(file_));
  else ++files_dropped_;
}

void trace_reader::line(const char* text, std::size_t size) {
  ++line_no_;
  ++file_.lines;
  // A cut line is not parsed, since its first part alone could pass for a whole line.
  trace_fields f = cut_ ? trace_fields{} : trace_parse_line(text, size);
  switch (f.kind) {
    case trace_kind::blank:
    case trace_kind::reset:
      return;
    case trace_kind::banner: {
      int64_t order = stamp_order(f.stamp);
      banners_.push_back(banner{order, text_of(f.program), file_.member, banners_seen_++});
      // Pruning starts at 1000 banners and leaves 500, so it runs once in 500 banners and not for
      // each one.
      if (banners_.size() >= 2 * kMaxStarts) keep_latest_starts(banners_, starts_dropped_);
      latest_ = std::max(latest_, order);
      return;
    }
    case trace_kind::unparsed: {
      ++unparsed_;
      if (unparsed_shown_.size() < kUnparsedShown)
        unparsed_shown_.push_back(
            trace_unparsed_line{file_.member, line_no_, std::string(without_cr({text, std::min<std::size_t>(size, 200)})), cut_});
      return;
    }
    case trace_kind::line:
      break;
  }
  int64_t order = stamp_order(f.stamp);
  latest_ = std::max(latest_, order);
  file_.levels.add(f.letter);
  levels_.add(f.letter);
  count_hour(order / 10000, f.letter);
  if (query_ != nullptr && query_->takes(f.letter)) {
    trace_event e = trace_event_of(f, file_.member, text, size);
    query_->match(e, hits_);
    // A line can hit several selectors and is tallied for each. The event must be used up here, as
    // its texts are gone once the line's bytes are.
    for (int hit : hits_) selections_.count(static_cast<std::size_t>(hit), e);
  }
  if (f.letter != 'E' && f.letter != 'I') return;
  count_group(f, order);
  if (f.letter != 'E') return;
  // The latest error lines by time, whatever file they are in.
  error_line* slot = latest_slot(last_errors_, kLastErrors, order, [](const error_line& e) { return e.order; });
  if (slot == nullptr) return;
  // Filled in place: a slot's texts keep their room from line to line.
  slot->order = order;
  slot->member = file_.member;
  slot->line.assign(without_cr({text, size}));
}

// Trace lines mostly come in time order, so the hour counted last is tried
// first.
void trace_reader::count_hour(int64_t hour, char letter) {
  if (hour != hour_) {
    // A std::map keeps its entries in place when others are added, so the pointer holds until its
    // own hour is erased.
    hour_counts_ = &hours_[hour];
    hour_ = hour;
  }
  hour_counts_->add(letter);
  if (hours_.size() > kMaxHours) {
    // The earliest hour goes; when it is the one just counted, so does the
    // shortcut to it.
    if (hours_.begin()->first == hour_) hour_ = -1;
    // After this hour_counts_ may point to nothing, but hour_ is then -1, which equals no hour, so
    // the next line looks its hour up anew.
    hours_.erase(hours_.begin());
  }
}

// Adds the line to the group of its level, function, module and site. A new group keeps the
// message and member of its first line found; once kMaxGroups is reached, known groups still
// count, and a line of an unknown one only adds to groups_dropped_.
void trace_reader::count_group(const trace_fields& f, int64_t order) {
  std::size_t level = f.letter == 'E' ? 0 : 1;
  std::string_view fn(f.fn.text, f.fn.size);
  int id = functions_.find(fn);
  // module and site have 4 digits each: 14 bits.
  auto key_of = [&](int function) {
    // Bit 0 is the level, bits 1 to 14 the site, 15 to 28 the module, and the function's id lies
    // above. Function 2, module 12, site 345 as a warning give 1073741824 + 393216 + 690 + 1 =
    // 1074135731. finish() takes the key apart by the same shifts, so the two must change
    // together.
    return static_cast<uint64_t>(function) << 29 | static_cast<uint64_t>(f.module) << 15 |
           static_cast<uint64_t>(f.site) << 1 | level;
  };
  // An id of -1 must not reach key_of, where it would fill the upper bits.
  auto it = id < 0 ? groups_.end() : groups_.find(key_of(id));
  if (it != groups_.end()) {
    group& g = it->second;
    ++g.count;
    // Files need not follow each other in time, so a later line can be the earliest.
    g.first = std::min(g.first, order);
    g.last = std::max(g.last, order);
    return;
  }
  if (group_counts_[level] >= kMaxGroups) {
    ++groups_dropped_[level];
    return;
  }
  ++group_counts_[level];
  groups_.emplace(key_of(functions_.add(fn)), group{1, order, order, text_of(f.message), file_.member});
}

void trace_reader::keep_latest_starts(std::vector<banner>& banners, int64_t& dropped) {
  if (banners.size() <= kMaxStarts) return;
  // The latest by time; of equal times the later found.
  auto later = [](const banner& a, const banner& b) { return a.order != b.order ? a.order > b.order : a.seq > b.seq; };
  // Only parts the list: the latest kMaxStarts come first, in no order among themselves. As seq
  // settles equal times, pruning in batches keeps the same banners as pruning once at the end.
  std::nth_element(banners.begin(), banners.begin() + kMaxStarts, banners.end(), later);
  dropped += static_cast<int64_t>(banners.size() - kMaxStarts);
  banners.resize(kMaxStarts);
}

std::string trace_reader::latest_start(const std::string& program) const {
  std::string best;
  int64_t best_seconds = -1;
  for (const banner& b : banners_) {
    // The name must match whole or be followed by a space, so "tolinfo5" does not take
    // "tolinfo50".
    if (b.program != program && b.program.rfind(program + " ", 0) != 0) continue;
    std::string time = stamp_text(b.order);
    int64_t seconds = stamp_seconds(time);
    // Starting from -1, a time of -1 never wins, which leaves out banners before 1970.
    if (seconds > best_seconds) {
      best = time;
      best_seconds = seconds;
    }
  }
  return best;
}

std::string trace_reader::latest_stamp() const { return latest_ < 0 ? "" : stamp_text(latest_); }

trace_facts trace_reader::finish(const zone_rules* zone) {
  trace_facts out;
  auto when = [zone](int64_t order) {
    std::string stamp = stamp_text(order);
    // Made before stamp is moved from in the next line.
    std::string iso = iso_local(stamp, zone);
    return local_time{std::move(stamp), std::move(iso)};
  };
  for (const file_counts& f : files_) out.files.push_back(trace_file_facts{f.member, f.lines, f.levels.levels});
  out.files_not_kept = files_dropped_;
  out.levels = levels_.levels;
  // Groups of one level, the most frequent first; of equal counts by
  // function, module and site.
  std::array<std::vector<trace_group>, 2> groups;
  // The hash map has no useful order, so the sort below compares down to the site, which leaves no
  // two groups of a level equal and the result the same each time.
  for (const auto& [key, g] : groups_)
    groups[key & 1].push_back(trace_group{functions_.name(static_cast<int>(key >> 29)), static_cast<int>(key >> 15 & 0x3fff),
                                          static_cast<int>(key >> 1 & 0x3fff), g.count, when(g.first), when(g.last),
                                          g.example, g.member});
  for (std::vector<trace_group>& list : groups)
    std::sort(list.begin(), list.end(), [](const trace_group& a, const trace_group& b) {
      if (a.count != b.count) return a.count > b.count;
      if (a.function != b.function) return a.function < b.function;
      return a.module != b.module ? a.module < b.module : a.site < b.site;
    });
  out.error_groups = std::move(groups[0]);
  out.error_groups_not_kept = groups_dropped_[0];
  out.warning_groups = std::move(groups[1]);
  out.warning_groups_not_kept = groups_dropped_[1];
  // Pruned in batches as they come (linear in their number), so the last
  // batch is pruned here; shown in time order, whatever file they are in
  // (of equal times, in the order they were found).
  std::vector<banner> starts = banners_;
  out.starts_not_kept = starts_dropped_;
  // Works on copies of the list and the count; pruning into starts_dropped_ itself would change
  // the reader.
  keep_latest_starts(starts, out.starts_not_kept);
  std::sort(starts.begin(), starts.end(),
            [](const banner& a, const banner& b) { return a.order != b.order ? a.order < b.order : a.seq < b.seq; });
  for (const banner& b : starts) out.starts.push_back(trace_start{when(b.order), b.program, b.member});
  std::vector<error_line> last = last_errors_;
  // Slots are refilled in place, so last_errors_ is not in time order.
  std::stable_sort(last.begin(), last.end(), [](const error_line& a, const error_line& b) { return a.order < b.order; });
  for (const error_line& e : last) out.last_errors.push_back(trace_error_line{when(e.order), e.member, e.line});
  out.unparsed = unparsed_;
  out.unparsed_shown = unparsed_shown_;
  // The hour 2026121516 times 10000 is the order 20261215160000, shown as "2026/12/15 16:00:00";
  // the std::map gives the hours in time order.
  for (const auto& [hour, counts] : hours_) out.per_hour.push_back(trace_hour{when(hour * 10000), counts.levels});
  out.selections = selections_.tallies();
  return out;
}
