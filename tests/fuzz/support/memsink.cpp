// The trace sink of the native build: each line is composed by the trace
// log into a memory stream and kept in a list.
#include "support/memsink.h"

#include <cstdio>
#include <cstdlib>

#include "trace/tracelog.h"
#include "trace/tracesink.h"

namespace {

std::vector<std::string> lines;
char* line_text = nullptr;
std::size_t line_size = 0;
FILE* line_stream = nullptr;

}  // namespace

const std::vector<std::string>& trace_lines() { return lines; }

void trace_lines_clear() { lines.clear(); }

FILE* log_sink_begin() {
  line_stream = open_memstream(&line_text, &line_size);
  return line_stream;
}

void log_sink_end() {
  if (line_stream == nullptr) return;
  std::fclose(line_stream);
  line_stream = nullptr;
  lines.emplace_back(line_text, line_size);
  std::free(line_text);
  line_text = nullptr;
}

const char* log_sink_tag() { return kTraceTag; }

// This build has no system message texts.
int log_system_text(unsigned long, char* text, unsigned long size) {
  if (size > 0) text[0] = '\0';
  return 0;
}
