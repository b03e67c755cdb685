// A rule run over one archive: trace lines tallied per line selector as they
// stream by, and each rule's outcomes tried in order over the summary's
// facts.
#include "inspect/rules/rules.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <string_view>

#include <re2/re2.h>
#include <re2/set.h>

#include "inspect/common/latest.h"
#include "inspect/common/text.h"
#include "inspect/rules/catalog.h"
#include "inspect/facts/tracetime.h"

using nlohmann::json;

namespace {

constexpr std::size_t kExamplesKept = 16;      // latest matching lines kept per selector
constexpr std::size_t kLinesShown = 5;         // example lines in a finding
constexpr std::size_t kMinutesKept = 60 * 24 * 8;  // per selector; windows reach back 7 days at most

// A minute counted from 1970 as the trace writes times, "YYYY/MM/DD HH:MM".
std::string minute_text(int64_t minute) {
  int64_t days = minute >= 0 ? minute / 1440 : (minute - 1439) / 1440;
  int rest = static_cast<int>(minute - days * 1440);
  int64_t y;
  int m, d;
  civil_from_days(days, y, m, d);
  char text[40];
  std::snprintf(text, sizeof text, "%04lld/%02d/%02d %02d:%02d", static_cast<long long>(y), m, d, rest / 60, rest % 60);
  return text;
}

}  // namespace

bool system_error(std::string_view message, long& code, std::string& text) {
  std::size_t end = message.find_last_not_of(" \r");
  if (end == std::string_view::npos || message[end] != ')') return false;
  std::size_t open = message.rfind('(', end);
  if (open == std::string_view::npos || open + 1 >= end) return false;
  std::size_t i = open + 1;
  if (message[i] == '-') ++i;
  std::size_t digits = i;
  while (i < end && message[i] >= '0' && message[i] <= '9') ++i;
  if (i == digits || i - digits > 10) return false;
  if (i != end && message[i] != ':') return false;
  code = std::strtol(std::string(message.substr(open + 1, i - open - 1)).c_str(), nullptr, 10);
  text = i == end ? "" : std::string(message.substr(i + 1, end - i - 1));
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return true;
}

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

// What one selector met in the trace files of one archive.
struct tally {
  struct example {
    int64_t at = 0;
    int64_t seq = 0;  // the order in which the lines came, for lines of one second
    std::string member, line;
    std::size_t message_at = 0;  // where the message begins in line
  };
  std::map<int64_t, int64_t> minutes;  // matching lines per minute
  int64_t* current = nullptr;          // the count of the minute met last
  int64_t current_minute = INT64_MIN;
  std::vector<example> latest;         // the latest kExamplesKept lines by time
  int64_t seen = 0;                    // lines met

  // One more line in the minute of at; trace lines mostly come in time
  // order, so the minute met last is tried first.
  void count(int64_t minute) {
    if (minute != current_minute) {
      current = &minutes[minute];
      current_minute = minute;
    }
    ++*current;
    if (minutes.size() > kMinutesKept) {
      // The earliest minute goes; when it is the one just counted, so does
      // the shortcut to it.
      if (minutes.begin()->first == current_minute) current_minute = INT64_MIN;
      minutes.erase(minutes.begin());
    }
  }
};

struct rule_run::state {
  const rule_catalog& c;
  std::vector<tally> tallies;
  std::vector<int> hits, set_hits;  // scratch for one line
  explicit state(const rule_catalog& catalog) : c(catalog), tallies(catalog.selectors.size()) {}
};

rule_run::rule_run(const rule_set& rules) : state_(std::make_unique<state>(rules.catalog())) {}
rule_run::~rule_run() = default;

void rule_run::line(const trace_fields& f, const std::string& member, const char* text, std::size_t size) {
  const rule_catalog& c = state_->c;
  if (c.selectors.empty()) return;
  int64_t at = stamp_seconds({f.stamp.text, f.stamp.size});
  if (at < 0) return;
  std::string_view program(f.tag.text, f.tag.size);
  program = program.substr(0, program.find(" ("));
  std::string_view fn(f.fn.text, f.fn.size);
  long code = 0;
  std::string error_text;
  int has_code = -1;  // the system error is read once, when a selector asks for it
  // Whether the line passes a selector's fields other than its pattern.
  auto passes = [&](const line_selector& s) {
    if (!s.letters.empty() && s.letters.find(f.letter) == std::string::npos) return false;
    if (!s.program.empty() && s.program != program) return false;
    if (!s.function.empty() && s.function != fn) return false;
    if ((s.module >= 0 && s.module != f.module) || (s.site >= 0 && s.site != f.site)) return false;
    if (s.codes.empty()) return true;
    if (has_code < 0) has_code = system_error(std::string_view(f.message.text, f.message.size), code, error_text);
    return has_code && std::find(s.codes.begin(), s.codes.end(), code) != s.codes.end();
  };
  std::vector<int>& hits = state_->hits;
  hits.clear();
  // The patterns are matched only when the line passes the other fields of
  // one of their selectors (most lines pass none); then all in one pass.
  const std::vector<int>& patterned = c.patterned_by_letter[static_cast<unsigned char>(f.letter)];
  if (std::any_of(patterned.begin(), patterned.end(), [&](int index) { return passes(c.selectors[index]); })) {
    re2::StringPiece message(f.message.text, f.message.size);
    std::vector<int>& set_hits = state_->set_hits;
    set_hits.clear();
    RE2::Set::ErrorInfo why{};
    // Whether any pattern matches is asked first: it costs less than which.
    if (c.set->Match(message, nullptr, &why) && c.set->Match(message, &set_hits, &why)) {
      for (int h : set_hits) hits.push_back(c.set_selector[h]);
    } else if (why.kind != RE2::Set::kNoError) {
      // The set's automaton ran out of memory on this line: each pattern
      // on its own, slower but with the same result.
      for (int index : c.set_selector)
        if (RE2::PartialMatch(message, *c.selectors[index].message)) hits.push_back(index);
    }
  }
  hits.insert(hits.end(), c.unpatterned.begin(), c.unpatterned.end());
  for (int index : hits) {
    const line_selector& s = c.selectors[index];
    if (!passes(s)) continue;
    tally& t = state_->tallies[index];
    t.count(at / 60);
    tally::example* slot = latest_slot(t.latest, kExamplesKept, at, [](const tally::example& e) { return e.at; });
    if (slot == nullptr) continue;
    // Filled in place: a slot's texts keep their room from line to line.
    slot->at = at;
    slot->seq = t.seen++;
    slot->member = member;
    slot->line.assign(text, size);
    if (!slot->line.empty() && slot->line.back() == '\r') slot->line.pop_back();
    slot->message_at = static_cast<std::size_t>(f.message.text - text);
  }
}

namespace {

using bindings = std::map<std::string, std::string>;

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

long num(const condition& c, const char* name, long fallback) {
  auto it = c.fields.find(name);
  return it == c.fields.end() ? fallback : std::strtol(it->second[0].c_str(), nullptr, 10);
}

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
  if (drive.size() < 2 || drive[1] != ':') return lower(drive);
  return lower(drive.substr(0, 2)) + "\\";
}

struct evaluator {
  const rule_catalog& c;
  const std::vector<tally>& tallies;
  const json& s;
  int64_t start = -1, end = -1;  // the collection's times, seconds

  bool eval(const condition& cond, bindings& b, std::vector<std::string>& lines) const {
    const std::string& k = cond.kind;
    if (k == "all") {
      for (const condition& sub : cond.subs)
        if (!eval(sub, b, lines)) return false;
      return true;
    }
    if (k == "any") {
      for (const condition& sub : cond.subs) {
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

  bool trace(const condition& cond, bindings& b, std::vector<std::string>& lines) const {
    const line_selector& sel = c.selectors[cond.selector];
    const tally& t = tallies[cond.selector];
    if (end < 0) return false;
    int64_t end_minute = end / 60;
    int64_t since = sel.window >= 0 ? (start - sel.window * 60) / 60 : INT64_MIN;
    auto inside = [&](int64_t minute) { return sel.after ? minute > end_minute : minute >= since && minute <= end_minute; };
    int64_t count = 0, first = INT64_MAX, last = INT64_MIN;
    for (const auto& [minute, n] : t.minutes)
      if (inside(minute)) {
        count += n;
        first = std::min(first, minute);
        last = std::max(last, minute);
      }
    if (count < sel.at_least || count == 0) return false;
    b["count"] = std::to_string(count);
    b["first"] = minute_text(first);
    b["last"] = minute_text(last);
    if (sel.window >= 0) b["window"] = minute_text(since);
    std::vector<const tally::example*> shown;
    for (const tally::example& e : t.latest)
      if (inside(e.at / 60)) shown.push_back(&e);
    std::sort(shown.begin(), shown.end(),
              [](auto* a, auto* x) { return a->at != x->at ? a->at < x->at : a->seq < x->seq; });
    captures(sel, shown, b);
    if (!shown.empty()) {
      long code;
      std::string text;
      std::string_view last = shown.back()->line;
      if (system_error(last.substr(std::min(shown.back()->message_at, last.size())), code, text)) {
        b["code"] = std::to_string(code);
        b["error_text"] = text;
      }
    }
    std::size_t from = shown.size() > kLinesShown ? shown.size() - kLinesShown : 0;
    for (std::size_t i = from; i < shown.size(); ++i) lines.push_back(shown[i]->member + ": " + shown[i]->line);
    return true;
  }

  // Each named capture: its values among the lines kept, the latest first.
  // The groups are extracted here, from the few lines kept, rather than
  // from every line as it is read: a line costs the same however many
  // groups its patterns have.
  static void captures(const line_selector& sel, const std::vector<const tally::example*>& kept, bindings& b) {
    std::size_t groups = sel.captures.size();  // up to the last named one
    while (groups > 0 && sel.captures[groups - 1].empty()) --groups;
    if (groups == 0) return;
    std::vector<std::vector<std::string>> values(groups);
    std::vector<re2::StringPiece> found(groups + 1);
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
      std::string_view line = (*it)->line;
      re2::StringPiece message = line.substr(std::min((*it)->message_at, line.size()));
      if (!sel.message->Match(message, 0, message.size(), RE2::UNANCHORED, found.data(),
                              static_cast<int>(found.size())))
        continue;
      for (std::size_t g = 0; g < groups; ++g) {
        std::string value(found[g + 1]);
        if (!value.empty() && std::find(values[g].begin(), values[g].end(), value) == values[g].end())
          values[g].push_back(std::move(value));
      }
    }
    for (std::size_t g = 0; g < groups; ++g)
      if (!sel.captures[g].empty()) b[sel.captures[g]] = join(values[g]);
  }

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
      if (!files.empty() != want) return false;
      b["file"] = files.empty() ? field(cond, "file", "tolumad.cfg") : files[0].first;
      return true;
    }
    for (const auto& [file, pairs] : files)
      for (const json& p : *pairs) {
        if (!p.is_object() || str(p["name"]) != name) continue;
        // The first pair of a name is the one the product uses.
        bindings tried = b;
        if (want && compare(cond, str(p["value"]), tried)) {
          tried["name"] = name;
          tried["file"] = file;
          b = tried;
          return true;
        }
        if (!want) return false;
        break;
      }
    if (!want) {
      b["name"] = name;
      b["file"] = files.empty() ? "" : files[0].first;
    }
    return !want;
  }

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
            overrides = setting == "port" ? number_of(pv) != number_of(value) : pv != value;
            b["pair"] = pair;
            b["pair_value"] = pv;
            break;
          }
      if (overrides != flag(cond, "overrides", true)) return false;
    }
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
    for (const json& p : list) count += lower(str(p["name"])) == name;
    b["name"] = field(cond, "name");
    b["count"] = std::to_string(count);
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
      bool absent = flag(cond, "absent", true);
      if (absent ? missing.empty() : present.empty()) return false;
      b["volume"] = join(absent ? missing : present);
      return true;
    }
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
    if (n < num(cond, "build_min", LONG_MIN) || n > num(cond, "build_max", LONG_MAX)) return false;
    b["build"] = std::to_string(n);
    b["release"] = str(at(s, {"system", "release"}));
    b["text"] = str(at(s, {"system", "text"}));
    return true;
  }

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
    if (count < std::max(1L, num(cond, "at_least", 1))) return false;
    b["count"] = std::to_string(count);
    b["example"] = u["shown"].empty() ? "" : str(u["shown"][0]["member"]) + ": " + str(u["shown"][0]["text"]);
    return true;
  }

  bool group(const condition& cond, bindings& b) const {
    const json& groups =
        at(s, {"traces", field(cond, "level", "error") == "warning" ? "warning_groups" : "error_groups"});
    std::size_t rank = static_cast<std::size_t>(num(cond, "rank", 1));
    if (!groups.is_array() || groups.size() < rank) return false;
    const json& g = groups[rank - 1];
    if (g["count"].get<int64_t>() < num(cond, "at_least", 1)) return false;
    for (const char* k : {"function", "module", "site", "count", "first", "last", "example", "member"})
      b[k] = str(g[k]);
    for (const char* k : {"first", "last"}) b[k] = stamp_text(b[k]);
    return true;
  }
};

}  // namespace

json rule_run::evaluate(const json& summary, const std::string& only) const {
  evaluator e{state_->c, state_->tallies, summary};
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
      bindings b = base;
      std::vector<std::string> lines;
      if (!e.eval(o.when, b, lines)) continue;
      out.push_back(finding_json(r.id, o.severity, r.title, expand(o.evidence, b), lines, expand(o.remedy, b), r.kb));
      fired = true;
      break;
    }
    if (!fired && !r.ok.empty()) out.push_back(finding_json(r.id, "ok", r.title, expand(r.ok, base), {}, "", r.kb));
  }
  // The causes first: fail, warn, info, ok, each in the rules' order.
  auto rank = [](const json& f) {
    const std::string& status = f["status"].get_ref<const std::string&>();
    return status == "fail" ? 0 : status == "warn" ? 1 : status == "info" ? 2 : 3;
  };
  std::stable_sort(out.begin(), out.end(), [&](const json& a, const json& b) { return rank(a) < rank(b); });
  return out;
}
