// The comparison of two collection archives: each section of the two models
// matched by its natural key (a setting's name, a pair's name, a file's
// member name, a process name, a volume's root, an error group's function,
// module and site, a finding's check) and only what differs kept.
#include "inspect/diff/diff.h"

#include <map>
#include <tuple>

#include "inspect/archive/walk.h"
#include "inspect/common/text.h"

using nlohmann::json;

namespace {

// Each key of either map, in order, with its value on each side (null where
// the side lacks it).
template <typename K, typename V, typename Emit>
void both(const std::map<K, V>& olds, const std::map<K, V>& news, Emit emit) {
  auto o = olds.begin(), n = news.begin();
  while (o != olds.end() || n != news.end()) {
    if (n == news.end() || (o != olds.end() && o->first < n->first)) {
      emit(o->first, &o->second, nullptr);
      ++o;
    } else if (o == olds.end() || n->first < o->first) {
      emit(n->first, nullptr, &n->second);
      ++n;
    } else {
      emit(o->first, &o->second, &n->second);
      ++o, ++n;
    }
  }
}

// The same for the keys whose values differ (a key one side lacks differs).
template <typename K, typename V, typename Emit>
void changed(const std::map<K, V>& olds, const std::map<K, V>& news, Emit emit) {
  both(olds, news, [&](const K& k, const V* o, const V* n) {
    if (o == nullptr || n == nullptr || !(*o == *n)) emit(k, o, n);
  });
}

template <typename V>
std::optional<V> maybe(const V* v) {
  return v == nullptr ? std::nullopt : std::optional<V>(*v);
}

const json& section(const archive_model& m, const char* key) {
  static const json kNull;
  auto it = m.run.record_sections.find(key);
  return it == m.run.record_sections.end() ? kNull : *it;
}

// The host an archive comes from: the run record's, else its file name's.
std::optional<std::string> host_of(const archive_model& m) {
  const json& host = section(m, "host");
  json name = host.is_object() ? host.value("name", json()) : json();
  if (name.is_string()) return name.get<std::string>();
  return m.run.host_from_name;
}

bool has_record(const archive_model& m) { return m.run.record == record_state::present; }

// The node settings as the product resolves them from the daemon files,
// each as {value, source} (the administration server with its port).
void node_settings(const node_facts& node, std::map<std::string, json>& out) {
  const node_setting& admin = node.admin_server;
  out["node.port"] = {{"value", node.port}, {"source", node.port_setting.source}};
  out["node.admin_server"] = {{"value", admin.has_value ? json(admin.value) : json(nullptr)},
                              {"port", admin.port ? json(*admin.port) : json(nullptr)},
                              {"source", admin.source}};
  out["node.no_daemon"] = {{"value", node.no_daemon}, {"source", node.no_daemon_setting.source}};
}

json located_setting(const located_directory& dir) {
  return {{"value", dir.directory}, {"source", dir.source ? json(*dir.source) : json(nullptr)}};
}

// The run record's settings as it writes them, with its installation,
// daemon directory and answer; a setting written as null is none.
void record_settings(const archive_model& m, std::map<std::string, json>& out) {
  if (m.run.installation) out["installation"] = located_setting(*m.run.installation);
  if (m.run.daemon_directory) out["daemon_directory"] = located_setting(*m.run.daemon_directory);
  const json& answer = section(m, "answer");
  if (!answer.is_null()) out["answer"] = {{"value", answer}, {"source", nullptr}};
  const json& settings = section(m, "settings");
  if (!settings.is_object()) return;
  for (const auto& [k, v] : settings.items()) {
    if (k == "node" && v.is_object()) {
      for (const auto& [nk, nv] : v.items())
        if (!nv.is_null()) out["settings.node." + nk] = nv;
    } else if (v.is_object() && v.contains("value")) {
      out["settings." + k] = v;
    } else {
      out["settings." + k] = {{"value", v}, {"source", nullptr}};
    }
  }
}

// The settings compared: the node settings always, the run record's only
// where both archives have one.
std::vector<setting_change> settings_diff(const archive_model& olds, const archive_model& news) {
  std::map<std::string, json> o, n;
  node_settings(olds.configuration.node, o);
  node_settings(news.configuration.node, n);
  if (has_record(olds) && has_record(news)) {
    record_settings(olds, o);
    record_settings(news, n);
  }
  std::vector<setting_change> out;
  changed(o, n, [&](const std::string& name, const json* ov, const json* nv) {
    out.push_back({name, ov ? *ov : json(nullptr), nv ? *nv : json(nullptr)});
  });
  return out;
}

// A pair as compared: its name and occurrence, a name met again being
// another pair as the file holds both. Pairs are listed in the order of
// "NAME", "NAME#2", ... as texts, then by name: the name is never parsed
// back from that text (a name may itself hold "#" and digits).
struct pair_key {
  std::string order, name;
  int occurrence = 1;
  bool operator<(const pair_key& k) const {
    return std::tie(order, name, occurrence) < std::tie(k.order, k.name, k.occurrence);
  }
};

// A configuration file as compared: its pairs and its syntax error.
struct compared_file {
  std::map<pair_key, std::string> pairs;
  std::optional<syntax_error_brief> error;
};

compared_file compared(const std::vector<config_pair>& pairs, const std::optional<config_syntax_error>& error) {
  compared_file out;
  std::map<std::string, int> seen;
  for (const config_pair& p : pairs) {
    int n = ++seen[p.name];
    out.pairs[{n == 1 ? p.name : p.name + "#" + std::to_string(n), p.name, n}] = p.value;
  }
  if (error) out.error = syntax_error_brief{error->line, error->text, error->message};
  return out;
}

// The configuration files of an archive by file name: tolumad.cfg when it
// is there, the one-word node files with their text as the one pair they
// hold, and the preference files by member.
std::map<std::string, compared_file> config_files_of(const config_facts& config) {
  std::map<std::string, compared_file> out;
  if (config.tolumad_cfg.present) out["tolumad.cfg"] = compared(config.tolumad_cfg.pairs, config.tolumad_cfg.error);
  for (const auto& [file, text] :
       {std::pair{"admin.cfg", &config.admin_cfg}, std::pair{"portnum.cfg", &config.portnum_cfg}})
    if (*text) out[file] = compared({{"(text)", **text}}, std::nullopt);
  for (const config_file& p : config.preference_files) out[p.member] = compared(p.pairs, p.error);
  return out;
}

std::vector<config_change> config_diff(const config_facts& olds, const config_facts& news) {
  static const compared_file kNone;
  std::vector<config_change> out;
  both(config_files_of(olds), config_files_of(news),
       [&](const std::string& file, const compared_file* of, const compared_file* nf) {
         config_change entry;
         entry.file = file;
         entry.old_present = of != nullptr;
         entry.new_present = nf != nullptr;
         changed(of ? of->pairs : kNone.pairs, nf ? nf->pairs : kNone.pairs,
                 [&](const pair_key& key, const std::string* ov, const std::string* nv) {
                   pair_change p;
                   p.name = key.name;
                   p.occurrence = key.occurrence;
                   p.old_value = maybe(ov);
                   p.new_value = maybe(nv);
                   entry.pairs.push_back(std::move(p));
                 });
         entry.old_error = of ? of->error : std::nullopt;
         entry.new_error = nf ? nf->error : std::nullopt;
         entry.error_changed = entry.old_error != entry.new_error;
         if (entry.old_present != entry.new_present || !entry.pairs.empty() || entry.error_changed)
           out.push_back(std::move(entry));
       });
  return out;
}

// The files of one packed directory: added, removed and changed (by size,
// time or content), with the totals of both sides.
directory_change directory_diff(const std::string& dir, const std::map<std::string, listed_file>& of,
                                const std::map<std::string, listed_file>& nf, bool old_complete,
                                bool new_complete) {
  directory_change d;
  d.archive = dir;
  d.old_files = static_cast<int64_t>(of.size());
  d.new_files = static_cast<int64_t>(nf.size());
  both(of, nf, [&](const std::string& name, const listed_file* o, const listed_file* n) {
    if (o) d.old_bytes += o->size;
    if (n) d.new_bytes += n->size;
    if (!n) {
      if (!new_complete) ++d.not_compared;
      else d.removed.push_back({name, false, false, false, *o, std::nullopt});
      return;
    }
    if (!o) {
      if (!old_complete) ++d.not_compared;
      else d.added.push_back({name, false, false, false, std::nullopt, *n});
      return;
    }
    // Content unread to its end is not known to be the same.
    file_change f{name, o->size != n->size, o->mtime != n->mtime,
                  o->digest != n->digest || !o->complete || !n->complete, *o, *n};
    if (f.size || f.time || f.content) d.changed.push_back(std::move(f));
    else ++d.unchanged;
  });
  return d;
}

std::vector<directory_change> directories_diff(const file_listing& olds, const file_listing& news) {
  using files = std::map<std::string, listed_file>;
  static const files kNone;
  std::vector<directory_change> out;
  both(olds.dirs, news.dirs, [&](const std::string& dir, const files* of, const files* nf) {
    out.push_back(directory_diff(dir, of ? *of : kNone, nf ? *nf : kNone, olds.not_listed == 0, news.not_listed == 0));
  });
  return out;
}

system_brief system_of(const system_facts& s) { return {s.release, s.build, s.text}; }

std::map<std::string, int64_t> process_counts(const process_facts& p) {
  std::map<std::string, int64_t> counts;
  for (const process_facts::process& each : p.list) ++counts[each.name];
  return counts;
}

std::map<std::string, volume_use> volumes_of(const std::vector<volume_facts>& disks) {
  std::map<std::string, volume_use> out;
  for (const volume_facts& v : disks) out[v.root] = {v.used_percent, v.free_bytes, v.total_bytes};
  return out;
}

using group_key = std::tuple<std::string, int64_t, int64_t>;

std::map<group_key, int64_t> error_groups_of(const trace_facts& traces) {
  std::map<group_key, int64_t> out;
  for (const trace_group& g : traces.error_groups) out[{g.function, g.module, g.site}] += g.count;
  return out;
}

// Error groups that are new, gone or much more frequent: the gone ones
// first.
std::vector<group_change> error_groups_diff(const trace_facts& olds, const trace_facts& news) {
  std::vector<group_change> out;
  auto o = error_groups_of(olds), n = error_groups_of(news);
  auto emit = [&](const group_key& k, group_change_kind change, int64_t before, int64_t after) {
    out.push_back({std::get<0>(k), std::get<1>(k), std::get<2>(k), change, before, after});
  };
  for (const auto& [k, count] : o)
    if (!n.count(k)) emit(k, group_change_kind::gone, count, 0);
  for (const auto& [k, count] : n) {
    auto before = o.find(k);
    if (before == o.end())
      emit(k, group_change_kind::added, 0, count);
    else if (count >= kMoreFrequentRatio * before->second && count - before->second >= kMoreFrequentLines)
      emit(k, group_change_kind::more_frequent, before->second, count);
  }
  return out;
}

// Findings whose outcome differs; a check's title as the new archive gives
// it when both do.
std::vector<finding_change> findings_diff(const std::vector<finding>& olds, const std::vector<finding>& news) {
  std::map<std::string, std::string> o, n, titles;
  for (const finding& f : olds) o[f.check] = f.status, titles[f.check] = f.title;
  for (const finding& f : news) n[f.check] = f.status, titles[f.check] = f.title;
  std::vector<finding_change> out;
  changed(o, n, [&](const std::string& check, const std::string* ov, const std::string* nv) {
    out.push_back({check, titles[check], maybe(ov), maybe(nv)});
  });
  return out;
}

diff_archive side_of(const archive_model& m) {
  return {m.archive.name, m.archive.path, host_of(m), m.run.record,
          m.files ? m.files->not_listed : 0};
}

// What one side cannot tell, as notes: the run's settings without a
// record, files beyond the listing's limit (in neither archive's lists, so
// the packed directories' changes and totals leave them out), and files
// whose holes were not all hashed (their content is not known to be the
// same).
void side_notes(const char* side, const archive_model& m, std::vector<std::string>& notes) {
  if (!has_record(m))
    notes.push_back(std::string("the ") + side +
                    " archive has no readable run record: the run's settings are not compared");
  if (!m.files) return;
  if (m.files->not_listed > 0)
    notes.push_back(std::string("the ") + side + " archive has more than " +
                    std::to_string(file_listing::kMaxListed) + " files (or " +
                    std::to_string(file_listing::kMaxNameBytes >> 20) +
                    " MiB of names) in its packed directories: " + std::to_string(m.files->not_listed) +
                    " of them counted, not compared");
  int64_t past_bound = 0;
  for (const auto& [dir, files] : m.files->dirs)
    for (const auto& [name, f] : files) past_bound += f.hole_bound;
  if (past_bound > 0)
    notes.push_back(std::string("the ") + side + " archive has " + std::to_string(past_bound) +
                    (past_bound == 1 ? " file whose holes pass" : " files whose holes pass") +
                    " the bound on zeros hashed (" + std::to_string(kExpandRatio) +
                    " times the archive's size, at least " + std::to_string(kExpandFloor >> 20) +
                    " MiB): " + (past_bound == 1 ? "its" : "their") + " content is not known to be the same");
}

}  // namespace

archive_diff diff_summaries(const archive_model& olds, const archive_model& news) {
  static const file_listing kNoFiles;
  archive_diff d;
  d.old_archive = side_of(olds);
  d.new_archive = side_of(news);
  const auto &oh = d.old_archive.host, &nh = d.new_archive.host;
  if (oh && nh && lower(*oh) != lower(*nh))
    d.warnings.push_back("the archives come from two hosts: " + *oh + " (old) and " + *nh + " (new)");
  side_notes("old", olds, d.notes);
  side_notes("new", news, d.notes);
  d.settings = settings_diff(olds, news);
  d.configuration = config_diff(olds.configuration, news.configuration);
  d.directories = directories_diff(olds.files ? *olds.files : kNoFiles, news.files ? *news.files : kNoFiles);
  system_brief os = system_of(olds.system), ns = system_of(news.system);
  if (!(os == ns)) d.system = system_change{os, ns};
  changed(process_counts(olds.processes), process_counts(news.processes),
          [&](const std::string& name, const int64_t* o, const int64_t* n) {
            d.processes.push_back({name, o ? *o : 0, n ? *n : 0});
          });
  changed(volumes_of(olds.disks), volumes_of(news.disks),
          [&](const std::string& root, const volume_use* o, const volume_use* n) {
            d.disks.push_back({root, maybe(o), maybe(n)});
          });
  d.error_groups = error_groups_diff(olds.traces, news.traces);
  d.findings = findings_diff(olds.findings, news.findings);
  return d;
}
