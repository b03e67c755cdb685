// The views of a summary: text for the terminal, one JSON document, and one
// self-contained HTML page.
#pragma once

#include <cstdio>

#include <nlohmann/json.hpp>

// Writes the summary for the terminal.
void render_text(const nlohmann::json& summary, FILE* out);

// Writes the summary as one JSON document (invalid UTF-8 in texts from the
// archive is replaced, so the document always parses).
void render_json(const nlohmann::json& summary, FILE* out);

// Writes the summary as one HTML page with inline CSS and SVG, nothing
// loaded from anywhere else.
void render_html(const nlohmann::json& summary, FILE* out);
