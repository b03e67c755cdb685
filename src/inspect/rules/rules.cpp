// The rule engine: rule files checked with libfyaml and read with yaml-cpp
// into conditions, the line patterns compiled with RE2 (one RE2::Set for all
// of them), trace lines tallied per line selector as they stream by, and each
// rule's outcomes tried in order over the summary's facts.
#include "inspect/rules/rules.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

#include <re2/re2.h>
#include <re2/set.h>
#include <yaml-cpp/yaml.h>

#include "inspect/rules/builtin.h"
#include "inspect/rules/catalog.h"
#include "inspect/rules/lines.h"
#include "inspect/rules/yaml.h"
#include "inspect/facts/traces.h"
#include "inspect/facts/tracetime.h"

using nlohmann::json;

namespace {

// A trace condition that keeps more lines than this shows the latest ones, while its count covers
// every line that matched.
constexpr std::size_t kLinesShown = 5;         // example lines in a finding
constexpr int kMaxCaptureGroups = 100;         // capturing groups of a message pattern
constexpr long kMaxWindowMinutes = 60 * 24 * 7;
constexpr int64_t kPatternMemory = 16 << 20;   // RE2 memory budget of the set and of each pattern
constexpr std::size_t kRuleFileMax = 1 << 20;  // bytes of one rule file

// Condition kinds and the fields each takes.
struct kind_info {
  // Matched as text against the key of a condition in read_one and in binds. The evaluator picks
  // its method by the same text.
  const char* name;
  // The fields read_one accepts for this kind. A field of another name is refused with the line it
  // stands on.
  std::vector<const char*> fields;
  // These must agree with what the evaluator's method for the kind writes into the bindings, since
  // check_template accepts a text on the strength of this list alone.
  std::vector<const char*> binds;  // the names its evidence may use
};
// The kinds all, any and not are absent because read_one handles them before it searches this
// table. A kind added here also needs its own branch in evaluator::eval, where whatever is not
// recognised falls through to group.
const std::vector<kind_info> kKinds = {
    {"trace",
     {"level", "program", "function", "module", "site", "message", "system_error", "window", "at_least",
      "after_collection"},
     {"count", "first", "last", "code", "error_text", "window"}},
    {"config", {"file", "name", "present", "equals", "matches", "above", "below"}, {"name", "value", "file"}},
    {"config_error", {}, {"line", "text", "reason", "lost", "lost_count"}},
    {"node", {"setting", "source", "overrides", "equals", "capture"}, {"setting", "value", "source", "pair", "pair_value"}},
    {"process", {"name", "absent"}, {"name", "count"}},
    {"volume", {"full", "installation", "capture", "absent"}, {"volume", "used_percent", "free_gib", "label"}},
    {"windows", {"build", "build_min", "build_max"}, {"build", "release", "text"}},
    {"run", {"record", "step", "status", "note", "note_not", "setting", "below", "source_not"},
     {"record", "step", "status", "count", "note", "value", "source"}},
    {"network_check", {"stopped", "missing", "present"}, {"last_line", "output", "limit", "limit_source"}},
    {"unparsed", {"at_least"}, {"count", "example"}},
    {"error_group", {"level", "rank", "at_least"},
     {"function", "module", "site", "count", "first", "last", "example", "member"}},
};
// Names that evaluate binds before any condition runs, so every text of a rule may use them, the
// ok text included. read_selector refuses them as group names, as a capture would otherwise
// overwrite them.
const char* const kAlways[] = {"collected", "collection_end"};

// Maps the level names of a rule to the letters that read_selector collects. Levels error and
// warning together give the letters "EI", and a line passes if its letter is among them.
const std::map<std::string, char> kLevels = {
    {"error", 'E'}, {"warning", 'I'}, {"configuration", 'X'}, {"detail", 'V'}, {"debug", 'D'}};

// Archive places an example may give, besides trace files and preference files.
const std::set<std::string> kExampleFiles = {"sysversion.txt", "process.txt", "diskinfo.txt", "TOLUMA_DIR",
                                             "chkqmx.txt",     "runinfo.json", "tolumad.cfg",  "admin.cfg",
                                             "portnum.cfg",    "trace"};

struct load_error {
  int line;
  std::string reason;
};

int line_of(const YAML::Node& n) { return n.Mark().line >= 0 ? n.Mark().line + 1 : 0; }

// Never returns, which lets callers use a value straight after the check that would have refused
// it.
[[noreturn]] void refuse(const YAML::Node& n, const std::string& reason) { throw load_error{line_of(n), reason}; }

std::string scalar(const YAML::Node& n, const char* what) {
  if (!n.IsScalar()) refuse(n, std::string(what) + " must be a text");
  return n.as<std::string>();
}

// A whole number that fits a long; refused otherwise.
long whole(const std::string& text, const YAML::Node& n, const char* what) {
  // strtol stops at the first character it cannot use, so "12x" leaves end at the x and is
  // refused. errno is cleared first because strtol sets it on overflow but never resets it, and an
  // old ERANGE would refuse a good number.
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno == ERANGE)
    refuse(n, std::string(what) + " must be a whole number, not '" + text + "'");
  return v;
}

// The numeric fields of conditions and the values each may take, so that
// evaluation never meets a number it cannot compare.
struct number_range {
  const char* field;
  long low, high;
};
// The lookup in check_value goes by field name alone, so a field such as at_least or below has the
// same range in every kind that takes it.
constexpr number_range kNumbers[] = {
    {"module", 0, 9999},  // four digits each in a trace line
    {"site", 0, 9999},
    {"at_least", 1, INT_MAX},
    {"rank", 1, trace_reader::kMaxGroups},  // groups beyond those kept never exist
    {"build", 0, INT_MAX},
    {"build_min", 0, INT_MAX},
    {"build_max", 0, INT_MAX},
    {"system_error", INT_MIN, UINT_MAX},  // an errno or a Windows error code, signed or not
    {"above", INT_MIN, INT_MAX},          // settings are read as int
    {"below", INT_MIN, INT_MAX},
};

// A numeric field's value, checked against its range.
long bounded(const std::string& text, const YAML::Node& n, const number_range& range) {
  long v = whole(text, n, range.field);
  if (v < range.low || v > range.high)
    refuse(n, std::string(range.field) + " must be from " + std::to_string(range.low) + " to " +
                  std::to_string(range.high) + ", not " + text);
  return v;
}

// Just the two lower-case words pass. The evaluator's flag compares with "true" and would read any
// other spelling as false.
bool boolean(const std::string& text, const YAML::Node& n, const char* what) {
  if (text == "true") return true;
  if (text == "false") return false;
  refuse(n, std::string(what) + " must be true or false, not '" + text + "'");
}

// "24h", "90m", "7d" in minutes.
long minutes(const std::string& text, const YAML::Node& n) {
  // The last character gives the unit in minutes, and 0 marks an empty text or an unknown unit.
  // "24h" has unit 60 and value 24 and gives 1440. "7d" is the largest window in days, since 10080
  // / 1440 is 7.
  long unit = text.empty() ? 0 : text.back() == 'm' ? 1 : text.back() == 'h' ? 60 : text.back() == 'd' ? 1440 : 0;
  if (unit == 0) refuse(n, "window must be minutes, hours or days such as 90m, 24h or 7d, not '" + text + "'");
  long v = whole(text.substr(0, text.size() - 1), n, "window");
  // Compared in the unit given, so that no product can overflow.
  if (v <= 0 || v > kMaxWindowMinutes / unit) refuse(n, "window must be more than 0 and at most 7d");
  return v * unit;
}

// Compiles a pattern once at load, so that a bad one is reported with its line. Logging is off
// because the refusal already carries RE2's own message.
std::unique_ptr<RE2> pattern(const std::string& text, const YAML::Node& n) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(kPatternMemory);
  auto re = std::make_unique<RE2>(text, options);
  if (!re->ok()) refuse(n, "pattern '" + text + "' refused: " + re->error());
  return re;
}

// A minute counted from 1970 as the trace writes times, "YYYY/MM/DD HH:MM".
std::string minute_text(int64_t minute) {
  // Division in C++ rounds towards zero, so minutes before 1970 are shifted first to round down.
  // Minute -1 gives day (-1 - 1439) / 1440 = -1 and a rest of 1439, which is 23:59 of the day
  // before. Without the shift the rest would be negative.
  int64_t days = minute >= 0 ? minute / 1440 : (minute - 1439) / 1440;
  int rest = static_cast<int>(minute - days * 1440);
  int64_t y;
  int m, d;
  civil_from_days(days, y, m, d);
  char text[40];
  std::snprintf(text, sizeof text, "%04lld/%02d/%02d %02d:%02d", static_cast<long long>(y), m, d, rest / 60, rest % 60);
  return text;
}

// With its default separator this writes the form that split reads back, so captures can be handed
// from one condition to a later one. Changing the separator here means changing it there too.
std::string join(const std::vector<std::string>& parts, const char* sep = ", ") {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : sep) + p;
  return out;
}

// The text must be longer than the tail, so a bare ".yaml" or ".prf" does not count as a file of
// that type.
bool ends_with(const std::string& s, const char* tail) {
  std::size_t n = std::strlen(tail);
  return s.size() > n && s.compare(s.size() - n, n, tail) == 0;
}

std::string lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 have where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Every finding passes through here, so all have the same keys. An empty remedy or kb becomes null
// rather than an empty text, which lets a reader of the JSON tell that there is none.
json finding_json(const std::string& check, const std::string& status, const std::string& title,
                  const std::string& evidence, const std::vector<std::string>& lines, const std::string& remedy,
                  const std::string& kb) {
  return {{"check", check},
          {"status", status},
          {"title", title},
          {"evidence", evidence},
          {"lines", lines},
          {"remedy", remedy.empty() ? json(nullptr) : json(remedy)},
          {"kb", kb.empty() ? json(nullptr) : json(kb)}};
}

std::string rule_error::text() const {
  return line > 0 ? file + ":" + std::to_string(line) + ": " + reason : file + ": " + reason;
}

namespace {

// Reads rule files into a catalog; throws load_error on the first fault.
class rule_reader {
 public:
  // Reads into into; ids must differ from those of loaded.
  rule_reader(rule_catalog& into, const rule_catalog& loaded, const std::string& file)
      : c_(into), loaded_(loaded), file_(file) {}

  // Appends one rule to the catalog being filled, and its selectors and examples with it. A
  // refusal halfway leaves some of these behind, so the caller must discard the catalog when this
  // throws, as add_text does with its scratch one.
  void read_rule(const YAML::Node& n) {
    if (!n.IsMap()) refuse(n, "a rule must be a mapping of its fields");
    rule_def r;
    r.file = file_;
    r.line = line_of(n);
    allow(n, {"id", "title", "severity", "when", "evidence", "remedy", "kb", "ok", "outcomes", "examples",
              "false_positives"});
    r.id = required(n, "id");
    if (r.id.empty() || r.id.size() > 64 ||
        r.id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
      refuse(n["id"], "id must be 1 to 64 of a-z, 0-9 and _");
    // Ids must be unique across files as well as within one, because evaluate selects a rule by id
    // and examples refer to theirs by id. Both catalogs are searched, as the rules of the current
    // file are not yet among the loaded ones.
    auto unique = [&](const std::vector<rule_def>& rules) {
      for (const rule_def& other : rules)
        if (other.id == r.id) refuse(n["id"], "id " + r.id + " is already used by " + other.file);
    };
    unique(loaded_.rules);
    unique(c_.rules);
    r.title = required(n, "title");
    if (n["kb"]) r.kb = scalar(n["kb"], "kb");
    // Checked to be a text but not stored. The field serves those who read the rule file.
    if (n["false_positives"]) scalar(n["false_positives"], "false_positives");
    if (n["outcomes"]) {
      // With a list of outcomes these four fields would be ambiguous at the top level, so they are
      // refused there rather than ignored.
      for (const char* flat : {"severity", "when", "evidence", "remedy"})
        if (n[flat]) refuse(n[flat], std::string(flat) + " belongs to each outcome when outcomes are given");
      if (!n["outcomes"].IsSequence() || n["outcomes"].size() == 0)
        refuse(n["outcomes"], "outcomes must be a list of at least one outcome");
      for (const YAML::Node& o : n["outcomes"]) {
        if (!o.IsMap()) refuse(o, "an outcome must be a mapping");
        allow(o, {"severity", "when", "evidence", "remedy"});
        r.outcomes.push_back(read_outcome(o));
      }
    } else {
      // A rule without outcomes is read as its own single outcome, since the same four fields then
      // stand directly in its mapping. Evaluation therefore deals with one form only.
      r.outcomes.push_back(read_outcome(n));
    }
    if (n["ok"]) {
      r.ok = scalar(n["ok"], "ok");
      // The ok text is used when no outcome held, so no condition has given it any names. The
      // empty set leaves it just the ones in kAlways.
      check_template(n["ok"], r.ok, {});
    }
    // The rule is moved into the catalog before its examples are read, so the id is taken from the
    // stored rule and no longer from r.
    c_.rules.push_back(std::move(r));
    if (n["examples"]) read_examples(n["examples"], c_.rules.back().id);
  }

 private:
  // The catalog being filled. Selector indexes handed out by this reader count from its start and
  // not from that of loaded_.
  rule_catalog& c_;
  const rule_catalog& loaded_;
  std::string file_;

  static void allow(const YAML::Node& n, std::initializer_list<const char*> names) {
    for (const auto& kv : n) {
      // A key that is no scalar becomes an empty name, which matches no field and is refused like
      // any other unknown one.
      std::string key = kv.first.IsScalar() ? kv.first.as<std::string>() : "";
      if (std::none_of(names.begin(), names.end(), [&](const char* k) { return key == k; }))
        refuse(kv.first, "unknown field '" + key + "'");
    }
  }

  static std::string required(const YAML::Node& n, const char* field) {
    if (!n[field]) refuse(n, std::string("field '") + field + "' is missing");
    std::string v = scalar(n[field], field);
    if (v.empty()) refuse(n[field], std::string(field) + " is empty");
    return v;
  }

  // Reads the condition before it checks the texts, because the names a text may use come from the
  // condition, including the named groups of its message patterns.
  outcome read_outcome(const YAML::Node& n) {
    outcome o;
    o.severity = required(n, "severity");
    if (o.severity != "fail" && o.severity != "warn" && o.severity != "info")
      refuse(n["severity"], "severity must be fail, warn or info, not '" + o.severity + "'");
    if (!n["when"]) refuse(n, "field 'when' is missing");
    o.when = read_condition(n["when"]);
    o.evidence = required(n, "evidence");
    o.remedy = required(n, "remedy");
    std::set<std::string> names;
    binds(o.when, names);
    check_template(n["evidence"], o.evidence, names);
    check_template(n["remedy"], o.remedy, names);
    return o;
  }

  // Every {name} of a text must be one that the condition gives.
  void check_template(const YAML::Node& n, const std::string& text, const std::set<std::string>& names) {
    // Looks at each '{' in turn and takes the name up to the next '}'. For "{count} lines since
    // {first}" it checks count, then first. A lone '}' is ordinary text, but a '{' cannot be
    // written literally.
    for (std::size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1)) {
      std::size_t end = text.find('}', at);
      if (end == std::string::npos) refuse(n, "'{' without its '}'");
      std::string name = text.substr(at + 1, end - at - 1);
      if (!names.count(name) && std::find(std::begin(kAlways), std::end(kAlways), name) == std::end(kAlways))
        refuse(n, "{" + name + "} is not given by the rule's condition");
    }
  }

  // Collects the names from the whole tree, so a text may use one that just a single branch of an
  // any gives. When another branch holds, that name has no value and expand puts nothing in its
  // place.
  void binds(const condition& c, std::set<std::string>& names) {
    for (const condition& s : c.subs) binds(s, names);
    for (const kind_info& k : kKinds)
      if (c.kind == k.name) names.insert(k.binds.begin(), k.binds.end());
    // The selector is an index into the catalog being filled. This lookup is right only while the
    // file is being read, before add_text shifts the indexes.
    if (c.selector >= 0)
      for (const std::string& cap : c_.selectors[c.selector].captures)
        if (!cap.empty()) names.insert(cap);
  }

  condition read_condition(const YAML::Node& n) {
    condition c;
    c.line = line_of(n);
    if (!n.IsMap() || n.size() == 0) refuse(n, "a condition must be a mapping such as {trace: {...}}");
    // A mapping with trace and config side by side reads as an all of the two. Their order is kept
    // because a later condition may use a capture bound by an earlier one.
    if (n.size() > 1) {
      // Several kinds in one mapping: all of them, in their order.
      c.kind = "all";
      for (const auto& kv : n) {
        condition sub = read_one(kv.first, kv.second);
        c.subs.push_back(std::move(sub));
      }
      return c;
    }
    auto kv = *n.begin();
    return read_one(kv.first, kv.second);
  }

  // Turns one kind and its fields into a condition. Fields are kept as lists of text, even single
  // ones, and each is checked here so that the evaluator can convert them without checking again.
  condition read_one(const YAML::Node& key, const YAML::Node& value) {
    condition c;
    c.line = line_of(key);
    c.kind = scalar(key, "a condition's kind");
    if (c.kind == "all" || c.kind == "any") {
      if (!value.IsSequence() || value.size() == 0) refuse(value, c.kind + " must be a list of conditions");
      for (const YAML::Node& s : value) c.subs.push_back(read_condition(s));
      return c;
    }
    if (c.kind == "not") {
      c.subs.push_back(read_condition(value));
      return c;
    }
    auto k = std::find_if(kKinds.begin(), kKinds.end(), [&](const kind_info& i) { return c.kind == i.name; });
    if (k == kKinds.end()) refuse(key, "unknown condition '" + c.kind + "'");
    // A kind that takes no fields, such as config_error, may be written with nothing after its
    // colon, which YAML gives as null.
    if (!value.IsMap() && !(value.IsNull() && k->fields.empty()))
      refuse(value, c.kind + " takes a mapping of its fields");
    for (const auto& f : value) {
      std::string name = scalar(f.first, "a field name");
      if (std::none_of(k->fields.begin(), k->fields.end(), [&](const char* x) { return name == x; }))
        refuse(f.first, "unknown field '" + name + "' of " + c.kind);
      std::vector<std::string>& values = c.fields[name];
      if (f.second.IsSequence()) {
        for (const YAML::Node& v : f.second) values.push_back(scalar(v, name.c_str()));
      } else {
        values.push_back(scalar(f.second, name.c_str()));
      }
      if (values.empty()) refuse(f.second, name + " is an empty list");
      // These three fields mean "one of" or "none of" and so may hold a list. The evaluator reads
      // just the first value of all others, so a second would be ignored without this refusal.
      if (values.size() > 1 && name != "level" && name != "system_error" && name != "note_not")
        refuse(f.second, name + " takes one value");
      check_value(c, name, values, f.second);
    }
    // Comes after the loop because read_selector converts the fields without testing them and
    // relies on check_value having accepted each.
    if (c.kind == "trace") c.selector = read_selector(c, value);
    if (c.kind == "config" && c.fields.count("matches"))
      c.matches = pattern(c.fields["matches"][0], value["matches"]);
    need(c, value, "node", "setting");
    need(c, value, "process", "name");
    return c;
  }

  // Does nothing for conditions of another kind, so read_one can call it for each requirement
  // without a test of its own.
  static void need(const condition& c, const YAML::Node& n, const char* kind, const char* field) {
    if (c.kind == kind && !c.fields.count(field)) refuse(n, std::string(kind) + " needs its field '" + field + "'");
  }

  // Values checked once, at load, so that evaluation never meets a bad one.
  static void check_value(const condition& c, const std::string& name, const std::vector<std::string>& values,
                          const YAML::Node& n) {
    static const std::set<std::string> flags = {"present", "absent", "overrides", "full", "installation",
                                                "stopped", "missing", "after_collection"};
    const number_range* range = nullptr;
    // A field without a range leaves the pointer null and its text unchecked here. The texts of
    // fields such as at_least are parsed now only to refuse bad ones; the numbers are parsed again
    // where they are used.
    for (const number_range& r : kNumbers)
      if (name == r.field) range = &r;
    for (const std::string& v : values) {
      if (flags.count(name)) boolean(v, n, name.c_str());
      if (range) bounded(v, n, *range);
      if (name == "level" && !kLevels.count(v))
        refuse(n, "level must be error, warning, configuration, detail or debug, not '" + v + "'");
    }
    if (name == "window") minutes(values[0], n);
    // Depends on the kind because the run condition has a field of the same name, which may name
    // any setting of the run record.
    if (name == "setting" && c.kind == "node" && values[0] != "port" && values[0] != "admin_server" &&
        values[0] != "no_daemon")
      refuse(n, "setting must be port, admin_server or no_daemon");
    if (name == "file" && values[0] != "tolumad.cfg" && values[0] != "preference")
      refuse(n, "file must be tolumad.cfg or preference");
    if (name == "record" && values[0] != "present" && values[0] != "absent" && values[0] != "unreadable")
      refuse(n, "record must be present, absent or unreadable");
  }

  // Builds the line selector of a trace condition and returns its index in the catalog being
  // filled. The condition keeps just that index, and the same index finds its tally at evaluation.
  int read_selector(const condition& c, const YAML::Node& n) {
    line_selector s;
    auto one = [&](const char* f) { return c.fields.count(f) ? c.fields.at(f)[0] : std::string(); };
    // Without a level the letters stay empty, which compile takes to mean lines of every level.
    if (c.fields.count("level"))
      for (const std::string& l : c.fields.at("level")) s.letters += kLevels.at(l);
    s.program = one("program");
    s.function = one("function");
    if (c.fields.count("module")) s.module = std::strtol(one("module").c_str(), nullptr, 10);
    if (c.fields.count("site")) s.site = std::strtol(one("site").c_str(), nullptr, 10);
    if (c.fields.count("system_error"))
      for (const std::string& code : c.fields.at("system_error")) s.codes.push_back(std::strtol(code.c_str(), nullptr, 10));
    if (c.fields.count("window")) s.window = minutes(one("window"), n["window"]);
    if (c.fields.count("at_least")) s.at_least = std::strtol(one("at_least").c_str(), nullptr, 10);
    s.after = one("after_collection") == "true";
    // A window ends with the collection while after_collection looks only past its end, so no line
    // could satisfy both.
    if (s.after && s.window >= 0) refuse(n["window"], "a window and after_collection exclude each other");
    if (c.fields.count("message")) {
      s.message = pattern(one("message"), n["message"]);
      // One entry for each capturing group, empty for those without a name. RE2 numbers groups
      // from 1 and this list from 0, so in "(a)(?P<drive>b)" the group drive is number 2 and its
      // name goes to entry 1.
      s.captures.assign(s.message->NumberOfCapturingGroups(), "");
      for (const auto& [name, index] : s.message->NamedCapturingGroups()) {
        for (const char* const* k = std::begin(kAlways); k != std::end(kAlways); ++k)
          if (name == *k) refuse(n["message"], "the group name " + name + " is reserved");
        s.captures[index - 1] = name;
      }
    }
    c_.selectors.push_back(std::move(s));
    return static_cast<int>(c_.selectors.size() - 1);
  }

  // Each example gives archive files as texts, with whether the rule should fire on them and
  // optionally the severity and evidence to expect. Name and fires are required; every other key
  // must be an expected result or a file the archive may hold.
  void read_examples(const YAML::Node& n, const std::string& id) {
    if (!n.IsSequence()) refuse(n, "examples must be a list");
    for (const YAML::Node& e : n) {
      if (!e.IsMap()) refuse(e, "an example must be a mapping");
      rule_example x;
      x.rule_id = id;
      x.file = file_;
      x.line = line_of(e);
      x.name = required(e, "name");
      if (!e["fires"]) refuse(e, "field 'fires' is missing");
      x.fires = boolean(scalar(e["fires"], "fires"), e["fires"], "fires");
      for (const auto& kv : e) {
        std::string key = scalar(kv.first, "a field name");
        if (key == "name" || key == "fires") continue;
        if (key == "evidence") {
          x.evidence = scalar(kv.second, "evidence");
        } else if (key == "severity") {
          x.severity = scalar(kv.second, "severity");
        } else if (kExampleFiles.count(key) || ends_with(key, ".lg1") || ends_with(key, ".lg2") ||
                   ends_with(key, ".prf")) {
          // The key trace is a short form for one fixed trace file, so an example needs no path
          // when the name of the file does not matter.
          x.files.emplace_back(key == "trace" ? "log/tolumad5.lg1" : key, scalar(kv.second, key.c_str()));
        } else {
          refuse(kv.first, "unknown field '" + key + "' of an example");
        }
      }
      c_.examples.push_back(std::move(x));
    }
  }
};

// YAML allows no key twice in one mapping, and yaml-cpp would keep one of
// them silently: a repeated key is refused. The depth was bounded by the
// check before the file was loaded.
void no_repeated_keys(const YAML::Node& n) {
  if (n.IsSequence())
    for (const YAML::Node& item : n) no_repeated_keys(item);
  if (!n.IsMap()) return;
  std::map<std::string, int> keys;  // the scalar keys, with their lines
  for (const auto& kv : n) {
    if (kv.first.IsScalar()) {
      // emplace keeps the first entry when the key is already there and returns it, which gives
      // the message the line of the first use.
      auto [first, added] = keys.emplace(kv.first.Scalar(), line_of(kv.first));
      if (!added)
        refuse(kv.first, "key '" + kv.first.Scalar() + "' given twice (first on line " +
                             std::to_string(first->second) + ")");
    }
    no_repeated_keys(kv.second);
  }
}

// Reads a rule file: a regular file of at most kRuleFileMax bytes. Opened
// without waiting (a FIFO would block the open), then its type taken from
// the open file; the read is bounded by the limit, not by the size that
// fstat gave. False with the reason otherwise.
bool read_rule_file(const std::string& path, std::string& text, std::string& reason) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (!ok) {
    reason = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    reason = S_ISDIR(st.st_mode)    ? "a directory, not a rule file"
             : S_ISFIFO(st.st_mode) ? "a FIFO, not a regular file"
             : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device, not a regular file"
                                                         : "not a regular file";
    ok = false;
  }
  text.clear();
  char buffer[65536];
  while (ok) {
    // Asks for at most one byte beyond the limit. Reaching that byte proves the file too large
    // without reading the rest, and the difference cannot reach 0 because the loop ends as soon as
    // the limit is passed.
    ssize_t got = read(fd, buffer, std::min(sizeof buffer, kRuleFileMax + 1 - text.size()));
    // A signal can interrupt a read before any byte arrives. That is no failure, so the read is
    // repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      reason = std::strerror(errno);
      ok = false;
    } else if (got == 0) {
      break;
    } else {
      text.append(buffer, static_cast<std::size_t>(got));
      if (text.size() > kRuleFileMax) {
        reason = "larger than " + std::to_string(kRuleFileMax >> 20) + " MiB; a rule file is at most that";
        ok = false;
      }
    }
  }
  close(fd);
  return ok;
}

}  // namespace

rule_set::rule_set() : catalog_(std::make_unique<rule_catalog>()) {}
rule_set::~rule_set() = default;
std::size_t rule_set::size() const { return catalog_->rules.size(); }
const std::vector<rule_example>& rule_set::examples() const { return catalog_->examples; }

std::vector<rule_info> rule_set::list() const {
  std::vector<rule_info> out;
  for (const rule_def& r : catalog_->rules) out.push_back({r.id, r.file, r.line});
  return out;
}

// Loads one file completely or not at all. It does not touch the compiled set, so compile must run
// after the last file is added for the new patterns to take part in it.
bool rule_set::add_text(const std::string& file, const std::string& text, rule_error& error) {
  // A refused file leaves nothing behind: the catalog is only extended
  // once the whole file has been read.
  rule_catalog scratch;
  yaml_error refused;
  // Runs before yaml-cpp sees the text, as no_repeated_keys recurses through the document and
  // relies on the depth limit of this check.
  if (!yaml_check(text, refused)) {
    error = {file, refused.line, refused.reason};
    return false;
  }
  try {
    // The reader gets the loaded catalog just to compare ids. All it reads goes into scratch,
    // which is dropped on either of the two exceptions below.
    rule_reader reader(scratch, *catalog_, file);
    YAML::Node doc = YAML::Load(text);
    no_repeated_keys(doc);
    if (doc.IsSequence()) {
      for (const YAML::Node& r : doc) reader.read_rule(r);
    } else if (doc.IsMap()) {
      reader.read_rule(doc);
    } else {
      throw load_error{0, "a rule file holds one rule (a mapping) or a list of rules"};
    }
  } catch (const load_error& e) {
    error = {file, e.line, e.reason};
    return false;
  } catch (const YAML::Exception& e) {
    error = {file, e.mark.line >= 0 ? e.mark.line + 1 : 0, e.msg};
    return false;
  }
  // Selectors were numbered from 0 in the scratch catalog: move them past
  // the ones already loaded.
  int base = static_cast<int>(catalog_->selectors.size());
  std::function<void(condition&)> shift = [&](condition& c) {
    // A negative index marks a condition without a selector and has to stay negative.
    if (c.selector >= 0) c.selector += base;
    for (condition& s : c.subs) shift(s);
  };
  for (rule_def& r : scratch.rules) {
    for (outcome& o : r.outcomes) shift(o.when);
    catalog_->rules.push_back(std::move(r));
  }
  for (line_selector& s : scratch.selectors) catalog_->selectors.push_back(std::move(s));
  for (rule_example& x : scratch.examples) catalog_->examples.push_back(std::move(x));
  return true;
}

// Stops at the first file refused. The files before it remain loaded, because add_text undoes only
// its own file.
bool rule_set::add_builtin(rule_error& error) {
  for (const builtin_rule_file& f : builtin_rule_files())
    if (!add_text("rules/" + std::string(f.name), std::string(f.data, f.size), error)) return false;
  return true;
}

bool rule_set::add_directory(const std::string& dir, rule_error& error) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    error = {dir, 0, std::strerror(errno)};
    return false;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name[0] != '.' && (ends_with(name, ".yaml") || ends_with(name, ".yml"))) names.push_back(name);
  }
  closedir(d);
  // readdir returns names in no defined order. Sorting makes the order of loading, and with it the
  // order of findings and the file blamed for a repeated id, the same on every machine.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = dir + "/" + name, text, reason;
    if (!read_rule_file(path, text, reason)) {
      error = {path, 0, reason};
      return false;
    }
    if (!add_text(path, text, error)) return false;
  }
  return true;
}

namespace {

// Where a selector was written: the rule and the line of its condition.
struct selector_origin {
  // Points into the catalog's list of rules, so an origin is valid only while no rule is added.
  const rule_def* rule = nullptr;
  int line = 0;
};

// Selectors do not record where they came from, so the conditions are walked to find out. The
// result has one entry for each selector, at the selector's own index.
std::vector<selector_origin> selector_origins(const rule_catalog& c) {
  std::vector<selector_origin> out(c.selectors.size());
  std::function<void(const rule_def&, const condition&)> walk = [&](const rule_def& r, const condition& cond) {
    if (cond.selector >= 0) out[cond.selector] = {&r, cond.line};
    for (const condition& sub : cond.subs) walk(r, sub);
  };
  for (const rule_def& r : c.rules)
    for (const outcome& o : r.outcomes) walk(r, o.when);
  return out;
}

rule_error origin_error(const selector_origin& o, const std::string& reason) {
  return {o.rule->file, o.line, "rule " + o.rule->id + ": " + reason};
}

// Shared by compile and set_compiles, so that a trial compile in search of the pattern at fault
// meets the same limits as the real one.
RE2::Options set_options() {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(kPatternMemory);
  return options;
}

// Whether a set of count patterns of the catalog's set, from the first-th
// on, compiles within the memory budget.
bool set_compiles(const rule_catalog& c, std::size_t first, std::size_t count) {
  RE2::Set set(set_options(), RE2::UNANCHORED);
  for (std::size_t k = first; k < first + count; ++k)
    if (set.Add(c.selectors[c.set_selector[k]].message->pattern(), nullptr) < 0) return false;
  return set.Compile();
}

// Why the set of all patterns does not compile: the first pattern, in the
// order of loading, with which the patterns up to it no longer fit the
// budget (found by halving), and whether it fits alone.
rule_error set_memory_error(const rule_catalog& c, const std::vector<selector_origin>& origins) {
  std::size_t fits = 0, fails = c.set_selector.size();  // a prefix that compiles, one that does not
  // Keeps the rule that the first fits patterns compile and the first fails do not. With 8
  // patterns of which the first 5 compile, it tries 4, 6 and 5, and ends with fits 5 and fails 6,
  // so pattern 6 at index 5 is reported.
  while (fails - fits > 1) {
    std::size_t mid = fits + (fails - fits) / 2;
    (set_compiles(c, 0, mid) ? fits : fails) = mid;
  }
  std::string budget = std::to_string(kPatternMemory >> 20) + " MiB";
  const selector_origin& o = origins[c.set_selector[fails - 1]];
  // Tried alone to tell a pattern that is too large by itself from one that merely came last to a
  // full budget, as the author of the rule must act differently on each.
  if (!set_compiles(c, fails - 1, 1))
    return origin_error(o, "the message pattern needs more memory than the " + budget + " allowed");
  return origin_error(o, "with this message pattern the line patterns of all rules together need more memory than "
                         "the " + budget + " allowed");
}

}  // namespace

// Builds the one set that matches all line patterns together, along with the lists that lead from
// a match back to its selector. It starts from empty each time, so it can be called again after
// more rules are added.
bool rule_set::compile(rule_error& error) {
  catalog_->set = std::make_unique<RE2::Set>(set_options(), RE2::UNANCHORED);
  catalog_->set_selector.clear();
  catalog_->unpatterned.clear();
  for (std::vector<int>& letter : catalog_->patterned_by_letter) letter.clear();
  std::vector<selector_origin> origins = selector_origins(*catalog_);
  for (std::size_t i = 0; i < catalog_->selectors.size(); ++i) {
    const line_selector& s = catalog_->selectors[i];
    if (!s.message) {
      // Selectors without a message pattern cannot be part of the set and are listed apart, so
      // that they can be tested by their other fields.
      catalog_->unpatterned.push_back(static_cast<int>(i));
      continue;
    }
    // The groups of a line are extracted for the lines a finding keeps;
    // their cost grows faster than their number.
    int groups = s.message->NumberOfCapturingGroups();
    if (groups > kMaxCaptureGroups) {
      error = origin_error(origins[i], "the message pattern has " + std::to_string(groups) + " groups, more than the " +
                                           std::to_string(kMaxCaptureGroups) + " allowed");
      return false;
    }
    std::string why;
    if (catalog_->set->Add(s.message->pattern(), &why) < 0) {
      error = origin_error(origins[i], "RE2 refuses the message pattern: " + why);
      return false;
    }
    // RE2::Set numbers its patterns in the order they are added, so entry k here is the selector
    // of pattern k. The push must stay paired with the successful Add above, or every later match
    // would be credited to the wrong selector.
    catalog_->set_selector.push_back(static_cast<int>(i));
    // Lists the selector under each letter it accepts, so the lookup for a line is a single index
    // by its letter. Empty letters put it under all 256.
    for (int letter = 0; letter < 256; ++letter)
      if (s.letters.empty() || s.letters.find(static_cast<char>(letter)) != std::string::npos)
        catalog_->patterned_by_letter[letter].push_back(static_cast<int>(i));
  }
  // Compiling is skipped when there are no patterns. A failure here is about memory, since each
  // pattern was already accepted when it was added.
  if (!catalog_->set_selector.empty() && !catalog_->set->Compile()) {
    error = set_memory_error(*catalog_, origins);
    return false;
  }
  return true;
}

struct rule_run::state {
  line_query query;
  // Holds one tally for each selector the catalog had when the run was made, so all rules must be
  // loaded before that.
  selection_tallies tallies;
  // Kept between lines so that its memory is reused instead of being allocated for each trace
  // line.
  std::vector<int> hits;  // scratch for one line
  // A reference into the rule set, which must therefore outlive the run.
  const rule_catalog& c;
  explicit state(const rule_set& rules)
      : query(rules), tallies(rules.catalog().selectors.size()), c(rules.catalog()) {}
};

rule_run::rule_run(const rule_set& rules) : state_(std::make_unique<state>(rules)) {}
// Defined here because unique_ptr needs the complete type of state to delete it, and that type
// exists only in this file.
rule_run::~rule_run() = default;

void rule_run::line(const trace_fields& f, const std::string& member, const char* text, std::size_t size) {
  // Drops a line by its letter before the event is built, which spares most of the work for levels
  // that no rule asks about.
  if (!state_->query.takes(f.letter)) return;
  trace_event e = trace_event_of(f, member, text, size);
  state_->query.match(e, state_->hits);
  // A line may match several selectors and is counted for each of them. A hit is a selector's
  // index, which is also the index of its tally.
  for (int hit : state_->hits) state_->tallies.count(static_cast<std::size_t>(hit), e);
}

namespace {

using bindings = std::map<std::string, std::string>;

// Goes through the text once and does not look again at what it inserts, so a '{' inside a trace
// line or a setting stays as it is. With count bound to 3, "{count} lines" gives "3 lines". A name
// without a value gives nothing.
std::string expand(const std::string& text, const bindings& b) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t open; (open = text.find('{', at)) != std::string::npos;) {
    std::size_t close = text.find('}', open);
    if (close == std::string::npos) break;
    out += text.substr(at, open - at);
    auto it = b.find(text.substr(open + 1, close - open - 1));
    out += it != b.end() ? it->second : "";
    at = close + 1;
  }
  return out + text.substr(at);
}

std::string str(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  // The replace handler matters because dump throws by default on bytes that are not valid UTF-8,
  // and values taken from an archive may hold such bytes.
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string field(const condition& c, const char* name, const std::string& fallback = "") {
  auto it = c.fields.find(name);
  return it == c.fields.end() ? fallback : it->second[0];
}

bool flag(const condition& c, const char* name, bool fallback) {
  auto it = c.fields.find(name);
  return it == c.fields.end() ? fallback : it->second[0] == "true";
}

// Converts without testing, which is sound because check_value refused any text that is not a
// number in range.
long num(const condition& c, const char* name, long fallback) {
  auto it = c.fields.find(name);
  return it == c.fields.end() ? fallback : std::strtol(it->second[0].c_str(), nullptr, 10);
}

// Follows a path of keys and returns a null value when a step is missing or is no object, so
// callers can test the result or loop over it without checking each level. The null is static
// because a reference to it is returned.
const json& at(const json& j, std::initializer_list<const char*> path) {
  static const json none;
  const json* cur = &j;
  for (const char* key : path) {
    if (!cur->is_object() || !cur->contains(key)) return none;
    cur = &(*cur)[key];
  }
  return *cur;
}

// A setting's text as the product reads a number: its leading digits, 0
// when there are none (beyond the range of long, the nearest end of it).
long number_of(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// The values of a capture, as a trace condition binds them ("a, b").
std::vector<std::string> split(const std::string& values) {
  std::vector<std::string> out;
  // The added separator ends the last value like the others. "a, b" becomes "a, b, " and gives a
  // and b, while an empty text gives a separator at position 0 and so no value.
  std::string all = values + ", ";
  for (std::size_t from = 0, comma; (comma = all.find(", ", from)) != std::string::npos; from = comma + 2)
    if (comma > from) out.push_back(all.substr(from, comma - from));
  return out;
}

bool among(const std::string& value, const std::string& values) {
  std::vector<std::string> all = split(values);
  return std::find(all.begin(), all.end(), value) != all.end();
}

// The volume root of a drive text: "E:", "e:\", "E:\path" -> "e:\".
std::string root_of(const std::string& drive) {
  // Both the drives from trace lines and those of the disk report are compared in lower case. A
  // text without a colon in second place is kept whole, so it matches only a root written the same
  // way.
  if (drive.size() < 2 || drive[1] != ':') return lower(drive);
  return lower(drive.substr(0, 2)) + "\\";
}

// Tests conditions against the summary and the line tallies, both of which it only refers to. Its
// methods may write to the bindings and still return false, so a caller that goes on after a false
// must have given them a copy.
struct evaluator {
  const rule_catalog& c;
  const std::vector<line_tally>& tallies;
  const json& s;
  int64_t start = -1, end = -1;  // the collection's times, seconds

  bool eval(const condition& cond, bindings& b, std::vector<std::string>& lines) const {
    const std::string& k = cond.kind;
    if (k == "all") {
      // Stops at the first condition that fails. All conditions share one set of bindings, so a
      // later one sees the captures of an earlier one and also replaces any name both of them
      // give, such as count.
      for (const condition& sub : cond.subs)
        if (!eval(sub, b, lines)) return false;
      return true;
    }
    if (k == "any") {
      for (const condition& sub : cond.subs) {
        // Each alternative works on copies, so one that fails halfway leaves no names or lines in
        // the evidence of the one that holds. The first that holds wins and the rest are not
        // tried.
        bindings tried = b;
        std::vector<std::string> tried_lines = lines;
        if (eval(sub, tried, tried_lines)) {
          b = std::move(tried);
          lines = std::move(tried_lines);
          return true;
        }
      }
      return false;
    }
    if (k == "not") {
      // The condition inside may read captures bound earlier, hence the copy. What it binds and
      // the lines it finds are dropped, because a negated condition has nothing to show.
      bindings scratch = b;
      std::vector<std::string> scratch_lines;
      return !eval(cond.subs[0], scratch, scratch_lines);
    }
    if (k == "trace") return trace(cond, b, lines);
    if (k == "config") return config(cond, b);
    if (k == "config_error") return config_error(b);
    if (k == "node") return node(cond, b);
    if (k == "process") return process(cond, b);
    if (k == "volume") return volume(cond, b);
    if (k == "windows") return windows(cond, b);
    if (k == "run") return run(cond, b);
    if (k == "network_check") return network(cond, b);
    if (k == "unparsed") return unparsed(cond, b);
    return group(cond, b);
  }

  // Adds up the selector's minutes that fall in the wanted span. The count comes from the tally by
  // minute, while the shown lines, captures and error code come from the examples kept, which may
  // be fewer.
  bool trace(const condition& cond, bindings& b, std::vector<std::string>& lines) const {
    const line_selector& sel = c.selectors[cond.selector];
    const line_tally& t = tallies[cond.selector];
    // Every span is measured against the end of the collection, so without a known end no trace
    // condition can hold.
    if (end < 0) return false;
    int64_t end_minute = end / 60;
    // A window reaches back from the start of the collection, not from its end. With start at
    // 36000 seconds and a window of 60 minutes it begins at minute (36000 - 3600) / 60 = 540.
    // Without a window all earlier minutes count.
    int64_t since = sel.window >= 0 ? (start - sel.window * 60) / 60 : INT64_MIN;
    auto inside = [&](int64_t minute) { return sel.after ? minute > end_minute : minute >= since && minute <= end_minute; };
    int64_t count = 0, first = INT64_MAX, last = INT64_MIN;
    for (const auto& [minute, n] : t.minutes)
      if (inside(minute)) {
        count += n;
        first = std::min(first, minute);
        last = std::max(last, minute);
      }
    // The test for 0 stands on its own because first and last still hold their extreme starting
    // values when nothing was counted, and must not be turned into a time.
    if (count < sel.at_least || count == 0) return false;
    b["count"] = std::to_string(count);
    b["first"] = minute_text(first);
    b["last"] = minute_text(last);
    if (sel.window >= 0) b["window"] = minute_text(since);
    std::vector<const line_tally::example*> shown;
    for (const line_tally::example& e : t.latest)
      if (inside(e.at / 60)) shown.push_back(&e);
    // The examples are put in order of time, with their sequence number deciding between equal
    // times. What follows relies on it: the last entry is the latest line, and captures reads from
    // the back.
    std::sort(shown.begin(), shown.end(),
              [](auto* a, auto* x) { return a->at != x->at ? a->at < x->at : a->seq < x->seq; });
    captures(sel, shown, b);
    if (!shown.empty() && shown.back()->error) {
      b["code"] = std::to_string(shown.back()->error->code);
      b["error_text"] = shown.back()->error->text;
    }
    // Skips the older examples when there are too many. With 8 kept and 5 to show it starts at
    // index 3, so the lines still read from older to newer.
    std::size_t from = shown.size() > kLinesShown ? shown.size() - kLinesShown : 0;
    for (std::size_t i = from; i < shown.size(); ++i) lines.push_back(shown[i]->member + ": " + shown[i]->line);
    return true;
  }

  // Each named capture: its values among the lines kept, the latest first.
  // The groups are extracted here, from the few lines kept, rather than
  // from every line as it is read: a line costs the same however many
  // groups its patterns have.
  static void captures(const line_selector& sel, const std::vector<const line_tally::example*>& kept, bindings& b) {
    // RE2 does less work when fewer groups are asked for, so unnamed groups at the end are left
    // out. Captures "a", "", "b", "" give 3 groups; the unnamed one in the middle stays, as groups
    // are found by position.
    std::size_t groups = sel.captures.size();  // up to the last named one
    while (groups > 0 && sel.captures[groups - 1].empty()) --groups;
    if (groups == 0) return;
    std::vector<std::vector<std::string>> values(groups);
    // One more than the groups, because entry 0 receives the whole match and group g stands at g +
    // 1.
    std::vector<re2::StringPiece> found(groups + 1);
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
      std::string_view line = (*it)->line;
      re2::StringPiece message = line.substr(std::min((*it)->message_at, line.size()));
      if (!sel.message->Match(message, 0, message.size(), RE2::UNANCHORED, found.data(),
                              static_cast<int>(found.size())))
        continue;
      for (std::size_t g = 0; g < groups; ++g) {
        std::string value(found[g + 1]);
        // A group that took no part in the match is empty and gives no value. Values already seen
        // are skipped, so each is listed once, at the place of its latest line.
        if (!value.empty() && std::find(values[g].begin(), values[g].end(), value) == values[g].end())
          values[g].push_back(std::move(value));
      }
    }
    for (std::size_t g = 0; g < groups; ++g)
      if (!sel.captures[g].empty()) b[sel.captures[g]] = join(values[g]);
  }

  // All tests given must pass, and a condition without any accepts every value. above and below
  // exclude the limit itself, so above 10 holds for "11" but not for "10".
  bool compare(const condition& cond, const std::string& value, bindings& b) const {
    if (cond.fields.count("equals") && value != field(cond, "equals")) return false;
    if (cond.matches && !RE2::PartialMatch(value, *cond.matches)) return false;
    if (cond.fields.count("above") && !(number_of(value) > num(cond, "above", 0))) return false;
    if (cond.fields.count("below") && !(number_of(value) < num(cond, "below", 0))) return false;
    b["value"] = value;
    return true;
  }

  bool config(const condition& cond, bindings& b) const {
    bool want = flag(cond, "present", true);
    std::string name = field(cond, "name");
    std::vector<std::pair<std::string, const json*>> files;
    if (field(cond, "file", "tolumad.cfg") == "tolumad.cfg") {
      if (at(s, {"configuration", "tolumad_cfg", "present"}) == true)
        files.emplace_back("tolumad.cfg", &at(s, {"configuration", "tolumad_cfg", "pairs"}));
    } else {
      for (const json& p : at(s, {"configuration", "preference_files"}))
        files.emplace_back(str(p["member"]), &p["pairs"]);
    }
    if (name.empty()) {  // the file itself
      // Holds when the file's presence is what was asked for. For preference files, one is enough
      // to count as present.
      if (!files.empty() != want) return false;
      b["file"] = files.empty() ? field(cond, "file", "tolumad.cfg") : files[0].first;
      return true;
    }
    for (const auto& [file, pairs] : files)
      for (const json& p : *pairs) {
        if (!p.is_object() || str(p["name"]) != name) continue;
        // The first pair of a name is the one the product uses.
        bindings tried = b;
        // When the first pair fails the comparison, later pairs of that name in the same file are
        // not tried, but the next file still is. The value is compared in a copy, so a failed file
        // leaves no bindings.
        if (want && compare(cond, str(p["value"]), tried)) {
          tried["name"] = name;
          tried["file"] = file;
          b = tried;
          return true;
        }
        // The name must be missing from every file for present: false to hold, so one occurrence
        // decides it whatever its value.
        if (!want) return false;
        break;
      }
    if (!want) {
      b["name"] = name;
      b["file"] = files.empty() ? "" : files[0].first;
    }
    return !want;
  }

  // Holds when the summary reports an error in tolumad.cfg, and lists the pairs lost by it as
  // "NAME 'value'". With no pair lost the text says nothing was, so the evidence still reads as a
  // sentence.
  bool config_error(bindings& b) const {
    const json& e = at(s, {"configuration", "tolumad_cfg", "error"});
    if (!e.is_object()) return false;
    std::vector<std::string> lost;
    for (const json& p : e["lost_pairs"]) lost.push_back(str(p["name"]) + " '" + str(p["value"]) + "'");
    b["line"] = str(e["line"]);
    b["text"] = str(e["text"]);
    b["reason"] = str(e["reason"]);
    b["lost"] = lost.empty() ? "nothing" : join(lost);
    b["lost_count"] = std::to_string(lost.size());
    return true;
  }

  bool node(const condition& cond, bindings& b) const {
    std::string setting = field(cond, "setting");
    const json& n = at(s, {"configuration", "node", setting.c_str()});
    if (!n.is_object()) return false;
    std::string value = str(n["value"]), source = str(n["source"]);
    if (cond.fields.count("source") && source != field(cond, "source")) return false;
    if (cond.fields.count("equals") && value != field(cond, "equals")) return false;
    // Needs an earlier condition in the same all that bound the capture. Without it the list of
    // values is empty and the condition fails.
    if (cond.fields.count("capture") && !among(value, b[field(cond, "capture")])) return false;
    if (cond.fields.count("overrides")) {
      // A node file that decided the setting while tolumad.cfg holds
      // another value for it.
      const char* file = setting == "port" ? "portnum.cfg" : setting == "admin_server" ? "admin.cfg" : nullptr;
      const char* pair = setting == "port" ? "PORT_NUMBER" : "ADMINSERVER";
      bool overrides = false;
      if (file != nullptr && source == file)
        for (const json& p : at(s, {"configuration", "tolumad_cfg", "pairs"}))
          if (str(p["name"]) == pair) {
            std::string pv = str(p["value"]);
            // Ports are compared as numbers, so "1500" and "01500" do not count as different,
            // while server names are compared as text.
            overrides = setting == "port" ? number_of(pv) != number_of(value) : pv != value;
            b["pair"] = pair;
            b["pair_value"] = pv;
            break;
          }
      // The setting no_daemon has no node file of its own, so it never counts as overridden and
      // only overrides: false can hold for it.
      if (overrides != flag(cond, "overrides", true)) return false;
    }
    // Added after the comparisons above, so equals and capture are tested against the server's
    // name alone while the evidence shows name and port.
    if (setting == "admin_server" && !n["port"].is_null()) value += ":" + str(n["port"]);
    b["setting"] = setting;
    b["value"] = value;
    b["source"] = source;
    return true;
  }

  bool process(const condition& cond, bindings& b) const {
    const json& list = at(s, {"processes", "list"});
    if (!list.is_array() || list.empty()) return false;  // no process list: nothing to say
    std::string name = lower(field(cond, "name"));
    int64_t count = 0;
    // Adds 1 for each process of that name, with case ignored on both sides.
    for (const json& p : list) count += lower(str(p["name"])) == name;
    b["name"] = field(cond, "name");
    b["count"] = std::to_string(count);
    // Holds when being missing is what was asked for. Two matching processes satisfy absent:
    // false, and none satisfies absent: true.
    return (count == 0) == flag(cond, "absent", false);
  }

  bool volume(const condition& cond, bindings& b) const {
    const json& disks = s["disks"];
    if (cond.fields.count("capture")) {
      // Drives named by an earlier condition's capture, against the disk report.
      std::vector<std::string> missing, present;
      for (const std::string& value : split(b[field(cond, "capture")])) {
        std::string root = root_of(value);
        if (root.empty()) continue;
        bool listed = std::any_of(disks.begin(), disks.end(), [&](const json& v) { return lower(str(v["root"])) == root; });
        (listed ? present : missing).push_back(root);
      }
      // With a capture the default is to look for drives missing from the report. One such drive
      // is enough, and just the drives on the side asked for are named in the evidence.
      bool absent = flag(cond, "absent", true);
      if (absent ? missing.empty() : present.empty()) return false;
      b["volume"] = join(absent ? missing : present);
      return true;
    }
    // Without a capture the first volume that passes every given test is taken, so the evidence
    // describes one volume even when several qualify.
    for (const json& v : disks) {
      if (cond.fields.count("full") && v["marked"].get<bool>() != flag(cond, "full", true)) continue;
      if (cond.fields.count("installation") && v["installation"].get<bool>() != flag(cond, "installation", true))
        continue;
      b["volume"] = str(v["root"]);
      b["used_percent"] = str(v.value("used_percent", json()));
      b["free_gib"] = str(v.value("free_gib", json()));
      b["label"] = str(v["label"]);
      return true;
    }
    return false;
  }

  bool windows(const condition& cond, bindings& b) const {
    const json& build = at(s, {"system", "build"});
    if (!build.is_number()) return false;
    long n = build.get<long>();
    if (cond.fields.count("build") && n != num(cond, "build", 0)) return false;
    // A bound that is not given falls back to the end of the range of long and so excludes
    // nothing. Both bounds are inclusive.
    if (n < num(cond, "build_min", LONG_MIN) || n > num(cond, "build_max", LONG_MAX)) return false;
    b["build"] = std::to_string(n);
    b["release"] = str(at(s, {"system", "release"}));
    b["text"] = str(at(s, {"system", "text"}));
    return true;
  }

  // Up to four tests in one condition: the record, a step, the notes and a setting. Those given
  // must all hold, and each binds its own names.
  bool run(const condition& cond, bindings& b) const {
    const json& r = s["run"];
    if (cond.fields.count("record")) {
      if (str(r["record"]) != field(cond, "record")) return false;
      b["record"] = str(r["record"]);
    }
    if (cond.fields.count("step")) {
      bool found = false;
      for (const json& step : at(s, {"run", "steps"}))
        if (step.is_object() && str(step.value("name", json())) == field(cond, "step") &&
            str(step.value("status", json())) == field(cond, "status", "failed")) {
          b["step"] = field(cond, "step");
          b["status"] = str(step["status"]);
          found = true;
        }
      if (!found) return false;
    }
    if (cond.fields.count("note")) {
      std::string kind = field(cond, "note");
      int64_t count = 0;
      for (const json& note : at(s, {"run", "notes"})) {
        if (!note.is_object()) continue;
        std::string note_kind = str(note.value("kind", json()));
        auto excluded = cond.fields.find("note_not");
        if ((kind != "any" && note_kind != kind) ||
            (excluded != cond.fields.end() &&
             std::count(excluded->second.begin(), excluded->second.end(), note_kind) != 0))
          continue;
        // Counts every note that passes but describes only the first, so the evidence stays short
        // however many there are.
        if (count++ == 0) {
          std::string first = (note_kind.empty() ? "note" : note_kind) + " " + str(note.value("path", json()));
          const json& filled = at(note, {"figures", "filled_bytes"});
          if (!filled.is_null()) first += ", " + str(filled) + " bytes filled with zeros";
          b["note"] = first;
        }
      }
      if (count == 0) return false;
      b["count"] = std::to_string(count);
    }
    if (cond.fields.count("setting")) {
      const json& setting = at(s, {"run", "settings", field(cond, "setting").c_str()});
      if (!setting.is_object()) return false;
      // The run record is outside input: any field may be missing.
      const json& v = at(setting, {"value"});
      std::string value = str(v), source = str(at(setting, {"source"}));
      // A value that is no number fails the comparison instead of being read as 0, which would
      // fall below any positive limit.
      if (cond.fields.count("below") && !(v.is_number() && v.get<double>() < num(cond, "below", 0))) return false;
      if (cond.fields.count("source_not") && source == field(cond, "source_not")) return false;
      b["value"] = value;
      b["source"] = source;
    }
    return true;
  }

  bool network(const condition& cond, bindings& b) const {
    const json& n = s["network_check"];
    for (const char* f : {"stopped", "missing", "present"})
      if (cond.fields.count(f) && n[f].get<bool>() != flag(cond, f, true)) return false;
    b["last_line"] = str(n["last_line"]);
    // The check's own last words before the tool's line.
    std::string output;
    const json& lines = n["lines"];
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::string l = str(lines[i]);
      // Keeps overwriting, so the last line that is neither empty nor the closing line remains.
      // For "a", "b", "" and the closing line it is "b".
      if (!l.empty() && l != b["last_line"]) output = l;
    }
    b["output"] = output.empty() ? "nothing" : output;
    const json& limit = at(s, {"run", "settings", "network_check_time_limit"});
    b["limit"] = str(at(limit, {"value"}));
    b["limit_source"] = str(at(limit, {"source"}));
    return true;
  }

  bool unparsed(const condition& cond, bindings& b) const {
    const json& u = at(s, {"traces", "unparsed"});
    int64_t count = u.is_object() ? u["count"].get<int64_t>() : 0;
    // A missing record counts as 0, and the limit is at least 1, so the condition never holds
    // without an unparsed line.
    if (count < std::max(1L, num(cond, "at_least", 1))) return false;
    b["count"] = std::to_string(count);
    b["example"] = u["shown"].empty() ? "" : str(u["shown"][0]["member"]) + ": " + str(u["shown"][0]["text"]);
    return true;
  }

  bool group(const condition& cond, bindings& b) const {
    const json& groups =
        at(s, {"traces", field(cond, "level", "error") == "warning" ? "warning_groups" : "error_groups"});
    // Ranks count from 1, so rank 1 is entry 0 of the list. Load refuses a rank below 1, which
    // keeps the index below from wrapping around.
    std::size_t rank = static_cast<std::size_t>(num(cond, "rank", 1));
    if (!groups.is_array() || groups.size() < rank) return false;
    const json& g = groups[rank - 1];
    if (g["count"].get<int64_t>() < num(cond, "at_least", 1)) return false;
    for (const char* k : {"function", "module", "site", "count", "first", "last", "example", "member"})
      b[k] = str(g[k]);
    // Runs after the loop above has bound the raw stamps, and replaces these two by the form in
    // which the evidence shows times.
    for (const char* k : {"first", "last"}) b[k] = stamp_text(b[k]);
    return true;
  }
};

}  // namespace

// Gives at most one finding for each rule: its first outcome that holds, or the ok text if none
// does and the rule has one. A rule without an ok text stays silent. An empty only means all
// rules.
json rule_run::evaluate(const json& summary, const std::string& only) const {
  evaluator e{state_->c, state_->tallies.tallies(), summary};
  const json& coll = at(summary, {"run", "collection"});
  std::string start = str(coll.value("start", json())), end = str(coll.value("end", json()));
  e.start = stamp_seconds(start);
  e.end = stamp_seconds(end);
  // Evidence shows times as the trace lines beside it do.
  bindings base = {{"collected", stamp_text(start)}, {"collection_end", stamp_text(end)}};
  json out = json::array();
  for (const rule_def& r : state_->c.rules) {
    if (!only.empty() && r.id != only) continue;
    bool fired = false;
    for (const outcome& o : r.outcomes) {
      // Starts afresh for each outcome, so names and lines of one that failed do not reach the
      // next.
      bindings b = base;
      std::vector<std::string> lines;
      if (!e.eval(o.when, b, lines)) continue;
      out.push_back(finding_json(r.id, o.severity, r.title, expand(o.evidence, b), lines, expand(o.remedy, b), r.kb));
      fired = true;
      break;
    }
    // Expanded with the base names alone, which are exactly those that the check at load allowed
    // for an ok text.
    if (!fired && !r.ok.empty()) out.push_back(finding_json(r.id, "ok", r.title, expand(r.ok, base), {}, "", r.kb));
  }
  // The causes first: fail, warn, info, ok, each in the rules' order.
  auto rank = [](const json& f) {
    const std::string& status = f["status"].get_ref<const std::string&>();
    return status == "fail" ? 0 : status == "warn" ? 1 : status == "info" ? 2 : 3;
  };
  // Has to be a stable sort, since rank knows only the status and findings of equal status must
  // stay in the order of the rules.
  std::stable_sort(out.begin(), out.end(), [&](const json& a, const json& b) { return rank(a) < rank(b); });
  return out;
}
