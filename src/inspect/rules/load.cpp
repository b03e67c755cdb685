// Loading rule files: each file's YAML checked with libfyaml, then read with
// yaml-cpp into the catalog's rules and conditions, every field's value
// checked once here so that evaluation never meets a bad one.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include <yaml-cpp/yaml.h>

#include "inspect/common/text.h"
#include "inspect/rules/builtin.h"
#include "inspect/rules/catalog.h"
#include "inspect/rules/kinds.h"
#include "inspect/rules/rules.h"
#include "inspect/rules/yaml.h"

namespace {

// 7 days in minutes, 10080: the unit in which minutes() returns a window and a selector stores it.
constexpr long kMaxWindowMinutes = 60 * 24 * 7;
constexpr std::size_t kRuleFileMax = 1 << 20;  // bytes of one rule file

// Names a text may use whatever its condition gives. check_template accepts them everywhere, and
// prepare_line_selector refuses a pattern group of the same name, which would give one placeholder
// two meanings.
const char* const kAlways[] = {"collected", "collection_end"};

// Rule words to the level letters that line_query compares with a trace line's letter. The letters
// do not follow the words: warning is 'I' and configuration 'X'. check_value tests the words
// against these keys, so the lookup with at() in prepare_line_selector finds them.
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

// Being noreturn, it lets callers such as boolean end on a refusal without a return value. It must
// run below the try block of add_text, the place where load_error is caught.
[[noreturn]] void refuse(const YAML::Node& n, const std::string& reason) { throw load_error{line_of(n), reason}; }

// Gives the scalar as written, so true or 0042 arrives as text and is interpreted later by the
// field's own check. A key with nothing after it is a null, not a scalar, and is refused here.
std::string scalar(const YAML::Node& n, const char* what) {
  if (!n.IsScalar()) refuse(n, std::string(what) + " must be a text");
  return n.as<std::string>();
}

// A whole number that fits a long; refused otherwise.
long whole(const std::string& text, const YAML::Node& n, const char* what) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an ERANGE left by an
  // earlier call would refuse a good number.
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  // An empty text needs its own test: strtol converts nothing and leaves end on the terminating
  // zero, as after a full number. For "12x" end stops at the x, which refuses it.
  if (text.empty() || *end != '\0' || errno == ERANGE)
    refuse(n, std::string(what) + " must be a whole number, not '" + text + "'");
  return v;
}

// A whole number within the range of its field.
long bounded(const std::string& text, const YAML::Node& n, const field_spec& f) {
  long v = whole(text, n, f.name);
  // Both ends belong to the range: with module's 0 to 9999, 9999 passes and 10000 is refused.
  if (v < f.low || v > f.high)
    refuse(n, std::string(f.name) + " must be from " + std::to_string(f.low) + " to " + std::to_string(f.high) +
                  ", not " + text);
  return v;
}

// Takes exactly these two lower-case words; yes, on or True are refused.
bool boolean(const std::string& text, const YAML::Node& n, const char* what) {
  if (text == "true") return true;
  if (text == "false") return false;
  refuse(n, std::string(what) + " must be true or false, not '" + text + "'");
}

// "24h", "90m", "7d" in minutes.
long minutes(const std::string& text, const YAML::Node& n) {
  // The empty text is tested first because back() on it is undefined. Any other last character
  // gives unit 0, which is refused before the division below.
  long unit = text.empty() ? 0 : text.back() == 'm' ? 1 : text.back() == 'h' ? 60 : text.back() == 'd' ? 1440 : 0;
  if (unit == 0) refuse(n, "window must be minutes, hours or days such as 90m, 24h or 7d, not '" + text + "'");
  // A bare "h" leaves an empty number, which whole refuses. For "24h" v is 24 and the limit 10080
  // / 60 = 168, so the result is 1440; "8d" exceeds 10080 / 1440 = 7 and is refused.
  long v = whole(text.substr(0, text.size() - 1), n, "window");
  // Compared in the unit given, so that no product can overflow.
  if (v <= 0 || v > kMaxWindowMinutes / unit) refuse(n, "window must be more than 0 and at most 7d");
  return v * unit;
}

// RE2 reports a bad pattern through ok() rather than by throwing, so the test turns it into a
// refusal at the rule's line. Its own logging is switched off because error() already gives the
// reason.
std::unique_ptr<RE2> pattern(const std::string& text, const YAML::Node& n) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(kPatternMemory);
  auto re = std::make_unique<RE2>(text, options);
  if (!re->ok()) refuse(n, "pattern '" + text + "' refused: " + re->error());
  return re;
}

// "a, b or c"
std::string choice_list(const std::vector<const char*>& words) {
  std::string out;
  // The separator goes before each word: nothing before the first, " or " before the last, a comma
  // otherwise. Testing the first place first keeps a single word free of " or ".
  for (std::size_t i = 0; i < words.size(); ++i)
    out += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + std::string(words[i]);
  return out;
}

// Returns a reference into the condition, or to a static empty string when the field was not
// given. Index 0 exists because read_fields refuses an empty list.
const std::string& first_value(const condition& c, const char* field) {
  static const std::string none;
  auto it = c.fields.find(field);
  return it == c.fields.end() ? none : it->second[0];
}

}  // namespace

// Runs from read_fields once the values have passed check_value, which is why the strtol calls
// here go unchecked. Fields not given must keep the selector's defaults, as line_query reads an
// empty text or -1 as any.
void prepare_line_selector(condition& c, const YAML::Node& n, rule_catalog& catalog) {
  line_selector s;
  if (c.fields.count("level"))
    for (const std::string& l : c.fields.at("level")) s.letters += kLevels.at(l);
  s.program = first_value(c, "program");
  s.function = first_value(c, "function");
  // The count test matters: strtol of the empty text would give 0 and tie the selector to module 0
  // instead of leaving the module open.
  if (c.fields.count("module")) s.module = std::strtol(first_value(c, "module").c_str(), nullptr, 10);
  if (c.fields.count("site")) s.site = std::strtol(first_value(c, "site").c_str(), nullptr, 10);
  if (c.fields.count("system_error"))
    for (const std::string& code : c.fields.at("system_error")) s.codes.push_back(std::strtol(code.c_str(), nullptr, 10));
  if (c.fields.count("window")) s.window = minutes(first_value(c, "window"), n["window"]);
  if (c.fields.count("at_least")) s.at_least = std::strtol(first_value(c, "at_least").c_str(), nullptr, 10);
  s.after = first_value(c, "after_collection") == "true";
  if (s.after && s.window >= 0) refuse(n["window"], "a window and after_collection exclude each other");
  if (c.fields.count("message")) {
    s.message = pattern(first_value(c, "message"), n["message"]);
    // One place per group, empty for unnamed ones. RE2 numbers groups from 1, hence index - 1: for
    // (a)(?P<port>b) the list becomes {"", "port"}.
    s.captures.assign(s.message->NumberOfCapturingGroups(), "");
    for (const auto& [name, index] : s.message->NamedCapturingGroups()) {
      for (const char* const* k = std::begin(kAlways); k != std::end(kAlways); ++k)
        if (name == *k) refuse(n["message"], "the group name " + name + " is reserved");
      s.captures[index - 1] = name;
    }
  }
  catalog.selectors.push_back(std::move(s));
  // The index counts within the catalog of the file being read; add_text moves it when the file
  // joins the loaded rules. It must be set before read_outcome gathers names, since binds finds
  // the captures through it.
  c.selector = static_cast<int>(catalog.selectors.size() - 1);
}

// Compiles the pattern into the condition itself, without a selector. Its named groups are
// therefore not among the names that binds collects, and evidence cannot use them.
void prepare_value_pattern(condition& c, const YAML::Node& n, rule_catalog&) {
  if (c.fields.count("matches")) c.matches = pattern(first_value(c, "matches"), n["matches"]);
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

  // Checks a rule completely before it enters the catalog, and stops at the first fault by
  // throwing. Unknown fields are refused first, so a misspelt optional field such as "remedi" is
  // reported rather than ignored.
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
    auto unique = [&](const std::vector<rule_def>& rules) {
      for (const rule_def& other : rules)
        if (other.id == r.id) refuse(n["id"], "id " + r.id + " is already used by " + other.file);
    };
    // Two searches are needed: rules of this same file are still in the scratch catalog, those of
    // earlier files in the loaded one.
    unique(loaded_.rules);
    unique(c_.rules);
    r.title = required(n, "title");
    if (n["kb"]) r.kb = scalar(n["kb"], "kb");
    // Called for its refusal alone: the field must be a text, but the rule does not keep it.
    if (n["false_positives"]) scalar(n["false_positives"], "false_positives");
    if (n["outcomes"]) {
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
      // Without outcomes the rule's own mapping serves as its single outcome, so both forms end up
      // as a list in r.outcomes. That is also why the flat fields are refused beside outcomes.
      r.outcomes.push_back(read_outcome(n));
    }
    if (n["ok"]) {
      r.ok = scalar(n["ok"], "ok");
      // The ok text belongs to no condition, so the empty set leaves it just collected and
      // collection_end.
      check_template(n["ok"], r.ok, {});
    }
    c_.rules.push_back(std::move(r));
    // The id is taken from the catalog because r has just been moved from.
    if (n["examples"]) read_examples(n["examples"], c_.rules.back().id);
  }

 private:
  rule_catalog& c_;
  const rule_catalog& loaded_;
  std::string file_;

  static void allow(const YAML::Node& n, std::initializer_list<const char*> names) {
    for (const auto& kv : n) {
      // A key that is a list or mapping becomes the empty text, which matches no allowed name and
      // is refused below.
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

  // Reads the condition before checking the texts, because the names that evidence and remedy may
  // use come from it. The same function reads an entry of outcomes and a whole rule; the caller
  // has already refused unknown fields.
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
    // Each '{' must open a known name, as there is no escape for a literal one. In "{count} lines"
    // the name is "count"; in "{a{b}" it is "a{b", which is refused.
    for (std::size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1)) {
      std::size_t end = text.find('}', at);
      if (end == std::string::npos) refuse(n, "'{' without its '}'");
      std::string name = text.substr(at + 1, end - at - 1);
      if (!names.count(name) && std::find(std::begin(kAlways), std::end(kAlways), name) == std::end(kAlways))
        refuse(n, "{" + name + "} is not given by the rule's condition");
    }
  }

  // Collects the union over the whole tree: under any, a process and a windows condition together
  // allow both {absent}'s neighbour {count} and {build}, whichever of them holds.
  void binds(const condition& c, std::set<std::string>& names) {
    for (const condition& s : c.subs) binds(s, names);
    names.insert(c.of->binds.begin(), c.of->binds.end());
    if (c.selector >= 0)
      for (const std::string& cap : c_.selectors[c.selector].captures)
        if (!cap.empty()) names.insert(cap);
  }

  condition read_condition(const YAML::Node& n) {
    condition c;
    c.line = line_of(n);
    if (!n.IsMap() || n.size() == 0) refuse(n, "a condition must be a mapping such as {trace: {...}}");
    if (n.size() > 1) {
      // Several kinds in one mapping: all of them, in their order.
      c.of = find_kind("all");
      // The mapping becomes an implicit all with one sub-condition per key: {trace: ..., process:
      // ...} reads like all with two entries. A mapping of one key skips this wrapping.
      for (const auto& kv : n) {
        condition sub = read_one(kv.first, kv.second);
        c.subs.push_back(std::move(sub));
      }
      return c;
    }
    auto kv = *n.begin();
    return read_one(kv.first, kv.second);
  }

  // The kind's row decides how the value is read: a list and a single condition recurse through
  // read_condition, fields go to read_fields. The return after the switch serves a value outside
  // the enumeration.
  condition read_one(const YAML::Node& key, const YAML::Node& value) {
    condition c;
    c.line = line_of(key);
    std::string kind = scalar(key, "a condition's kind");
    c.of = find_kind(kind);
    if (c.of == nullptr) refuse(key, "unknown condition '" + kind + "'");
    switch (c.of->takes) {
      case kind_takes::conditions:
        if (!value.IsSequence() || value.size() == 0) refuse(value, kind + " must be a list of conditions");
        for (const YAML::Node& s : value) c.subs.push_back(read_condition(s));
        return c;
      case kind_takes::condition:
        c.subs.push_back(read_condition(value));
        return c;
      case kind_takes::fields:
        read_fields(c, value);
        return c;
    }
    return c;
  }

  void read_fields(condition& c, const YAML::Node& value) {
    const std::vector<field_spec>& specs = c.of->fields;
    std::string kind = c.of->name;
    // A kind without fields may stand with nothing after it, as in "config_error:". Kinds with
    // fields need a mapping, though an empty one such as trace: {} will do.
    if (!value.IsMap() && !(value.IsNull() && specs.empty())) refuse(value, kind + " takes a mapping of its fields");
    for (const auto& f : value) {
      std::string name = scalar(f.first, "a field name");
      auto known = std::find_if(specs.begin(), specs.end(), [&](const field_spec& x) { return name == x.name; });
      if (known == specs.end()) refuse(f.first, "unknown field '" + name + "' of " + kind);
      // A single value is stored as a list of one, so later code handles one form. The reference
      // stays valid while the loop fills it, as no other field is added meanwhile.
      std::vector<std::string>& values = c.fields[name];
      if (f.second.IsSequence()) {
        for (const YAML::Node& v : f.second) values.push_back(scalar(v, name.c_str()));
      } else {
        values.push_back(scalar(f.second, name.c_str()));
      }
      // first_value relies on this: a field that is present has at least one value. A list of one
      // is accepted even where the field takes a single value.
      if (values.empty()) refuse(f.second, name + " is an empty list");
      if (values.size() > 1 && !known->list) refuse(f.second, name + " takes one value");
      for (const std::string& v : values) check_value(*known, v, f.second);
    }
    // Preparation follows the checks because it converts without testing again. Since it appends a
    // selector to c_, it must run once per condition.
    if (c.of->prepare != nullptr) c.of->prepare(c, value, c_);
    for (const field_spec& known : specs)
      if (known.required && !c.fields.count(known.name))
        refuse(value, kind + " needs its field '" + known.name + "'");
  }

  // A value checked once, at load, so that evaluation never meets a bad one.
  static void check_value(const field_spec& f, const std::string& v, const YAML::Node& n) {
    switch (f.check) {
      case field_check::text:
      case field_check::pattern:  // compiled by the kind's preparation
        return;
      case field_check::flag:
        // The result is dropped, here and in the numeric cases: the fields keep their text, and
        // the check serves to refuse a bad one.
        boolean(v, n, f.name);
        return;
      case field_check::whole:
        bounded(v, n, f);
        return;
      case field_check::level:
        if (!kLevels.count(v)) refuse(n, "level must be error, warning, configuration, detail or debug, not '" + v + "'");
        return;
      case field_check::window:
        minutes(v, n);
        return;
      case field_check::choice:
        if (std::none_of(f.choices.begin(), f.choices.end(), [&](const char* w) { return v == w; }))
          refuse(n, std::string(f.name) + " must be " + choice_list(f.choices));
        return;
    }
  }
  // Turns each example into data for rules_test. An evidence or severity left out stays empty,
  // which check_example takes as not to be compared; fires has no default and must be given.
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
          // "trace" is short for one fixed trace file; other accepted keys are themselves the
          // file's place in the archive.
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
  // Walks the whole document, and must run before the rules are read, since looking up a key there
  // would not reveal its double.
  if (n.IsSequence())
    for (const YAML::Node& item : n) no_repeated_keys(item);
  if (!n.IsMap()) return;
  std::map<std::string, int> keys;  // the scalar keys, with their lines
  for (const auto& kv : n) {
    if (kv.first.IsScalar()) {
      // emplace leaves an existing entry alone, so on a repeat first->second still holds the line
      // of the first use for the message.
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
    // Asks for up to one byte beyond the limit, which tells a full file from a larger one: 1048576
    // bytes end with a read of 0, while 1048577 exceed the limit. The count cannot reach 0 early,
    // because the loop stops once the limit is passed.
    ssize_t got = read(fd, buffer, std::min(sizeof buffer, kRuleFileMax + 1 - text.size()));
    // A signal may interrupt read before it delivers anything; that is no error, and the read is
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

// The text passes yaml_check before yaml-cpp parses it, then the repeated-key check, then the rule
// reader. Refusals and yaml-cpp's own exceptions both become error with a line counted from 1, or
// 0 when unknown.
bool rule_set::add_text(const std::string& file, const std::string& text, rule_error& error) {
  // A refused file leaves nothing behind: the catalog is only extended
  // once the whole file has been read.
  rule_catalog scratch;
  yaml_error refused;
  if (!yaml_check(text, refused)) {
    error = {file, refused.line, refused.reason};
    return false;
  }
  try {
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
  // A std::function because the lambda calls itself for sub-conditions. With 5 selectors loaded,
  // scratch index 2 becomes 7; conditions without a selector hold a negative index and keep it.
  std::function<void(condition&)> shift = [&](condition& c) {
    if (c.selector >= 0) c.selector += base;
    for (condition& s : c.subs) shift(s);
  };
  for (rule_def& r : scratch.rules) {
    for (outcome& o : r.outcomes) shift(o.when);
    catalog_->rules.push_back(std::move(r));
  }
  // Appending in scratch order is what makes the shifted indexes right; base must be taken before
  // this loop.
  for (line_selector& s : scratch.selectors) catalog_->selectors.push_back(std::move(s));
  for (rule_example& x : scratch.examples) catalog_->examples.push_back(std::move(x));
  return true;
}

// Stops at the first refused file; files added before it remain in the catalog.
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
    // Skips hidden names, including "." and "..". A subdirectory named like a rule file is not
    // filtered out here, but read_rule_file refuses it with its reason.
    if (name[0] != '.' && (ends_with(name, ".yaml") || ends_with(name, ".yml"))) names.push_back(name);
  }
  closedir(d);
  // readdir gives no defined order. Sorting fixes the order of the rules and decides which of two
  // files with the same id is reported as the repeat.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = dir + "/" + name, text, reason;
    if (!read_rule_file(path, text, reason)) {
      error = {path, 0, reason};
      return false;
    }
    if (!add_text(path, text, error)) return false;
  }
  // A directory without rule files also succeeds; rules_test reports an empty set as a failure.
  return true;
}
