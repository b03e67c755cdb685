// The facts stage's entry points: the typed model of a collection archive
// built in one streaming pass over it, or of a few files as a rule's
// examples give them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "inspect/archive/walk.h"
#include "inspect/facts/model.h"

class line_query;

// The one-word node files of tolumad.tar and their keys in the summary's
// configuration section.
struct word_file {
  const char* file;
  const char* key;
};
constexpr word_file kWordFiles[] = {{"admin.cfg", "admin_cfg"}, {"portnum.cfg", "portnum_cfg"}};

// Whatever the archive holds, what the model keeps of its names stays
// bounded: a member whose name (or inner archive's name) is longer than
// kMaxNameKept (no path the collector writes comes near it) is counted and
// not looked at; beyond kNamesChecked names, a name is not remembered to find
// it stored twice; beyond kMaxInners inner archives, one is counted and its
// members are not looked at.
constexpr std::size_t kMaxNameKept = 4096;
constexpr std::size_t kNamesChecked = 200000;
constexpr std::size_t kMaxInners = 100;

// Why a model could not be made.
enum class summary_status {
  ok,
  unreadable,         // the archive cannot be read at all
  not_a_collection,   // readable, but holds nothing under "tolinfo/"
};

struct summary_result {
  summary_status status = summary_status::ok;
  std::string error;    // the reason, for the message on standard error
  archive_model model;  // when status is ok; its findings those of the archive's integrity
};

// What the model is built with besides the archive.
struct model_options {
  void (*progress)(int64_t bytes_read) = nullptr;  // as for walk_archive
  const line_query* lines = nullptr;  // the rules' line selectors, tallied into traces.selections
  bool list_files = false;            // the packed directories' files into model.files, with their digests
};

// Reads the archive once, streaming, and builds its model. name is the
// archive's name as given (its file name tells the host and date when the
// archive has no run record).
summary_result build_model(const walk_source& source, const std::string& name, const model_options& options = {});

// The model of a few files given by their place in a collection archive
// ("diskinfo.txt", "tolumad.cfg", "log/tolumad5.lg1", ...), as a rule's
// examples give them.
summary_result build_example_model(const std::vector<std::pair<std::string, std::string>>& files,
                                   const model_options& options = {});

// A time in seconds since 1970 as ISO 8601 in UTC ("2026-12-15T16:31:15Z"),
// empty when it cannot be shown.
std::string iso_utc(int64_t t);
