// What changed between two collection archives, in meaning: their two models
// and the files of their packed directories compared, never their bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "inspect/facts/model.h"
#include "inspect/views/render.h"

// The layout of the diff's JSON document (its "format"), raised when a field
// changes meaning; the schema in schema/ describes it.
constexpr int kDiffFormat = 1;

// An error group counts as much more frequent when it has at least
// kMoreFrequentRatio times its old count of lines and at least
// kMoreFrequentLines lines more.
constexpr int64_t kMoreFrequentRatio = 2;
constexpr int64_t kMoreFrequentLines = 10;

// One archive of a comparison as the differences name it.
struct diff_archive {
  std::string name, path;
  std::optional<std::string> host;  // the run record's, else its file name's
  record_state record = record_state::absent;
  int64_t files_not_listed = 0;
};

// A setting on each side: an object of its value and the source that decided
// it, as the run record writes it (its layout is open: a newer collector may
// add fields, which are compared too) or as the node settings resolve it;
// null where the side has no such setting.
struct setting_change {
  std::string name;
  nlohmann::json old_value, new_value;
};

// A pair of a configuration file: the occurrence of its name (1 for the
// first) and its value on each side, none where the side lacks it.
struct pair_change {
  std::string name;
  int occurrence = 1;
  std::optional<std::string> old_value, new_value;
};

// A syntax error of a configuration file as compared: where and what.
struct syntax_error_brief {
  long line = 0;
  std::string text, message;
  bool operator==(const syntax_error_brief&) const = default;
};

struct config_change {
  std::string file;
  bool old_present = false, new_present = false;
  std::vector<pair_change> pairs;
  bool error_changed = false;
  std::optional<syntax_error_brief> old_error, new_error;  // when error_changed
};

struct file_change {
  std::string name;
  bool size = false, time = false, content = false;  // what differs (changed files)
  std::optional<listed_file> old_file, new_file;     // none on the side that lacks it
};

// The files of one packed directory. A file listed on one side only is
// neither added nor removed when the other side's listing stopped at its
// limit: it may be among the files not listed there; it is counted as not
// compared.
struct directory_change {
  std::string archive;
  int64_t old_files = 0, new_files = 0, old_bytes = 0, new_bytes = 0;
  int64_t unchanged = 0, not_compared = 0;
  std::vector<file_change> added, removed, changed;
};

// The system as compared: its release, build and text.
struct system_brief {
  decltype(system_facts::release) release;
  decltype(system_facts::build) build;
  std::string text;
  bool operator==(const system_brief&) const = default;
};

struct system_change {
  system_brief old_system, new_system;
};

// The processes of one name: how many ran on each side.
struct process_change {
  std::string name;
  int64_t old_count = 0, new_count = 0;
};

// A volume's use as compared.
struct volume_use {
  decltype(volume_facts::used_percent) used_percent;
  decltype(volume_facts::free_bytes) free_bytes;
  decltype(volume_facts::total_bytes) total_bytes;
  bool operator==(const volume_use&) const = default;
};

struct disk_change {
  std::string root;
  std::optional<volume_use> old_use, new_use;  // none on the side that lacks the volume
};

enum class group_change_kind { gone, added, more_frequent };

struct group_change {
  std::string function;
  int64_t module = 0, site = 0;
  group_change_kind change = group_change_kind::added;
  int64_t old_lines = 0, new_lines = 0;
};

// A finding whose outcome differs: its status on each side, none where the
// archive has no such finding.
struct finding_change {
  std::string check, title;
  std::optional<std::string> old_status, new_status;
};

// The differences between the old and the new archive: each section lists
// only what changed. What one archive cannot tell (the run record's settings
// without a record, files beyond the listing's limit) is left out with a
// note.
struct archive_diff {
  diff_archive old_archive, new_archive;
  std::vector<std::string> warnings, notes;
  std::vector<setting_change> settings;
  std::vector<config_change> configuration;
  std::vector<directory_change> directories;
  std::optional<system_change> system;
  std::vector<process_change> processes;
  std::vector<disk_change> disks;
  std::vector<group_change> error_groups;
  std::vector<finding_change> findings;
};

// Compares two archives' models: settings, configuration files, packed
// directories' files, system, processes, volumes, error groups and findings.
archive_diff diff_summaries(const archive_model& old_model, const archive_model& new_model);

// The differences as the diff's JSON document (schema/diff.schema.json).
nlohmann::json diff_json(const archive_diff& diff);

// Writes the differences for the terminal.
void render_diff_text(const archive_diff& diff, FILE* out);

// Writes the differences as one self-contained HTML page, styled as the
// summary's page.
void render_diff_html(const archive_diff& diff, const page_meta& meta, FILE* out);
