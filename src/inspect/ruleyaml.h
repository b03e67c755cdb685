// A rule file's YAML read into a plain tree, each node with its line. Rule
// files are a team's own input, and a rule is plain data: the reader takes
// one document of mappings, lists and texts, and refuses what would make it
// more (anchors and aliases, a second document, a key given twice, nesting
// beyond kYamlDepth), so that a short file can never expand into a large
// one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

constexpr int kYamlDepth = 32;  // mappings and lists nested in one another, at most

struct yaml_node {
  enum class kind { null, scalar, sequence, mapping };
  kind type = kind::null;  // an empty value, or a plain ~, null, Null or NULL, is null
  std::string text;        // a scalar's text
  int line = 0;            // 1-based
  std::vector<yaml_node> items;   // a sequence's items; a mapping's values
  std::vector<yaml_node> keys;    // a mapping's keys, in order, each beside its value in items

  bool is_null() const { return type == kind::null; }
  bool is_scalar() const { return type == kind::scalar; }
  bool is_sequence() const { return type == kind::sequence; }
  bool is_mapping() const { return type == kind::mapping; }
  // The value of a mapping's key; null when it has none (or is no mapping).
  const yaml_node* get(const char* key) const;
};

// Why a text was refused: the line (1-based, 0 for the text as a whole) and
// the reason.
struct yaml_error {
  int line = 0;
  std::string reason;
};

// Reads text into root (null for a text without a document); false with the
// first fault otherwise, root then unspecified.
bool yaml_read(const std::string& text, yaml_node& root, yaml_error& error);
