// The views of a summary: text for the terminal and one self-contained HTML
// page (the JSON view is in json.h).
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "inspect/facts/model.h"

// Writes the summary for the terminal.
void render_text(const archive_model& summary, FILE* out);

// What a page says about how it was made.
struct page_meta {
  std::string tool;       // the tool and its version
  std::string generated;  // when the page was made (ISO 8601, UTC)
};

// Writes the summary as one HTML page with inline CSS and SVG, nothing
// loaded from anywhere else.
void render_html(const archive_model& summary, const page_meta& meta, FILE* out);

// The pieces every page shares: a text escaped for HTML (control characters
// as '?'); the page's head, title, how it was made and its table of
// contents (id, heading); its end.
std::string html_text(const std::string& text);
void html_begin(FILE* out, const std::string& title, const page_meta& meta,
                std::initializer_list<std::pair<const char*, const char*>> contents);
void html_end(FILE* out);

// A text from the archive made fit for a terminal: control characters (C0,
// DEL and C1, so no escape sequence) and bytes that are not UTF-8 become '?'.
// A text longer than max bytes is cut there and says how long it was.
std::string terminal_text(const std::string& text, std::size_t max = std::string::npos);
