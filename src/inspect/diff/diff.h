// What changed between two collection archives, in meaning: two summaries
// and the files of their packed directories compared, never their bytes.
#pragma once

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "inspect/views/render.h"
#include "inspect/facts/summary.h"

// The layout of the diff's JSON document (its "format"), raised when a field
// changes meaning; the schema in schema/ describes it.
constexpr int kDiffFormat = 1;

// One archive of a comparison: its summary and its packed directories' files.
struct diff_side {
  nlohmann::json summary;
  file_listing files;
};

// An error group counts as much more frequent when it has at least
// kMoreFrequentRatio times its old count of lines and at least
// kMoreFrequentLines lines more.
constexpr int64_t kMoreFrequentRatio = 2;
constexpr int64_t kMoreFrequentLines = 10;

// The differences between the old and the new archive as one JSON document:
// settings, configuration files, packed directories' files, system,
// processes, volumes, error groups and findings; each section lists only
// what changed. What one archive cannot tell (the run record's settings
// without a record, files beyond the listing's limit) is left out with a note.
nlohmann::json diff_summaries(const diff_side& old_side, const diff_side& new_side);

// Writes the differences for the terminal.
void render_diff_text(const nlohmann::json& diff, FILE* out);

// Writes the differences as one self-contained HTML page, styled as the
// summary's page.
void render_diff_html(const nlohmann::json& diff, const page_meta& meta, FILE* out);
