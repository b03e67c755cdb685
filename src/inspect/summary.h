// The summary of a collection archive: every section and the findings, as
// one JSON document that the terminal, JSON and HTML views all show.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "inspect/walk.h"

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

// Reads the archive once, streaming, and builds the summary. name is the
// archive's name as given (its file name tells the host and date when the
// archive has no run record). progress as for walk_archive.
summary_result inspect_archive(const walk_source& source, const std::string& name,
                               void (*progress)(int64_t bytes_read) = nullptr);
