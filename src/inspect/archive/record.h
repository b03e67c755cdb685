// The run record (tolinfo/runinfo.json) read back: parsed with a bound on its
// nesting, and every field the summary knows checked for its type and its
// range, so that a record from a newer or a hostile collector can neither
// crash nor stop the summary, nor put into it a value its schema does not
// allow.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// Records nested deeper than this are refused: a real one nests five levels.
constexpr int kRecordMaxDepth = 64;

struct run_record {
  bool readable = false;
  std::string error;        // why it cannot be read, when it cannot
  nlohmann::json record;    // the record, fields refused left out
  std::vector<std::string> ignored;  // "path: why" for each field left out
};

// Reads the record from its text. Never throws; a text that is not one JSON
// object nested at most kRecordMaxDepth levels is unreadable, with the reason.
run_record read_run_record(const std::string& text);
