// The run: what the checked run record says of the collection run, or,
// without one, what the archive's name and its members' times tell; and the
// collection's time window, which the record and the trace logs decide
// together.
#pragma once

#include <cstdint>
#include <string>

#include "inspect/facts/model.h"

class trace_reader;

// What the archive gives the run section besides the record.
struct run_inputs {
  const std::string* record_text = nullptr;  // tolinfo/runinfo.json, when there is one
  const std::string* toluma_dir = nullptr;   // tolinfo/TOLUMA_DIR, when there is one
  std::string archive_name;                  // as given
  int64_t first_mtime = INT64_MAX, last_mtime = INT64_MIN;  // of the outer members; none met: as is
};

// The run facts but the collection window.
run_facts read_run(const run_inputs& in);

// The collection's start and end in the trace files' local time, as ISO
// 8601: from the run record when it has a start; else the latest start of
// the tool itself, whose run then ends within a fixed time; else the latest
// trace line. Only real times from 1970 on are taken at each step, and
// "from" says where they were found and, when the record had no start to
// take, that it had none.
collection_window collection_of(const run_facts& run, const trace_reader& traces);
