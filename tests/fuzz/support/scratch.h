// Scratch files of the fuzz targets and the parts of an input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// "$TMPDIR/<target>.<pid>" (TMPDIR defaults to /tmp): a name of this
// process's own, for a file or for a directory whose files lie beside it.
std::string scratch_path(const char* target);

// Writes size bytes of data to the file at path; aborts when it cannot.
void write_scratch(const std::string& path, const uint8_t* data, std::size_t size);

// The next part of an input, up to a zero byte or the end; at moves past the
// part and its zero.
std::string next_part(const uint8_t*& at, const uint8_t* end);
