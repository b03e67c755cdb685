// The comparison of two collection archives: each section of the two
// summaries matched by its natural key (a setting's name, a pair's name, a
// file's member name, a process name, a volume's root, an error group's
// function, module and site, a finding's check) and only what differs kept.
#include "inspect/diff/diff.h"

#include <cctype>
#include <cinttypes>
#include <map>
#include <set>
#include <tuple>

using nlohmann::json;

namespace {

const json kNull;

// The member of j at key, or null: the sections of a summary are read
// without assuming any of them.
const json& at(const json& j, const char* key) {
  if (!j.is_object()) return kNull;
  auto it = j.find(key);
  return it == j.end() ? kNull : *it;
}

// Each key present in either map, in order, with both sides (null where
// absent).
template <typename Emit>
void both(const std::map<std::string, json>& olds, const std::map<std::string, json>& news, Emit emit) {
  std::set<std::string> keys;
  for (const auto& [k, v] : olds) keys.insert(k);
  for (const auto& [k, v] : news) keys.insert(k);
  for (const std::string& k : keys) {
    auto o = olds.find(k);
    auto n = news.find(k);
    emit(k, o == olds.end() ? kNull : o->second, n == news.end() ? kNull : n->second);
  }
}

// The same for the keys whose values differ.
template <typename Emit>
void changed(const std::map<std::string, json>& olds, const std::map<std::string, json>& news, Emit emit) {
  both(olds, news, [&](const std::string& k, const json& ov, const json& nv) {
    if (ov != nv) emit(k, ov, nv);
  });
}

bool has_record(const json& s) { return at(at(s, "run"), "record") == "present"; }

// The host an archive comes from: the run record's, else its file name's.
json host_of(const json& s) {
  const json& run = at(s, "run");
  const json& name = at(at(run, "host"), "name");
  if (name.is_string()) return name;
  return at(run, "host_from_name");
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Each setting as {value, source}: the node settings resolved from the
// daemon files, and with a run record its settings, installation, daemon
// directory and answer.
std::map<std::string, json> settings_of(const json& s) {
  std::map<std::string, json> out;
  for (const auto& [k, v] : at(at(s, "configuration"), "node").items())
    if (v.is_object()) out["node." + k] = v;
  if (!has_record(s)) return out;
  const json& run = at(s, "run");
  for (const char* key : {"installation", "daemon_directory"}) {
    const json& v = at(run, key);
    if (v.is_object()) out[key] = {{"value", at(v, "directory")}, {"source", at(v, "source")}};
  }
  if (!at(run, "answer").is_null()) out["answer"] = {{"value", at(run, "answer")}, {"source", nullptr}};
  for (const auto& [k, v] : at(run, "settings").items()) {
    if (k == "node" && v.is_object()) {
      for (const auto& [nk, nv] : v.items()) out["settings.node." + nk] = nv;
    } else if (v.is_object() && v.contains("value")) {
      out["settings." + k] = v;
    } else {
      out["settings." + k] = {{"value", v}, {"source", nullptr}};
    }
  }
  return out;
}

// The pairs of a configuration file by name; a name met again is keyed
// with its occurrence ("NAME#2"), as the file holds both.
std::map<std::string, json> pairs_of(const json& file) {
  std::map<std::string, json> out;
  std::map<std::string, int> seen;
  for (const json& p : at(file, "pairs")) {
    if (!at(p, "name").is_string()) continue;
    std::string name = p["name"];
    int n = ++seen[name];
    out[n == 1 ? name : name + "#" + std::to_string(n)] = at(p, "value");
  }
  return out;
}

// The syntax error of a configuration file without the pairs it lost.
json error_of(const json& file) {
  const json& e = at(file, "error");
  if (!e.is_object()) return nullptr;
  return {{"line", at(e, "line")}, {"text", at(e, "text")}, {"message", at(e, "message")}};
}

// The configuration files of an archive: file name -> {present, pairs, error}.
std::map<std::string, json> config_files_of(const json& s) {
  std::map<std::string, json> out;
  const json& config = at(s, "configuration");
  const json& cfg = at(config, "tolumad_cfg");
  if (at(cfg, "present") == true) out["tolumad.cfg"] = cfg;
  // The one-word files: their text as the one pair they hold.
  for (const word_file& w : kWordFiles) {
    const json& text = at(config, w.key);
    if (text.is_string()) out[w.file] = {{"pairs", {{{"name", "(text)"}, {"value", text}}}}, {"error", nullptr}};
  }
  for (const json& p : at(config, "preference_files"))
    if (at(p, "member").is_string()) out[p["member"].get<std::string>()] = p;
  return out;
}

json config_diff(const json& olds, const json& news) {
  json out = json::array();
  both(config_files_of(olds), config_files_of(news), [&](const std::string& name, const json& of, const json& nf) {
    json entry = {{"file", name}, {"old_present", !of.is_null()}, {"new_present", !nf.is_null()},
                  {"pairs", json::array()}, {"error", nullptr}};
    changed(pairs_of(of), pairs_of(nf), [&](const std::string& key, const json& ov, const json& nv) {
      std::size_t hash = key.rfind('#');
      bool repeated = hash != std::string::npos && hash + 1 < key.size() &&
                      std::isdigit(static_cast<unsigned char>(key[hash + 1]));
      entry["pairs"].push_back({{"name", repeated ? key.substr(0, hash) : key},
                                {"occurrence", repeated ? std::stoi(key.substr(hash + 1)) : 1},
                                {"old", ov}, {"new", nv}});
    });
    json oe = error_of(of), ne = error_of(nf);
    if (oe != ne) entry["error"] = {{"old", oe}, {"new", ne}};
    if (entry["old_present"] != entry["new_present"] || !entry["pairs"].empty() || !entry["error"].is_null())
      out.push_back(std::move(entry));
  });
  return out;
}

json file_json(const listed_file& f) {
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016" PRIx64, f.digest);
  return {{"size", f.size}, {"time", iso_utc(f.mtime)}, {"digest", f.complete ? json(digest) : json(nullptr)}};
}

// The files of each packed directory: added, removed and changed (by size,
// time or content), with the totals of both sides. A file listed on one side
// only is neither added nor removed when the other side's listing stopped at
// its limit: it may be among the files not listed there; it is counted as
// not compared.
json directories_diff(const file_listing& olds, const file_listing& news) {
  static const std::map<std::string, listed_file> kNone;
  json out = json::array();
  std::set<std::string> dirs;
  for (const auto& [k, v] : olds.dirs) dirs.insert(k);
  for (const auto& [k, v] : news.dirs) dirs.insert(k);
  for (const std::string& dir : dirs) {
    auto o = olds.dirs.find(dir);
    auto n = news.dirs.find(dir);
    const auto& of = o == olds.dirs.end() ? kNone : o->second;
    const auto& nf = n == news.dirs.end() ? kNone : n->second;
    json added = json::array(), removed = json::array(), changes = json::array();
    int64_t old_bytes = 0, new_bytes = 0, unchanged = 0, not_compared = 0;
    for (const auto& [name, f] : of) {
      old_bytes += f.size;
      if (nf.count(name)) continue;
      if (news.not_listed > 0)
        ++not_compared;
      else
        removed.push_back({{"name", name}, {"old", file_json(f)}});
    }
    for (const auto& [name, f] : nf) {
      new_bytes += f.size;
      auto before = of.find(name);
      if (before == of.end()) {
        if (olds.not_listed > 0)
          ++not_compared;
        else
          added.push_back({{"name", name}, {"new", file_json(f)}});
        continue;
      }
      const listed_file& b = before->second;
      json what = json::array();
      if (b.size != f.size) what.push_back("size");
      if (b.mtime != f.mtime) what.push_back("time");
      // Content unread to its end is not known to be the same.
      if (b.digest != f.digest || !b.complete || !f.complete) what.push_back("content");
      if (what.empty()) {
        ++unchanged;
        continue;
      }
      changes.push_back({{"name", name}, {"changes", what}, {"old", file_json(b)}, {"new", file_json(f)}});
    }
    json totals = {{"old_files", of.size()}, {"new_files", nf.size()}, {"old_bytes", old_bytes},
                   {"new_bytes", new_bytes}, {"added", added.size()}, {"removed", removed.size()},
                   {"changed", changes.size()}, {"unchanged", unchanged}, {"not_compared", not_compared}};
    out.push_back({{"archive", dir}, {"totals", totals}, {"added", added}, {"removed", removed},
                   {"changed", changes}});
  }
  return out;
}

json system_diff(const json& olds, const json& news) {
  auto brief = [](const json& sys) {
    return json{{"release", at(sys, "release")}, {"build", at(sys, "build")}, {"text", at(sys, "text")}};
  };
  json o = brief(at(olds, "system")), n = brief(at(news, "system"));
  return o == n ? json(nullptr) : json{{"old", o}, {"new", n}};
}

std::map<std::string, json> process_counts(const json& s) {
  std::map<std::string, int64_t> counts;
  for (const json& p : at(at(s, "processes"), "list"))
    if (at(p, "name").is_string()) ++counts[p["name"].get<std::string>()];
  return {counts.begin(), counts.end()};
}

std::map<std::string, json> volumes_of(const json& s) {
  std::map<std::string, json> out;
  for (const json& d : at(s, "disks"))
    if (at(d, "root").is_string())
      out[d["root"].get<std::string>()] = {{"used_percent", at(d, "used_percent")},
                                           {"free_bytes", at(d, "free_bytes")},
                                           {"total_bytes", at(d, "total_bytes")}};
  return out;
}

using group_key = std::tuple<std::string, int64_t, int64_t>;

std::map<group_key, int64_t> error_groups_of(const json& s) {
  std::map<group_key, int64_t> out;
  for (const json& g : at(at(s, "traces"), "error_groups")) {
    if (!at(g, "function").is_string() || !at(g, "module").is_number_integer() ||
        !at(g, "site").is_number_integer() || !at(g, "count").is_number_integer())
      continue;
    out[{g["function"], g["module"], g["site"]}] += g["count"].get<int64_t>();
  }
  return out;
}

// Error groups that are new, gone or much more frequent.
json error_groups_diff(const json& olds, const json& news) {
  json out = json::array();
  auto o = error_groups_of(olds), n = error_groups_of(news);
  auto emit = [&](const group_key& k, const char* change, int64_t before, int64_t after) {
    out.push_back({{"function", std::get<0>(k)}, {"module", std::get<1>(k)}, {"site", std::get<2>(k)},
                   {"change", change}, {"old", before}, {"new", after}});
  };
  for (const auto& [k, count] : o)
    if (!n.count(k)) emit(k, "gone", count, 0);
  for (const auto& [k, count] : n) {
    auto before = o.find(k);
    if (before == o.end())
      emit(k, "new", 0, count);
    else if (count >= kMoreFrequentRatio * before->second && count - before->second >= kMoreFrequentLines)
      emit(k, "more_frequent", before->second, count);
  }
  return out;
}

// Findings whose outcome differs: a status on each side, null where the
// archive has no such finding.
json findings_diff(const json& olds, const json& news) {
  std::map<std::string, json> o, n, titles;
  for (const auto* side : {&olds, &news})
    for (const json& f : at(*side, "findings")) {
      if (!at(f, "check").is_string()) continue;
      std::string check = f["check"];
      (side == &olds ? o : n)[check] = at(f, "status");
      titles[check] = at(f, "title");
    }
  json out = json::array();
  changed(o, n, [&](const std::string& check, const json& ov, const json& nv) {
    out.push_back({{"check", check}, {"title", titles[check]}, {"old", ov}, {"new", nv}});
  });
  return out;
}

json side_json(const diff_side& side) {
  const json& archive = at(side.summary, "archive");
  return {{"name", at(archive, "name")}, {"path", at(archive, "path")}, {"host", host_of(side.summary)},
          {"run_record", at(at(side.summary, "run"), "record")},
          {"files_not_listed", side.files.not_listed}};
}

}  // namespace

json diff_summaries(const diff_side& old_side, const diff_side& new_side) {
  const json& olds = old_side.summary;
  const json& news = new_side.summary;
  json d = {{"format", kDiffFormat}, {"old", side_json(old_side)}, {"new", side_json(new_side)},
            {"warnings", json::array()}, {"notes", json::array()}};
  json oh = host_of(olds), nh = host_of(news);
  if (oh.is_string() && nh.is_string() && lower(oh) != lower(nh))
    d["warnings"].push_back("the archives come from two hosts: " + oh.get<std::string>() + " (old) and " +
                            nh.get<std::string>() + " (new)");
  for (const auto& [side, s] : {std::pair{"old", &old_side}, std::pair{"new", &new_side}}) {
    if (!has_record(s->summary))
      d["notes"].push_back(std::string("the ") + side +
                           " archive has no readable run record: the run's settings are not compared");
    // Files beyond the listing's limit are in neither archive's lists, so
    // the packed directories' changes and totals leave them out.
    if (s->files.not_listed > 0)
      d["notes"].push_back(std::string("the ") + side + " archive has more than " +
                           std::to_string(file_listing::kMaxListed) + " files (or " +
                           std::to_string(file_listing::kMaxNameBytes >> 20) +
                           " MiB of names) in its packed directories: " + std::to_string(s->files.not_listed) +
                           " of them counted, not compared");
    // Files whose holes were not all hashed: their content is not known to
    // be the same.
    int64_t past_bound = 0;
    for (const auto& [dir, files] : s->files.dirs)
      for (const auto& [name, f] : files) past_bound += f.hole_bound;
    if (past_bound > 0)
      d["notes"].push_back(std::string("the ") + side + " archive has " + std::to_string(past_bound) +
                           (past_bound == 1 ? " file whose holes pass" : " files whose holes pass") +
                           " the bound on zeros hashed (" + std::to_string(kExpandRatio) +
                           " times the archive's size, at least " + std::to_string(kExpandFloor >> 20) +
                           " MiB): " + (past_bound == 1 ? "its" : "their") + " content is not known to be the same");
  }

  // The run record's settings only where both archives have one.
  auto old_settings = settings_of(olds), new_settings = settings_of(news);
  if (!has_record(olds) || !has_record(news)) {
    std::erase_if(old_settings, [](const auto& kv) { return kv.first.rfind("node.", 0) != 0; });
    std::erase_if(new_settings, [](const auto& kv) { return kv.first.rfind("node.", 0) != 0; });
  }
  d["settings"] = json::array();
  changed(old_settings, new_settings, [&](const std::string& name, const json& ov, const json& nv) {
    d["settings"].push_back({{"name", name}, {"old", ov}, {"new", nv}});
  });
  d["configuration"] = config_diff(olds, news);
  d["directories"] = directories_diff(old_side.files, new_side.files);
  d["system"] = system_diff(olds, news);
  d["processes"] = json::array();
  changed(process_counts(olds), process_counts(news), [&](const std::string& name, const json& ov, const json& nv) {
    d["processes"].push_back({{"name", name}, {"old", ov.is_null() ? json(0) : ov}, {"new", nv.is_null() ? json(0) : nv}});
  });
  d["disks"] = json::array();
  changed(volumes_of(olds), volumes_of(news), [&](const std::string& root, const json& ov, const json& nv) {
    d["disks"].push_back({{"root", root}, {"old", ov}, {"new", nv}});
  });
  d["error_groups"] = error_groups_diff(olds, news);
  d["findings"] = findings_diff(olds, news);
  return d;
}
