// The JSON view: the model as the summary's JSON document, whose layout
// schema/summary.schema.json describes; and any document written so that it
// always parses and carries no control character a terminal would obey.
#pragma once

#include <cstdio>

#include <nlohmann/json.hpp>

#include "inspect/facts/model.h"

// Writes the model as the summary's JSON document.
void render_json(const archive_model& model, FILE* out);

// Writes a document, indented (invalid UTF-8 in texts from the archive is
// replaced, so the document always parses).
void write_json(const nlohmann::json& document, FILE* out);
