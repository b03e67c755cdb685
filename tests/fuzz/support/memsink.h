// The trace lines of the native build, kept in memory for the fuzz targets.
#pragma once

#include <string>
#include <vector>

// The lines written since the last trace_lines_clear, each with its ending.
const std::vector<std::string>& trace_lines();
void trace_lines_clear();

// The process tag that every kept line carries after its codes.
constexpr const char* kTraceTag = "tolinfo5 (1)";
