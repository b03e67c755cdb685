// The trace files of log.tar, read line by line with the trace line format:
// counts per level, error and warning lines grouped by function, module and
// site, the program starts, the last error lines, and every line that does
// not parse.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "inspect/facts/model.h"
#include "trace/traceline.h"

class line_query;  // rules/lines.h
struct zone_rules;

// A system error ending a trace message, "(112: There is not enough space
// on the disk.)" or "(11001)": its code and its text, "" when none.
struct system_error_view {
  long code = 0;
  std::string_view text;
};
std::optional<system_error_view> system_error_of(std::string_view message);

// One trace line (trace_kind::line) with its fields read once; the texts
// point into the line as it was read.
struct trace_event {
  int64_t at = -1;  // seconds since 1970 as stamp_seconds counts them; -1 before 1970
  char letter = 0;  // the level letter as written
  std::string_view program;  // of the process tag "tolinfo5 (1234)"; empty in private mode
  long process = -1;         // the tag's process id; -1 without one
  std::string_view function;
  int module = 0, site = 0;
  int errloc = 0;  // the "[L%d]" failure location, 0 when none
  std::optional<system_error_view> error;
  std::string_view message;
  std::string_view line;  // the whole line without its CR
  const std::string* member = nullptr;
};
trace_event trace_event_of(const trace_fields& fields, const std::string& member, const char* text, std::size_t size);

// The lines of each of the rules' line selectors, tallied as they come:
// per minute, and the latest few.
class selection_tallies {
 public:
  static constexpr std::size_t kExamplesKept = 16;           // latest matching lines kept per selector
  static constexpr std::size_t kMinutesKept = 60 * 24 * 8;  // per selector; windows reach back 7 days at most

  explicit selection_tallies(std::size_t selectors) : tallies_(selectors), last_(selectors), ats_(selectors) {}
  void count(std::size_t selector, const trace_event& line);
  const std::vector<line_tally>& tallies() const { return tallies_; }

 private:
  // The minute counted last and its count: trace lines mostly come in time
  // order, so it is tried first.
  struct minute_cursor {
    int64_t minute = INT64_MIN;
    int64_t* count = nullptr;
  };
  std::vector<line_tally> tallies_;
  std::vector<minute_cursor> last_;
  // The times of each selector's kept examples, by slot: the earliest is
  // looked for among them, side by side, for every line.
  std::vector<std::vector<int64_t>> ats_;
};

// Names given small ids, each stored once: the ids are the keys of the
// tallies instead of the names.
class name_table {
 public:
  // The id of name; -1 when it has none yet.
  int find(std::string_view name) const;
  // The id of name, given one when it has none.
  int add(std::string_view name);
  const std::string& name(int id) const { return names_[static_cast<std::size_t>(id)]; }

 private:
  std::deque<std::string> names_;  // by id; a deque keeps the texts the keys point to in place
  std::unordered_map<std::string_view, int> ids_;
};

class trace_reader {
 public:
  static constexpr std::size_t kMaxLine = 8192;  // longer lines are cut and counted unparsed

  // True for a member name of a trace file (".lg1" or ".lg2").
  static bool is_trace_file(const std::string& name);

  // With a query, the lines of each of its selectors are tallied into the
  // facts' selections.
  explicit trace_reader(const line_query* query = nullptr);

  // A new trace file begins; its lines follow through feed.
  void begin_file(const std::string& member);
  void feed(const char* data, std::size_t size);
  void end_file();

  // The latest banner time, by time, of the named program ("tolinfo5")
  // among those from 1970 on; empty when there is none.
  std::string latest_start(const std::string& program) const;
  // The latest time of a line or banner; empty when there is none.
  std::string latest_stamp() const;

  // The facts of the files read so far; times as ISO 8601, with their
  // offset when the zone's rules are known. The reader stays as it was.
  trace_facts finish(const zone_rules* zone);

  static constexpr std::size_t kMaxGroups = 1000;  // distinct groups kept per level

 private:
  static constexpr std::size_t kLastErrors = 20;
  static constexpr std::size_t kUnparsedShown = 20;
  // Whatever the trace files hold, memory stays bounded: beyond these the
  // earliest hours, minutes and starts are dropped (the latest matter most).
  static constexpr std::size_t kMaxHours = 24 * 366 * 2;
  static constexpr std::size_t kMaxStarts = 500;
  static constexpr std::size_t kMaxFiles = 1000;  // files listed; the lines of all are counted

  // Lines per level letter: the five levels, and of the letters that are
  // none only the greatest (in the order of char), as the summary has
  // always shown them.
  struct letter_counts {
    level_counts levels;
    char other = 0;  // the letter counted as "other"
    void add(char letter);
  };
  struct group {
    int64_t count = 0;
    int64_t first = 0, last = 0;  // stamp orders
    std::string example, member;
  };
  struct error_line {
    int64_t order = 0;
    std::string member, line;
  };
  struct file_counts {
    std::string member;
    int64_t lines = 0;
    letter_counts levels;
  };
  struct banner {
    int64_t order;
    std::string program, member;
    int64_t seq;  // the order in which it was found
  };
  void line(const char* text, std::size_t size);
  void count_hour(int64_t hour, char letter);
  void count_group(const trace_fields& f, int64_t order);
  // Keeps the kMaxStarts latest of banners, counting the others in dropped.
  static void keep_latest_starts(std::vector<banner>& banners, int64_t& dropped);

  const line_query* query_;
  selection_tallies selections_;
  std::vector<int> hits_;  // scratch for one line
  std::vector<file_counts> files_;
  file_counts file_;  // the file being read, listed at its end
  int64_t files_dropped_ = 0;
  std::string partial_;
  bool cut_ = false;
  int64_t line_no_ = 0;
  letter_counts levels_;
  // Error and warning lines grouped by level, function (by its id in
  // functions_), module and site. A function is named only when it has a
  // group, so that there are no more names than groups.
  name_table functions_;
  std::unordered_map<uint64_t, group> groups_;
  std::array<std::size_t, 2> group_counts_{};    // distinct groups kept: errors, warnings
  std::array<int64_t, 2> groups_dropped_{};
  std::vector<banner> banners_;  // at most 2 x kMaxStarts, pruned as they come
  int64_t banners_seen_ = 0;
  std::vector<error_line> last_errors_;  // the latest kLastErrors error lines by time
  int64_t starts_dropped_ = 0;
  int64_t unparsed_ = 0;
  std::vector<trace_unparsed_line> unparsed_shown_;
  std::map<int64_t, letter_counts> hours_;  // by stamp order / 10000 (its hour)
  int64_t hour_ = -1;                       // the hour counted last, and its counts
  letter_counts* hour_counts_ = nullptr;
  int64_t latest_ = -1;                     // stamp order; -1 for none
};
