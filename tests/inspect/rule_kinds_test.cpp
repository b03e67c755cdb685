// The rule writer's contract: the kinds, fields and given names that
// docs/rules.md lists are those of the rule engine's table of kinds.
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "inspect/rules/kinds.h"

namespace {

using names = std::set<std::string>;

struct documented_kind {
  names fields, gives;
};

// The text without its parenthesised parts (which name values, not fields).
std::string outside_parentheses(const std::string& text) {
  std::string out;
  int depth = 0;
  for (char c : text) {
    if (c == '(') ++depth;
    if (depth == 0) out += c;
    if (c == ')' && depth > 0) --depth;
  }
  return out;
}

// The names in backquotes, each up to a ':' ("`overrides: true`").
names quoted_names(const std::string& text) {
  names out;
  for (std::size_t open = text.find('`'); open != std::string::npos; open = text.find('`', open + 1)) {
    std::size_t close = text.find('`', open + 1);
    if (close == std::string::npos) break;
    std::string name = text.substr(open + 1, close - open - 1);
    out.insert(name.substr(0, name.find(':')));
    open = close;
  }
  return out;
}

// The table "| Kind | Fields | Gives |" of docs/rules.md.
std::map<std::string, documented_kind> documented_kinds() {
  std::ifstream in(REPO_DIR "/docs/rules.md");
  std::map<std::string, documented_kind> out;
  bool in_table = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("| Kind | Fields | Gives |", 0) == 0) {
      in_table = true;
      continue;
    }
    if (!in_table || line.rfind("|---", 0) == 0) continue;
    if (line.rfind("| `", 0) != 0) break;
    std::vector<std::string> cells;
    std::stringstream row(line.substr(1));
    for (std::string cell; std::getline(row, cell, '|');) cells.push_back(cell);
    if (cells.size() < 3) continue;
    names kind = quoted_names(cells[0]);
    EXPECT_EQ(kind.size(), 1u) << line;
    if (kind.size() == 1)
      out[*kind.begin()] = {quoted_names(outside_parentheses(cells[1])), quoted_names(outside_parentheses(cells[2]))};
  }
  return out;
}

TEST(RuleKinds, DocumentedAsTheEngineHasThem) {
  std::map<std::string, documented_kind> docs = documented_kinds();
  ASSERT_FALSE(docs.empty()) << "no table of kinds in docs/rules.md";
  names engine;
  for (const condition_kind& k : condition_kinds()) {
    if (k.takes != kind_takes::fields) continue;  // all, any and not are described in the text
    engine.insert(k.name);
    auto doc = docs.find(k.name);
    if (doc == docs.end()) {
      ADD_FAILURE() << k.name << " is not in docs/rules.md";
      continue;
    }
    names fields, gives(k.binds.begin(), k.binds.end());
    for (const field_spec& f : k.fields) fields.insert(f.name);
    EXPECT_EQ(doc->second.fields, fields) << "the fields of " << k.name;
    EXPECT_EQ(doc->second.gives, gives) << "what " << k.name << " gives";
  }
  for (const auto& [name, kind] : docs) EXPECT_TRUE(engine.count(name)) << name << " is documented but not a kind";
}

}  // namespace
