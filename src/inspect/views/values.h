// Facts of the model put into the words that the text view and the page
// both show; each view escapes them for its medium.
#pragma once

#include <string>

#include "inspect/facts/model.h"

// "C:\Toluma (from registry, 32-bit view)": a directory with where it came
// from; "(from TOLUMA_DIR)" when it has no source.
std::string located_text(const located_directory& d);

// "configuration 3, error 4": the levels that had lines, in the order of
// their names; empty when none had.
std::string levels_text(const level_counts& levels);

// What the summary counted of the archive without keeping it (names too
// long, names not checked for duplicates, inner archives beyond the limit),
// as one sentence; empty when nothing was left out.
std::string not_kept_text(const archive_facts& archive);
