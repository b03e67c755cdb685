// A rule run over one archive: its trace lines tallied per line selector
// as they stream by, for the evaluation over the archive's model.
#include "inspect/rules/rules.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <string_view>

#include <re2/re2.h>
#include <re2/set.h>

#include "inspect/common/latest.h"
#include "inspect/common/text.h"
#include "inspect/rules/catalog.h"
#include "inspect/facts/tracetime.h"

namespace {

constexpr std::size_t kExamplesKept = 16;      // latest matching lines kept per selector
constexpr std::size_t kMinutesKept = 60 * 24 * 8;  // per selector; windows reach back 7 days at most

}  // namespace

bool system_error(std::string_view message, long& code, std::string& text) {
  std::size_t end = message.find_last_not_of(" \r");
  if (end == std::string_view::npos || message[end] != ')') return false;
  std::size_t open = message.rfind('(', end);
  if (open == std::string_view::npos || open + 1 >= end) return false;
  std::size_t i = open + 1;
  if (message[i] == '-') ++i;
  std::size_t digits = i;
  while (i < end && message[i] >= '0' && message[i] <= '9') ++i;
  if (i == digits || i - digits > 10) return false;
  if (i != end && message[i] != ':') return false;
  code = std::strtol(std::string(message.substr(open + 1, i - open - 1)).c_str(), nullptr, 10);
  text = i == end ? "" : std::string(message.substr(i + 1, end - i - 1));
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return true;
}

// What one selector met in the trace files of one archive.
struct tally {
  using example = line_tally::example;
  std::map<int64_t, int64_t> minutes;  // matching lines per minute
  int64_t* current = nullptr;          // the count of the minute met last
  int64_t current_minute = INT64_MIN;
  std::vector<example> latest;         // the latest kExamplesKept lines by time
  int64_t seen = 0;                    // lines met

  // One more line in the minute of at; trace lines mostly come in time
  // order, so the minute met last is tried first.
  void count(int64_t minute) {
    if (minute != current_minute) {
      current = &minutes[minute];
      current_minute = minute;
    }
    ++*current;
    if (minutes.size() > kMinutesKept) {
      // The earliest minute goes; when it is the one just counted, so does
      // the shortcut to it.
      if (minutes.begin()->first == current_minute) current_minute = INT64_MIN;
      minutes.erase(minutes.begin());
    }
  }
};

struct rule_run::state {
  const rule_catalog& c;
  std::vector<tally> tallies;
  std::vector<int> hits, set_hits;  // scratch for one line
  explicit state(const rule_catalog& catalog) : c(catalog), tallies(catalog.selectors.size()) {}
};

rule_run::rule_run(const rule_set& rules) : state_(std::make_unique<state>(rules.catalog())) {}
rule_run::~rule_run() = default;

void rule_run::line(const trace_fields& f, const std::string& member, const char* text, std::size_t size) {
  const rule_catalog& c = state_->c;
  if (c.selectors.empty()) return;
  int64_t at = stamp_seconds({f.stamp.text, f.stamp.size});
  if (at < 0) return;
  std::string_view program(f.tag.text, f.tag.size);
  program = program.substr(0, program.find(" ("));
  std::string_view fn(f.fn.text, f.fn.size);
  long code = 0;
  std::string error_text;
  int has_code = -1;  // the system error is read once, when a selector asks for it
  // Whether the line passes a selector's fields other than its pattern.
  auto passes = [&](const line_selector& s) {
    if (!s.letters.empty() && s.letters.find(f.letter) == std::string::npos) return false;
    if (!s.program.empty() && s.program != program) return false;
    if (!s.function.empty() && s.function != fn) return false;
    if ((s.module >= 0 && s.module != f.module) || (s.site >= 0 && s.site != f.site)) return false;
    if (s.codes.empty()) return true;
    if (has_code < 0) has_code = system_error(std::string_view(f.message.text, f.message.size), code, error_text);
    return has_code && std::find(s.codes.begin(), s.codes.end(), code) != s.codes.end();
  };
  std::vector<int>& hits = state_->hits;
  hits.clear();
  // The patterns are matched only when the line passes the other fields of
  // one of their selectors (most lines pass none); then all in one pass.
  const std::vector<int>& patterned = c.patterned_by_letter[static_cast<unsigned char>(f.letter)];
  if (std::any_of(patterned.begin(), patterned.end(), [&](int index) { return passes(c.selectors[index]); })) {
    re2::StringPiece message(f.message.text, f.message.size);
    std::vector<int>& set_hits = state_->set_hits;
    set_hits.clear();
    RE2::Set::ErrorInfo why{};
    // Whether any pattern matches is asked first: it costs less than which.
    if (c.set->Match(message, nullptr, &why) && c.set->Match(message, &set_hits, &why)) {
      for (int h : set_hits) hits.push_back(c.set_selector[h]);
    } else if (why.kind != RE2::Set::kNoError) {
      // The set's automaton ran out of memory on this line: each pattern
      // on its own, slower but with the same result.
      for (int index : c.set_selector)
        if (RE2::PartialMatch(message, *c.selectors[index].message)) hits.push_back(index);
    }
  }
  hits.insert(hits.end(), c.unpatterned.begin(), c.unpatterned.end());
  for (int index : hits) {
    const line_selector& s = c.selectors[index];
    if (!passes(s)) continue;
    tally& t = state_->tallies[index];
    t.count(at / 60);
    tally::example* slot = latest_slot(t.latest, kExamplesKept, at, [](const tally::example& e) { return e.at; });
    if (slot == nullptr) continue;
    // Filled in place: a slot's texts keep their room from line to line.
    slot->at = at;
    slot->seq = t.seen++;
    slot->member = member;
    slot->line.assign(text, size);
    if (!slot->line.empty() && slot->line.back() == '\r') slot->line.pop_back();
    slot->message_at = static_cast<std::size_t>(f.message.text - text);
  }
}

std::vector<line_tally> rule_run::take_tallies() {
  std::vector<line_tally> out;
  for (tally& t : state_->tallies) out.push_back({std::move(t.minutes), std::move(t.latest), t.seen});
  state_->tallies = std::vector<tally>(state_->c.selectors.size());
  return out;
}
