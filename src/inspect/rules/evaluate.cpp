// Evaluating the rules over the model of one archive: each rule's outcomes
// tried in order, the first whose condition holds giving its finding. Each
// kind's test reads facts of the model only; the trace conditions read what
// their line selector tallied while the trace files were read.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

#include "inspect/common/text.h"
#include "inspect/facts/model.h"
#include "inspect/facts/tracetime.h"
#include "inspect/rules/catalog.h"
#include "inspect/rules/kinds.h"
#include "inspect/rules/rules.h"

namespace {

constexpr std::size_t kLinesShown = 5;  // example lines in a finding

std::string text(const condition& c, const char* name, const std::string& fallback = "") {
  auto it = c.fields.find(name);
  return it == c.fields.end() ? fallback : it->second[0];
}

bool flag(const condition& c, const char* name, bool fallback) {
  auto it = c.fields.find(name);
  return it == c.fields.end() ? fallback : it->second[0] == "true";
}

long number(const condition& c, const char* name, long fallback) {
  auto it = c.fields.find(name);
  return it == c.fields.end() ? fallback : std::strtol(it->second[0].c_str(), nullptr, 10);
}

// The {name}s of a text replaced by what the condition gave ("" for what
// it did not).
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

// A number of the model as the JSON document writes it ("93.5", "12.0").
std::string number_text(const std::optional<double>& v) { return v ? nlohmann::json(*v).dump() : ""; }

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

using kept_lines = std::vector<const line_tally::example*>;

// Each named capture: its values among the lines kept, the latest first.
// The groups are extracted here, from the few lines kept, rather than from
// every line as it is read: a line costs the same however many groups its
// patterns have.
void bind_captures(const line_selector& sel, const kept_lines& kept, bindings& b) {
  std::size_t groups = sel.captures.size();  // up to the last named one
  while (groups > 0 && sel.captures[groups - 1].empty()) --groups;
  if (groups == 0) return;
  std::vector<std::vector<std::string>> values(groups);
  std::vector<re2::StringPiece> found(groups + 1);
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    std::string_view line = (*it)->line;
    re2::StringPiece message = line.substr(std::min((*it)->message_at, line.size()));
    if (!sel.message->Match(message, 0, message.size(), RE2::UNANCHORED, found.data(), static_cast<int>(found.size())))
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

// The system error of the latest line shown, and the lines themselves.
void bind_lines(const kept_lines& shown, bindings& b, std::vector<std::string>& lines) {
  if (!shown.empty() && shown.back()->error) {
    b["code"] = std::to_string(shown.back()->error->code);
    b["error_text"] = shown.back()->error->text;
  }
  std::size_t from = shown.size() > kLinesShown ? shown.size() - kLinesShown : 0;
  for (std::size_t i = from; i < shown.size(); ++i) lines.push_back(shown[i]->member + ": " + shown[i]->line);
}

// A pair's value against the condition's equals, matches, above and below.
bool value_holds(const condition& c, const std::string& value, bindings& b) {
  if (c.fields.count("equals") && value != text(c, "equals")) return false;
  if (c.matches && !RE2::PartialMatch(value, *c.matches)) return false;
  if (c.fields.count("above") && !(number_of(value) > number(c, "above", 0))) return false;
  if (c.fields.count("below") && !(number_of(value) < number(c, "below", 0))) return false;
  b["value"] = value;
  return true;
}

// A step of the run with the name and status the condition asks for.
bool run_step_found(const condition& c, const run_facts& run, bindings& b) {
  bool found = false;
  for (const run_step& step : run.steps)
    if (step.name == text(c, "step") && step.status == text(c, "status", "failed")) {
      b["step"] = step.name;
      b["status"] = step.status;
      found = true;
    }
  return found;
}

// The notes of the run of the kind asked for (any kind, but those left out).
bool run_notes_found(const condition& c, const run_facts& run, bindings& b) {
  std::string kind = text(c, "note");
  auto excluded = c.fields.find("note_not");
  int64_t count = 0;
  for (const run_note& note : run.notes) {
    if ((kind != "any" && note.kind != kind) ||
        (excluded != c.fields.end() && std::count(excluded->second.begin(), excluded->second.end(), note.kind) != 0))
      continue;
    if (count++ == 0) {
      std::string first = (note.kind.empty() ? "note" : note.kind) + " " + note.path;
      if (note.filled_bytes) first += ", " + *note.filled_bytes + " bytes filled with zeros";
      b["note"] = first;
    }
  }
  if (count == 0) return false;
  b["count"] = std::to_string(count);
  return true;
}

// A setting of the run record below a number or of another source.
bool run_setting_holds(const condition& c, const run_facts& run, bindings& b) {
  std::string name = text(c, "setting");
  auto s = std::find_if(run.settings.begin(), run.settings.end(), [&](const run_setting& x) { return x.name == name; });
  if (s == run.settings.end()) return false;
  if (c.fields.count("below") && !(s->number && *s->number < number(c, "below", 0))) return false;
  if (c.fields.count("source_not") && s->source == text(c, "source_not")) return false;
  b["value"] = s->text;
  b["source"] = s->source;
  return true;
}

// Drives named by an earlier condition's capture, against the volumes: those
// missing (absent, the default) or those there.
bool captured_volumes_found(const condition& c, const archive_model& m, bindings& b) {
  std::vector<std::string> missing, present;
  for (const std::string& value : split(b[text(c, "capture")])) {
    std::string root = root_of(value);
    if (root.empty()) continue;
    bool listed = std::any_of(m.disks.begin(), m.disks.end(), [&](const volume_facts& v) { return lower(v.root) == root; });
    (listed ? present : missing).push_back(root);
  }
  bool absent = flag(c, "absent", true);
  if (absent ? missing.empty() : present.empty()) return false;
  b["volume"] = join(absent ? missing : present);
  return true;
}

const node_setting& setting_named(const node_facts& node, const std::string& name) {
  return name == "port" ? node.port_setting : name == "admin_server" ? node.admin_server : node.no_daemon_setting;
}

}  // namespace

bool all_hold(const condition& c, const evaluation& e, bindings& b, std::vector<std::string>& lines) {
  for (const condition& sub : c.subs)
    if (!condition_holds(sub, e, b, lines)) return false;
  return true;
}

// The first sub-condition that holds gives what it found.
bool any_holds(const condition& c, const evaluation& e, bindings& b, std::vector<std::string>& lines) {
  for (const condition& sub : c.subs) {
    bindings tried = b;
    std::vector<std::string> tried_lines = lines;
    if (condition_holds(sub, e, tried, tried_lines)) {
      b = std::move(tried);
      lines = std::move(tried_lines);
      return true;
    }
  }
  return false;
}

// What the negated condition found is not kept.
bool negation_holds(const condition& c, const evaluation& e, bindings& b, std::vector<std::string>&) {
  bindings scratch = b;
  std::vector<std::string> scratch_lines;
  return !condition_holds(c.subs[0], e, scratch, scratch_lines);
}

// The lines of the selector in its window (or after the collection) are at
// least as many as the condition asks.
bool trace_lines_counted(const condition& c, const evaluation& e, bindings& b, std::vector<std::string>& lines) {
  static const line_tally none;
  const line_selector& sel = e.rules.selectors[c.selector];
  const std::vector<line_tally>& tallies = e.model.traces.selections;
  const line_tally& t = static_cast<std::size_t>(c.selector) < tallies.size() ? tallies[c.selector] : none;
  if (e.end < 0) return false;
  int64_t end_minute = e.end / 60;
  int64_t since = sel.window >= 0 ? (e.start - sel.window * 60) / 60 : INT64_MIN;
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
  kept_lines shown;
  for (const line_tally::example& x : t.latest)
    if (inside(x.at / 60)) shown.push_back(&x);
  std::sort(shown.begin(), shown.end(),
            [](auto* a, auto* x) { return a->at != x->at ? a->at < x->at : a->seq < x->seq; });
  bind_captures(sel, shown, b);
  bind_lines(shown, b, lines);
  return true;
}

// Without a name: the file is there (or not). With one: the first pair of
// the name (the one the product uses) passes the value's tests, or, for
// present: false, no file has the pair.
bool config_pair_holds(const condition& c, const evaluation& e, bindings& b, std::vector<std::string>&) {
  const config_facts& config = e.model.configuration;
  bool want = flag(c, "present", true);
  std::string name = text(c, "name");
  std::vector<const config_file*> files;
  if (text(c, "file", "tolumad.cfg") == "tolumad.cfg") {
    if (config.tolumad_cfg.present) files.push_back(&config.tolumad_cfg);
  } else {
    for (const config_file& p : config.preference_files) files.push_back(&p);
  }
  if (name.empty()) {
    if (!files.empty() != want) return false;
    b["file"] = files.empty() ? text(c, "file", "tolumad.cfg") : files[0]->member;
    return true;
  }
  for (const config_file* file : files)
    for (const config_pair& p : file->pairs) {
      if (p.name != name) continue;
      bindings tried = b;
      if (want && value_holds(c, p.value, tried)) {
        tried["name"] = name;
        tried["file"] = file->member;
        b = tried;
        return true;
      }
      if (!want) return false;
      break;
    }
  if (!want) {
    b["name"] = name;
    b["file"] = files.empty() ? "" : files[0]->member;
  }
  return !want;
}

bool config_syntax_error_found(const condition&, const evaluation& e, bindings& b, std::vector<std::string>&) {
  const std::optional<config_syntax_error>& error = e.model.configuration.tolumad_cfg.error;
  if (!error) return false;
  std::vector<std::string> lost;
  for (const config_pair& p : error->lost_pairs) lost.push_back(p.name + " '" + p.value + "'");
  b["line"] = std::to_string(error->line);
  b["text"] = error->text;
  b["reason"] = error->reason;
  b["lost"] = lost.empty() ? "nothing" : join(lost);
  b["lost_count"] = std::to_string(lost.size());
  return true;
}

// A node setting as the product resolved it: its source, value, and whether
// a node file overrides tolumad.cfg's pair.
bool node_setting_holds(const condition& c, const evaluation& e, bindings& b, std::vector<std::string>&) {
  std::string name = text(c, "setting");
  const node_setting& s = setting_named(e.model.configuration.node, name);
  if (c.fields.count("source") && s.source != text(c, "source")) return false;
  if (c.fields.count("equals") && s.value != text(c, "equals")) return false;
  if (c.fields.count("capture") && !among(s.value, b[text(c, "capture")])) return false;
  if (c.fields.count("overrides")) {
    if (s.pair) {
      b["pair"] = s.pair->name;
      b["pair_value"] = s.pair->value;
    }
    if (s.overrides != flag(c, "overrides", true)) return false;
  }
  b["setting"] = name;
  b["value"] = s.shown;
  b["source"] = s.source;
  return true;
}

// Processes of the name are there (or, for absent, none is); only when the
// archive has a process list.
bool process_count_holds(const condition& c, const evaluation& e, bindings& b, std::vector<std::string>&) {
  const std::vector<process_facts::process>& list = e.model.processes.list;
  if (list.empty()) return false;
  std::string name = lower(text(c, "name"));
  int64_t count = 0;
  for (const process_facts::process& p : list) count += lower(p.name) == name;
  b["name"] = text(c, "name");
  b["count"] = std::to_string(count);
  return (count == 0) == flag(c, "absent", false);
}

// The first volume that is full (or not) and the installation's (or not);
// or the captured drives against the volumes.
bool volume_found(const condition& c, const evaluation& e, bindings& b, std::vector<std::string>&) {
  if (c.fields.count("capture")) return captured_volumes_found(c, e.model, b);
  for (const volume_facts& v : e.model.disks) {
    if (c.fields.count("full") && v.nearly_full != flag(c, "full", true)) continue;
    if (c.fields.count("installation") && v.installation != flag(c, "installation", true)) continue;
    b["volume"] = v.root;
    b["used_percent"] = number_text(v.used_percent);
    b["free_gib"] = number_text(v.free_gib);
    b["label"] = v.label;
    return true;
  }
  return false;
}

bool windows_build_holds(const condition& c, const evaluation& e, bindings& b, std::vector<std::string>&) {
  const system_facts& system = e.model.system;
  if (!system.build) return false;
  long n = *system.build;
  if (c.fields.count("build") && n != number(c, "build", 0)) return false;
  if (n < number(c, "build_min", LONG_MIN) || n > number(c, "build_max", LONG_MAX)) return false;
  b["build"] = std::to_string(n);
  b["release"] = system.release.value_or("");
  b["text"] = system.text;
  return true;
}

// Each of the run's fields the condition gives holds: the record's state, a
// step, notes, a setting.
bool run_holds(const condition& c, const evaluation& e, bindings& b, std::vector<std::string>&) {
  const run_facts& run = e.model.run;
  if (c.fields.count("record")) {
    if (record_state_name(run.record) != text(c, "record")) return false;
    b["record"] = record_state_name(run.record);
  }
  if (c.fields.count("step") && !run_step_found(c, run, b)) return false;
  if (c.fields.count("note") && !run_notes_found(c, run, b)) return false;
  if (c.fields.count("setting") && !run_setting_holds(c, run, b)) return false;
  return true;
}

bool network_check_holds(const condition& c, const evaluation& e, bindings& b, std::vector<std::string>&) {
  const network_facts& n = e.model.network_check;
  if (c.fields.count("stopped") && n.stopped != flag(c, "stopped", true)) return false;
  if (c.fields.count("missing") && n.missing != flag(c, "missing", true)) return false;
  if (c.fields.count("present") && n.present != flag(c, "present", true)) return false;
  b["last_line"] = n.last_line;
  b["output"] = n.output;
  b["limit"] = n.time_limit ? n.time_limit->text : "";
  b["limit_source"] = n.time_limit ? n.time_limit->source : "";
  return true;
}

bool unparsed_lines_found(const condition& c, const evaluation& e, bindings& b, std::vector<std::string>&) {
  const trace_facts& t = e.model.traces;
  if (t.unparsed < std::max(1L, number(c, "at_least", 1))) return false;
  b["count"] = std::to_string(t.unparsed);
  b["example"] = t.unparsed_shown.empty() ? "" : t.unparsed_shown[0].member + ": " + t.unparsed_shown[0].text;
  return true;
}

// The group of that rank (the most frequent first) of the level has at
// least as many lines as asked.
bool error_group_ranked(const condition& c, const evaluation& e, bindings& b, std::vector<std::string>&) {
  const trace_facts& t = e.model.traces;
  const std::vector<trace_group>& groups = text(c, "level", "error") == "warning" ? t.warning_groups : t.error_groups;
  std::size_t rank = static_cast<std::size_t>(number(c, "rank", 1));
  if (groups.size() < rank) return false;
  const trace_group& g = groups[rank - 1];
  if (g.count < number(c, "at_least", 1)) return false;
  b["function"] = g.function;
  b["module"] = std::to_string(g.module);
  b["site"] = std::to_string(g.site);
  b["count"] = std::to_string(g.count);
  b["first"] = g.first.stamp;
  b["last"] = g.last.stamp;
  b["example"] = g.example;
  b["member"] = g.member;
  return true;
}

bool condition_holds(const condition& c, const evaluation& e, bindings& b, std::vector<std::string>& lines) {
  return c.of->holds(c, e, b, lines);
}

std::vector<finding> evaluate_rules(const rule_set& rules, const archive_model& model, const std::string& only) {
  const collection_window& window = model.run.collection;
  evaluation e{rules.catalog(), model, window.start_seconds, window.end_seconds};
  // Evidence shows times as the trace lines beside it do.
  bindings base = {{"collected", stamp_text(window.start.value_or(""))},
                   {"collection_end", stamp_text(window.end.value_or(""))}};
  std::vector<finding> out;
  for (const rule_def& r : rules.catalog().rules) {
    if (!only.empty() && r.id != only) continue;
    bool fired = false;
    for (const outcome& o : r.outcomes) {
      bindings b = base;
      std::vector<std::string> lines;
      if (!condition_holds(o.when, e, b, lines)) continue;
      out.push_back({r.id, o.severity, r.title, expand(o.evidence, b), std::move(lines), expand(o.remedy, b), r.kb});
      fired = true;
      break;
    }
    if (!fired && !r.ok.empty()) out.push_back({r.id, "ok", r.title, expand(r.ok, base), {}, "", r.kb});
  }
  // The causes first: fail, warn, info, ok, each in the rules' order.
  auto rank = [](const finding& f) { return f.status == "fail" ? 0 : f.status == "warn" ? 1 : f.status == "info" ? 2 : 3; };
  std::stable_sort(out.begin(), out.end(), [&](const finding& a, const finding& b) { return rank(a) < rank(b); });
  return out;
}
