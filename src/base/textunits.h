// Lengths of paths and names as the system counts them.
#pragma once

#include <cstddef>

// The system's path limit: 260 UTF-16 units, the terminating zero included.
// Every limit that stands for it counts UTF-16 units, whatever the byte
// length of the text.
constexpr std::size_t PATH_UNITS_MAX = 260;

// Bytes of the longest path, terminating zero included, that the ANSI file
// functions take: each UTF-16 unit is at most three bytes in UTF-8, the ANSI
// code page that the application manifest selects. Paths and member names
// are kept in buffers of this size.
constexpr std::size_t PATH_BYTES_MAX = 3 * PATH_UNITS_MAX;

// The most bytes that a text of units UTF-16 units can take in the ANSI code
// page: three for each, as in UTF-8 (terminating zero not included). A
// buffer sized by it still needs a length check: an ill-formed sequence may
// count fewer units than its bytes would suggest.
constexpr std::size_t units_bytes_max(std::size_t units) { return 3 * units; }

// The number of UTF-16 units of a text in the ANSI code page (UTF-8 where
// the manifest took effect): one for each character of the old code pages
// and of most scripts, two for a character beyond the 16-bit range (an
// emoji). A sequence the code page does not define counts as one unit, as
// the system converts it. Null counts 0.
std::size_t text_units(const char* text);

// text_units of the first bytes bytes of text.
std::size_t text_units(const char* text, std::size_t bytes);
