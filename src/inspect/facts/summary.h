// The summary of a collection archive: every section and the findings, as
// one JSON document that the terminal, JSON and HTML views all show.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "inspect/archive/walk.h"
#include "inspect/facts/model.h"

// The one-word node files of tolumad.tar and their keys in the summary's
// configuration section.
struct word_file {
  const char* file;
  const char* key;
};
constexpr word_file kWordFiles[] = {{"admin.cfg", "admin_cfg"}, {"portnum.cfg", "portnum_cfg"}};

// Whatever the archive holds, what the summary keeps of its names stays
// bounded: a member whose name (or inner archive's name) is longer than
// kMaxNameKept (no path the collector writes comes near it) is counted and
// not looked at; beyond kNamesChecked names, a name is not remembered to find
// it stored twice; beyond kMaxInners inner archives, one is counted and its
// members are not looked at.
constexpr std::size_t kMaxNameKept = 4096;
constexpr std::size_t kNamesChecked = 200000;
constexpr std::size_t kMaxInners = 100;

// Why a summary could not be made.
enum class summary_status {
  ok,
  unreadable,         // the archive cannot be read at all
  not_a_collection,   // readable, but holds nothing under "tolinfo/"
};

struct summary_result {
  summary_status status = summary_status::ok;
  std::string error;      // the reason, for the message on standard error
  nlohmann::json report;  // the summary when status is ok
};

class rule_set;
class rule_run;

// A time in seconds since 1970 as ISO 8601 in UTC ("2026-12-15T16:31:15Z"),
// empty when it cannot be shown.
std::string iso_utc(int64_t t);

// Reads the archive once, streaming, and builds the summary. name is the
// archive's name as given (its file name tells the host and date when the
// archive has no run record). progress as for walk_archive. rules, when
// given, add their findings to those of the archive's integrity. listing,
// when given, receives the files of the packed directories with their
// digests, read in the same pass.
summary_result inspect_archive(const walk_source& source, const std::string& name,
                               void (*progress)(int64_t bytes_read) = nullptr,
                               const rule_set* rules = nullptr, file_listing* listing = nullptr);

// The summary of a few files given by their place in a collection archive
// ("diskinfo.txt", "tolumad.cfg", "log/tolumad5.lg1", ...), as a rule's
// examples give them. The trace files are fed to rules on the way; the
// rules' findings are left to the caller, which evaluates the rule it tests.
summary_result inspect_files(const std::vector<std::pair<std::string, std::string>>& files, rule_run* rules);
