// A rule file's YAML checked before it is read. Rule files are a team's own
// input, and a rule is plain data: the check holds the text to the YAML
// language as written (with a parser that is tested against the YAML test
// suite) and refuses what would make one file more than it shows (anchors and
// aliases, a second document, nesting beyond kYamlDepth), so that a short
// file can never expand into a large one.
#pragma once

#include <string>

constexpr int kYamlDepth = 32;  // mappings and lists nested in one another, at most

// Why a text was refused: the line (1-based, 0 for the text as a whole) and
// the reason.
struct yaml_error {
  int line = 0;
  std::string reason;
};

// True when text is UTF-8 and one YAML document (or none) within the bounds
// above; false with the first fault otherwise.
bool yaml_check(const std::string& text, yaml_error& error);
