// Bounded line reading for the line-based language files.
#pragma once

#include <cstddef>
#include <cstdio>

enum class text_line { read, too_long, end };

// Reads the next line of f into buf (size bytes), without its LF. A line
// that does not fit is read to its end and reported as too_long, so that no
// piece of it is ever taken for a line of its own; buf then holds nothing
// usable. end at the end of the file (a last line without LF is still read).
text_line read_text_line(std::FILE* f, char* buf, std::size_t size);
