// The typed model of one collection archive: everything tolinspect knows of
// it, built once by the facts stage from the archive's members, read by the
// rules and rendered by the views. No rule and no view parses a member's
// text or derives a fact: what several members decide together (the node
// settings, the collection's time window, the network check) is decided here
// once. Every list is bounded where it is built; what was dropped is counted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "inspect/facts/tracetime.h"

// The layout of the summary's JSON document (its "format"), raised when a
// field changes meaning; the schema in schema/ describes it.
constexpr int kSummaryFormat = 2;

// ---- The archive itself ----------------------------------------------------

struct inner_archive_facts {
  std::string name;   // its outer name, "tolinfo/log.tar"
  int64_t members = 0;
  int64_t bytes = 0;  // of its regular members
  std::string error;  // empty when read to its end
};

struct archive_facts {
  std::string name;   // the file name of the path given
  std::string path;   // as given
  int64_t members = 0;     // outer members met
  int64_t bytes_read = 0;  // of the outer archive
  std::string error;       // empty when read to its end
  std::vector<inner_archive_facts> inner_archives;  // by name
  std::vector<std::string> texts_cut;               // kept texts cut at their limit
  int64_t names_not_kept = 0, names_not_checked = 0, inner_archives_not_kept = 0;
  std::vector<std::string> missing;     // expected reports and inner archives not found, in their order
  std::vector<std::string> duplicates;  // names stored more than once (the first few)
  std::size_t duplicate_count = 0;      // all of them
};

// ---- The run ---------------------------------------------------------------

enum class record_state { absent, present, unreadable };

// The record's state as the documents name it.
inline const char* record_state_name(record_state s) {
  switch (s) {
    case record_state::present: return "present";
    case record_state::unreadable: return "unreadable";
    case record_state::absent: break;
  }
  return "absent";
}

// A directory and where the collector found it; no source when it comes
// from the TOLUMA_DIR member of an archive without a run record.
struct located_directory {
  std::string directory;
  std::optional<std::string> source;
  std::optional<std::string> registry_view;
};

// A setting of the run record: its value (a number, or null) and its source.
struct run_setting {
  std::string name;
  std::optional<double> number;  // the value when it is a number
  std::string text;              // the value as written ("" for null)
  std::string source;
};

struct run_step {
  std::string name, status;
  bool stopped_at_limit = false, program_missing = false;
  nlohmann::json as_written;  // the step as the record holds it (fields of a newer collector too)
};

struct run_note {
  std::string kind, path;
  std::optional<std::string> filled_bytes;  // figures.filled_bytes as written
};

// The collection's start and end in the trace files' local time: ISO 8601
// for showing, seconds (read as UTC, as trace times are) for comparing.
struct collection_window {
  std::optional<std::string> start, end;  // ISO 8601
  std::optional<std::string> from;        // where they were found
  int64_t start_seconds = -1, end_seconds = -1;
};

struct run_facts {
  record_state record = record_state::absent;
  std::string record_error;                 // when unreadable
  std::vector<std::string> ignored_fields;  // "path: why" for each field of the record left out
  // The record's sections as read and checked (tool, started, ended,
  // time_zone, host, installation, daemon_directory, settings, answer,
  // steps, notes), for the views that show the record as it is: its layout
  // is open, a newer collector may add fields. Every fact taken from it is
  // in the typed members below.
  nlohmann::json record_sections = nlohmann::json::object();
  std::vector<run_setting> settings;       // settings.* but node and preference_file
  std::vector<run_step> steps;
  std::vector<run_note> notes;
  std::optional<zone_rules> zone;          // the collecting machine's time zone rules
  std::optional<located_directory> installation;  // none without a record or a TOLUMA_DIR member
  std::optional<located_directory> daemon_directory;  // the record's, when it names one
  std::optional<std::string> host_from_name, date_from_name;  // "TOLINFO_<host>_<date>.tar"
  std::optional<std::string> first_member_time, last_member_time;  // ISO 8601 UTC of the outer members
  collection_window collection;
};

// ---- The reports -----------------------------------------------------------

struct system_facts {
  bool present = false;  // sysversion.txt was in the archive
  std::string text;
  std::optional<long> build;
  std::optional<std::string> release, flag;
};

struct volume_facts {
  std::string root, label, file_system;
  std::optional<uint64_t> total_bytes, free_bytes;  // as written: up to 19 digits
  std::optional<double> total_gib, free_gib, used_percent;  // when the sizes are known
  std::optional<std::string> capacity_error;
  std::vector<std::string> mount_points;
  bool installation = false;  // the installation's volume (listed first)
  bool nearly_full = false;
};

struct process_facts {
  struct process {
    long pid = 0, ppid = 0, threads = 0;
    std::string name;
    std::optional<std::string> parent;
  };
  int64_t count = 0;
  std::vector<process> list;  // by name
  std::vector<std::string> unread_lines;
};

// ---- The product configuration ---------------------------------------------

struct config_pair {
  std::string name, value;
};

struct config_syntax_error {
  long line = 0;
  std::string text, message, reason;
  std::vector<config_pair> lost_pairs;  // the pairs after it that the product never reads
};

struct config_file {
  std::string member;  // "tolinfo/tolc.tar:tolc/x.prf"; "tolumad.cfg" for the daemon's
  bool present = false;
  std::vector<config_pair> pairs;
  std::optional<config_syntax_error> error;
};

// A node setting as the product resolves it, with the file that decided it.
struct node_setting {
  std::string value;                 // as text; "" for none
  bool has_value = false;            // false: no administration server
  std::optional<long> port;          // the administration server's port, when given
  // value with ":port" when there is one, as the rules bind it; without a
  // value, a view puts its word for none before it (a port may be known
  // when the host was refused).
  std::string shown;
  std::string source;                // the file that decided, or "default"
  // A node file (portnum.cfg, admin.cfg) that decided while tolumad.cfg
  // holds the pair too: the pair's name and value, and whether they differ
  // in meaning.
  std::optional<config_pair> pair;
  bool overrides = false;
};

struct node_facts {
  long port = 0;                     // kept as a number for the JSON document
  long no_daemon = 0;
  node_setting port_setting, admin_server, no_daemon_setting;
  std::optional<std::string> note;
};

struct config_facts {
  config_file tolumad_cfg;
  std::optional<std::string> admin_cfg, portnum_cfg;  // their text without the line end
  std::vector<config_file> preference_files;          // by member
  node_facts node;
};

// ---- The trace logs --------------------------------------------------------

enum class trace_level : uint8_t { error, warning, configuration, detail, debug, other };
constexpr std::size_t kTraceLevels = 6;

// The levels' names, as every view shows them.
constexpr std::array<const char*, kTraceLevels> kTraceLevelNames = {"error",  "warning", "configuration",
                                                                   "detail", "debug",   "other"};
inline const char* trace_level_name(trace_level l) { return kTraceLevelNames[static_cast<std::size_t>(l)]; }

// Lines per level; a level no line had is not shown.
struct level_counts {
  std::array<int64_t, kTraceLevels> lines{};
  int64_t& operator[](trace_level l) { return lines[static_cast<std::size_t>(l)]; }
  int64_t operator[](trace_level l) const { return lines[static_cast<std::size_t>(l)]; }
};

// A time of a trace line: as the trace writes it ("2026/12/15 17:31:15")
// and as ISO 8601 with the collecting machine's offset when known.
struct local_time {
  std::string stamp, iso;
};

struct trace_file_facts {
  std::string member;
  int64_t lines = 0;
  level_counts levels;
};

// Error or warning lines of one function, module and site.
struct trace_group {
  std::string function;
  int module = 0, site = 0;
  int64_t count = 0;
  local_time first, last;
  std::string example, member;  // the first line's message and file
};

struct trace_start {
  local_time time;
  std::string program, member;
};

struct trace_error_line {
  local_time time;
  std::string member, line;
};

struct trace_unparsed_line {
  std::string member;
  int64_t line = 0;
  std::string text;
  bool cut = false;
};

struct trace_hour {
  local_time hour;  // the hour's first second
  level_counts levels;
};

// A system error ending a trace message: "(112: There is not enough space
// on the disk.)" or "(11001)".
struct trace_system_error {
  long code = 0;
  std::string text;  // "" when the code has none
};

// What the trace lines matching one line selector of the rules come to: the
// matching lines per minute and the latest few of them.
struct line_tally {
  struct example {
    int64_t at = 0;
    int64_t seq = 0;  // the order in which the lines came, for lines of one second
    std::string member, line;
    std::size_t message_at = 0;  // where the message begins in line
    std::optional<trace_system_error> error;  // the one ending the message
  };
  std::map<int64_t, int64_t> minutes;  // minute since 1970 -> lines
  std::vector<example> latest;         // the latest few by time
  int64_t seen = 0;
};

struct trace_facts {
  std::vector<trace_file_facts> files;
  int64_t files_not_kept = 0;
  level_counts levels;
  std::vector<trace_group> error_groups, warning_groups;  // the most frequent first
  int64_t error_groups_not_kept = 0, warning_groups_not_kept = 0;
  std::vector<trace_start> starts;  // in time order
  int64_t starts_not_kept = 0;
  std::vector<trace_error_line> last_errors;  // in time order
  int64_t unparsed = 0;
  std::vector<trace_unparsed_line> unparsed_shown;
  std::vector<trace_hour> per_hour;  // in time order
  std::vector<line_tally> selections;  // by the rules' line selector
};

// ---- The network check -----------------------------------------------------

struct network_facts {
  bool present = false;  // chkqmx.txt was in the archive
  std::vector<std::string> lines;
  bool stopped = false, missing = false;
  std::string last_line;  // the last line that is not empty, or what the run record says
  std::string output;     // the check's own last words before the tool's line; "nothing" for none
  nlohmann::json run_record_step;  // the record's step of the check as written, null without one
  std::optional<run_setting> time_limit;  // the run record's network_check_time_limit
};

// ---- The packed directories' files -----------------------------------------

struct listed_file {
  int64_t size = 0;
  int64_t mtime = 0;
  uint64_t digest = 0;      // xxHash (XXH3, 64 bits) of its data
  bool complete = false;    // the data was read to its end
  bool hole_bound = false;  // not complete: its holes passed the bound on zeros hashed
};

// The files of each packed directory: inner archive (its outer name) ->
// member name -> file, of the inner archive's last copy when it is stored
// more than once. At most kMaxListed files are listed; the others are
// counted.
struct file_listing {
  static constexpr std::size_t kMaxListed = 200000;
  static constexpr std::size_t kMaxNameBytes = 16 * 1024 * 1024;  // of names listed; past it, counted
  std::map<std::string, std::map<std::string, listed_file>> dirs;
  std::size_t listed = 0;
  std::size_t name_bytes = 0;
  int64_t not_listed = 0;
};

// ---- Findings --------------------------------------------------------------

// One finding: of the archive's integrity or of a rule. Status "fail",
// "warn", "info" or "ok"; remedy and kb empty when there is none.
struct finding {
  std::string check, status, title, evidence;
  std::vector<std::string> lines;
  std::string remedy, kb;
};

// ---- The whole -------------------------------------------------------------

struct archive_model {
  archive_facts archive;
  run_facts run;
  system_facts system;
  std::vector<volume_facts> disks;  // the installation's volume first
  process_facts processes;
  config_facts configuration;
  trace_facts traces;
  network_facts network_check;
  std::optional<file_listing> files;  // when the files were listed (for a comparison)
  std::vector<finding> findings;      // the causes first: fail, warn, info, ok
};
