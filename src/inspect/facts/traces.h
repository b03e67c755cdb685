// The trace files of log.tar, read line by line with the trace line format:
// counts per level, error and warning lines grouped by function, module and
// site, the program starts, the last error lines, and every line that does
// not parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "inspect/facts/model.h"
#include "trace/traceline.h"

class line_query;  // rules/lines.h
struct zone_rules;

class trace_reader {
 public:
  static constexpr std::size_t kMaxLine = 8192;  // longer lines are cut and counted unparsed

  // True for a member name of a trace file (".lg1" or ".lg2").
  static bool is_trace_file(const std::string& name);

  explicit trace_reader(const line_query* query = nullptr) : query_(query) {}

  // A new trace file begins; its lines follow through feed.
  void begin_file(const std::string& member);
  void feed(const char* data, std::size_t size);
  void end_file();

  // The latest banner time, by time, of the named program ("tolinfo5")
  // among those from 1970 on; empty when there is none.
  std::string latest_start(const std::string& program) const;
  std::string latest_stamp() const { return latest_; }

  // The facts of the files read so far; times as ISO 8601, with their
  // offset when the zone's rules are known. The reader stays as it was.
  trace_facts finish(const zone_rules* zone);

  // Called with every trace line (trace_kind::line), its member and its
  // text, as it is read: the rules' line patterns look at each line once.
  std::function<void(const trace_fields&, const std::string& member, const char* text, std::size_t size)> on_line;

  static constexpr std::size_t kMaxGroups = 1000;  // distinct groups kept per level

 private:
  static constexpr std::size_t kLastErrors = 20;
  static constexpr std::size_t kUnparsedShown = 20;
  // Whatever the trace files hold, memory stays bounded: beyond these the
  // earliest hours, minutes and starts are dropped (the latest matter most).
  static constexpr std::size_t kMaxHours = 24 * 366 * 2;
  static constexpr std::size_t kMaxStarts = 500;
  static constexpr std::size_t kMaxFiles = 1000;  // files listed; the lines of all are counted

  struct group {
    int64_t count = 0;
    std::string first, last, example, member;
  };
  struct error_line {
    std::string time, member, line;
  };
  struct file_counts {
    std::string member;
    int64_t lines = 0;
    std::map<char, int64_t> levels;
  };
  void line(const char* text, std::size_t size);

  [[maybe_unused]] const line_query* query_;  // matched on each line once the selectors move here
  std::vector<file_counts> files_;
  file_counts file_;  // the file being read, listed at its end
  int64_t files_dropped_ = 0;
  std::string partial_;
  bool cut_ = false;
  int64_t line_no_ = 0;
  std::map<char, int64_t> levels_;
  // Error ('E') and warning ('I') lines grouped by level letter, function,
  // module and site.
  std::map<std::tuple<char, std::string, int, int>, group> groups_;
  std::map<char, std::size_t> group_counts_;  // distinct groups kept per letter
  std::map<char, int64_t> groups_dropped_;
  struct banner {
    std::string time, program, member;
    int64_t seq;  // the order in which it was found
  };
  // Keeps the kMaxStarts latest of banners, counting the others in dropped.
  static void keep_latest_starts(std::vector<banner>& banners, int64_t& dropped);
  std::vector<banner> banners_;  // at most 2 x kMaxStarts, pruned as they come
  int64_t banners_seen_ = 0;
  std::vector<error_line> last_errors_;  // the latest kLastErrors error lines by time
  int64_t starts_dropped_ = 0;
  int64_t unparsed_ = 0;
  std::vector<trace_unparsed_line> unparsed_shown_;
  std::map<std::string, std::map<char, int64_t>> hour_levels_;  // "YYYY/MM/DD HH" -> counts
  std::string latest_;
};
