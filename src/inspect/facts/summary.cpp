// The summary: one streaming pass over the archive collects the small text
// members and feeds the trace files to the trace statistics; the sections
// and the findings are composed from what was collected.
#include "inspect/facts/summary.h"

#include <archive_entry.h>
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "inspect/facts/config.h"
#include "inspect/archive/record.h"
#include "inspect/rules/rules.h"
#include "inspect/facts/reports.h"
#include "inspect/facts/traces.h"
#include "inspect/facts/tracetime.h"

using nlohmann::json;

namespace {

constexpr std::size_t kTextLimit = 4 * 1024 * 1024;    // larger text members are cut and noted
constexpr std::size_t kTextBudget = 16 * 1024 * 1024;  // all kept texts together
constexpr std::size_t kMaxPrefs = 100;                 // preference files kept
constexpr std::size_t kDuplicatesShown = 20;           // member names met twice that are named
constexpr const char* kInfo = "tolinfo/";
// Without a run record, the tool's run is taken to end this long after its
// start (the network check's default limit and the packing).
constexpr std::time_t kRunWithoutRecord = 15 * 60;

// The members every collection archive has (chkqmx.txt only after a yes,
// runinfo.json only from tools that write it).
constexpr std::array kExpected = {"sysversion.txt", "process.txt", "diskinfo.txt", "log.tar",
                                  "TOLUMA_DIR",     "tolboot.tar", "tolc.tar",     "lang.tar",
                                  "tolumad.tar"};

// Outer members kept as text, by their name under tolinfo/.
constexpr std::array kOuterTexts = {"sysversion.txt", "process.txt", "diskinfo.txt",
                                    "TOLUMA_DIR",     "chkqmx.txt",  "runinfo.json"};

// Daemon directory files kept from tolumad.tar.
constexpr std::array kDaemonFiles = {"tolumad/tolumad.cfg", "tolumad/admin.cfg", "tolumad/portnum.cfg"};

struct kept_text {
  std::string text;
  bool cut = false;
};

struct inner_info {
  int64_t members = 0;
  int64_t bytes = 0;
  std::string error;
};

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class collector : public walk_visitor {
 public:
  std::map<std::string, kept_text> outer;    // name under tolinfo/ -> text
  std::map<std::string, kept_text> daemon;   // member of tolumad.tar -> text
  std::map<std::string, kept_text> prefs;    // "<inner>:<member>" -> text of a .prf file
  std::map<std::string, inner_info> inners;  // outer name -> counts
  std::array<bool, kExpected.size()> expected_found{};
  int64_t names_not_kept = 0, names_not_checked = 0, inners_not_kept = 0;
  trace_stats traces;
  int64_t min_mtime = INT64_MAX, max_mtime = INT64_MIN;
  bool any_info = false;

  void member(const walk_member& m, walk_data& data) override {
    if (m.name.size() > kMaxNameKept || m.container.size() > kMaxNameKept) {
      ++names_not_kept;
      return;
    }
    if (!m.container.empty() && inners.count(m.container) == 0) return;  // an inner archive not kept
    note_name(m);
    if (m.container.empty()) {
      if (m.name.rfind(kInfo, 0) == 0) any_info = true;
      min_mtime = std::min(min_mtime, m.mtime);
      max_mtime = std::max(max_mtime, m.mtime);
      std::string base = m.name.rfind(kInfo, 0) == 0 ? m.name.substr(8) : "";
      for (std::size_t i = 0; i < kExpected.size(); ++i)
        if (base == kExpected[i]) expected_found[i] = true;
      if (m.inner_archive) {
        if (inners.size() >= kMaxInners && inners.count(m.name) == 0) ++inners_not_kept;
        else forget_copy(m.name);
        return;
      }
      if (m.type == AE_IFREG &&
          std::find(kOuterTexts.begin(), kOuterTexts.end(), base) != kOuterTexts.end())
        keep(data, outer[base]);
      return;
    }
    inner_info& inner = inners[m.container];
    ++inner.members;
    if (m.type == AE_IFREG) inner.bytes += m.size;
    if (m.type != AE_IFREG) return;
    if (m.container == "tolinfo/tolumad.tar" &&
        std::find(kDaemonFiles.begin(), kDaemonFiles.end(), m.name) != kDaemonFiles.end()) {
      keep(data, daemon[m.name]);
    } else if (ends_with(m.name, ".prf") && (prefs.size() < kMaxPrefs || prefs.count(m.container + ":" + m.name))) {
      keep(data, prefs[m.container + ":" + m.name]);
    } else if (m.container == "tolinfo/log.tar" && trace_stats::is_trace_file(m.name)) {
      traces.begin_file(m.name);
      // A run of zeros longer than a line is the same to the trace reader
      // whatever its length, so a hole is passed as at most that.
      data.pass(trace_stats::kMaxLine + 1, [this](const char* bytes, std::size_t size) {
        traces.feed(bytes, size);
        return true;
      });
      traces.end_file();
    }
  }

  // Lets the rules see every trace line as it is read (or nothing, when null).
  void feed_rules(rule_run* run) {
    if (run == nullptr) return;
    traces.on_line = [run](const trace_fields& f, const std::string& member, const char* text, std::size_t size) {
      run->line(f, member, text, size);
    };
  }

  void inner_end(const walk_member& outer_member, const std::string& error) override {
    auto it = inners.find(outer_member.name);
    if (it != inners.end()) it->second.error = error;
  }

  // The packed directories' files, when a listing is wanted.
  file_listing* listing = nullptr;
  bool wants_digests() const override { return listing != nullptr; }
  void digest(const walk_member& m, uint64_t digest, digest_cover cover) override {
    if (m.name.size() > kMaxNameKept || inners.count(m.container) == 0) {
      ++listing->not_listed;
      ++not_listed_[m.container];
      return;
    }
    auto& files = listing->dirs[m.container];
    auto it = files.find(m.name);
    if (it == files.end()) {
      if (listing->listed >= file_listing::kMaxListed ||
          listing->name_bytes + m.name.size() > file_listing::kMaxNameBytes) {
        ++listing->not_listed;
        ++not_listed_[m.container];
        return;
      }
      ++listing->listed;
      listing->name_bytes += m.name.size();
      it = files.emplace(m.name, listed_file{}).first;
    }
    it->second = listed_file{m.size, m.mtime, digest, cover == digest_cover::whole, cover == digest_cover::hole_bound};
  }

  // Names met more than once (the first kDuplicatesShown), and how many.
  std::vector<std::string> duplicates;
  std::size_t duplicate_count = 0;

 private:
  std::size_t kept_bytes_ = 0;
  // The first kNamesChecked member names, by inner archive ("" for the
  // outer one) and the 64-bit xxHash (XXH3) digest of the name -> met again.
  std::map<std::string, std::unordered_map<uint64_t, bool>> names_;
  std::size_t names_kept_ = 0;

  std::map<std::string, int64_t> not_listed_;  // inner archive -> its files not listed

  // An inner archive begins: what an earlier copy of it gave is forgotten
  // (its counts, texts, files and names), so that the last copy counts
  // alone, as tar extracts it. Its trace lines stay counted: they were
  // given to the statistics and the rules as they went by.
  void forget_copy(const std::string& inner) {
    inners[inner] = inner_info{};
    // The keys "<inner>:<member>" sort from "<inner>:" to before "<inner>;".
    std::string from = inner + ":", to = inner + ";";
    auto forget_texts = [this](std::map<std::string, kept_text>& texts, auto first, auto last) {
      for (auto it = first; it != last; it = texts.erase(it)) kept_bytes_ -= it->second.text.size();
    };
    if (inner == "tolinfo/tolumad.tar") forget_texts(daemon, daemon.begin(), daemon.end());
    forget_texts(prefs, prefs.lower_bound(from), prefs.lower_bound(to));
    auto names = names_.find(inner);
    if (names != names_.end()) {
      names_kept_ -= names->second.size();
      names_.erase(names);
    }
    if (listing != nullptr) {
      auto files = listing->dirs.find(inner);
      if (files != listing->dirs.end()) {
        listing->listed -= files->second.size();
        for (const auto& [name, f] : files->second) listing->name_bytes -= name.size();
        listing->dirs.erase(files);
      }
      listing->not_listed -= not_listed_[inner];
      not_listed_[inner] = 0;
    }
  }

  void note_name(const walk_member& m) {
    auto& names = names_[m.container];
    uint64_t digest = XXH3_64bits(m.name.data(), m.name.size());
    auto it = names.find(digest);
    if (it == names.end()) {
      if (names_kept_ < kNamesChecked) {
        names.emplace(digest, false);
        ++names_kept_;
      } else {
        ++names_not_checked;
      }
      return;
    }
    if (it->second) return;
    it->second = true;
    if (duplicate_count++ < kDuplicatesShown)
      duplicates.push_back(m.container.empty() ? m.name : m.container + ":" + m.name);
  }

  // Keeps up to kTextLimit bytes of the member's data, within what is left
  // of kTextBudget; the rest is not read. Of two members of one name the
  // later one is kept, as tar extracts them.
  void keep(walk_data& data, kept_text& into) {
    kept_bytes_ -= into.text.size();
    into = kept_text{};
    data.pass(kTextLimit, [this, &into](const char* bytes, std::size_t size) {
      std::size_t room = std::min(kTextLimit - into.text.size(), kTextBudget - kept_bytes_);
      std::size_t take = std::min(room, size);
      into.text.append(bytes, take);
      kept_bytes_ += take;
      into.cut = take < size;
      return !into.cut;
    });
  }
};

const std::string* text_of(const std::map<std::string, kept_text>& m, const std::string& key) {
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second.text;
}

std::optional<std::string> optional_text(const std::map<std::string, kept_text>& m, const std::string& key) {
  const std::string* t = text_of(m, key);
  return t ? std::optional<std::string>(*t) : std::nullopt;
}

// The run section: the run record when there is one, else what the archive
// name and the member times tell.
json run_section(const collector& c, const std::string& name, json& record) {
  json run;
  const std::string* text = text_of(c.outer, "runinfo.json");
  record = nullptr;
  if (text) {
    run_record read = read_run_record(*text);
    if (!read.readable) {
      run["record"] = "unreadable";
      run["record_error"] = read.error;
    } else {
      record = std::move(read.record);
      run["record"] = "present";
      for (const char* key : {"tool", "started", "ended", "time_zone", "host", "installation", "daemon_directory",
                              "settings", "answer", "steps", "notes"})
        if (record.contains(key)) run[key] = record[key];
      if (!read.ignored.empty()) run["ignored_fields"] = std::move(read.ignored);
    }
  } else {
    run["record"] = "absent";
  }
  std::string base = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
  // "TOLINFO_<host>_<MM-DD-YY>.tar"
  if (base.rfind("TOLINFO_", 0) == 0 && ends_with(base, ".tar")) {
    std::string middle = base.substr(8, base.size() - 12);
    std::size_t us = middle.rfind('_');
    if (us != std::string::npos) {
      run["host_from_name"] = middle.substr(0, us);
      run["date_from_name"] = middle.substr(us + 1);
    }
  }
  if (c.max_mtime != INT64_MIN) {
    run["first_member_time"] = iso_utc(c.min_mtime);
    run["last_member_time"] = iso_utc(c.max_mtime);
  }
  // Without a record, the installation is the directory the TOLUMA_DIR
  // member names, with no source.
  const std::string* dir = text_of(c.outer, "TOLUMA_DIR");
  if (!run.contains("installation"))
    run["installation"] = dir ? json{{"directory", *dir}, {"source", nullptr}} : json(nullptr);
  return run;
}

// A finding of the archive's integrity; the remedy only when it is not ok.
json finding(const char* check, const char* status, const std::string& evidence) {
  struct integrity {
    const char* check;
    const char* title;
    const char* remedy;
  };
  static constexpr integrity kIntegrity[] = {
      {"archives_readable", "The archive and its inner archives read to their end",
       "Ask the customer for the archive again, copied whole (its size as tolinfo wrote it); what could be "
       "read is summarised."},
      {"reports_present", "Every report and inner archive",
       "Ask the customer for the console text of the run: the step that failed says why."},
      {"duplicate_members", "Members stored once",
       "The archive was changed after tolinfo wrote it: ask the customer for the archive as tolinfo left it "
       "in the installation's tmp directory."},
      {"run_record", "The run record",
       "Without a readable run record the facts of the run come from the reports and trace logs alone: a "
       "collector older than the run record writes none; an unreadable one was changed after the run."},
  };
  const integrity* i = std::find_if(std::begin(kIntegrity), std::end(kIntegrity),
                                    [&](const integrity& x) { return std::strcmp(x.check, check) == 0; });
  if (i == std::end(kIntegrity)) return finding_json(check, status, check, evidence, {}, "", "");
  return finding_json(check, status, i->title, evidence, {}, std::strcmp(status, "ok") == 0 ? "" : i->remedy, "");
}

// The findings of the archive's own integrity; every other finding comes
// from the rules.
json integrity_findings(const collector& c, const json& run, const walk_result& walked) {
  json out = json::array();
  // Archives: the outer one and each inner one read to its end.
  std::vector<std::string> damaged;
  if (!walked.error.empty()) damaged.push_back("the archive itself: " + walked.error);
  for (const auto& [name, inner] : c.inners)
    if (!inner.error.empty()) damaged.push_back(name + ": " + inner.error);
  out.push_back(damaged.empty()
                    ? finding("archives_readable", "ok",
                              std::to_string(c.inners.size()) + " inner archives read to their end")
                    : finding("archives_readable", "fail", damaged.front() +
                              (damaged.size() > 1 ? " (and " + std::to_string(damaged.size() - 1) + " more)" : "")));
  // Members stored more than once.
  if (c.duplicate_count > 0) {
    std::string names;
    for (const std::string& d : c.duplicates) names += (names.empty() ? "" : ", ") + d;
    if (c.duplicate_count > c.duplicates.size())
      names += " (and " + std::to_string(c.duplicate_count - c.duplicates.size()) + " more)";
    out.push_back(finding("duplicate_members", "warn",
                          "stored more than once: " + names +
                              " (the last copy is read, as tar extracts it; a trace file is counted in every copy)"));
  }
  // Reports and members.
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < kExpected.size(); ++i)
    if (!c.expected_found[i]) missing.push_back(kExpected[i]);
  std::string list;
  for (const std::string& m : missing) list += (list.empty() ? "" : ", ") + m;
  out.push_back(missing.empty() ? finding("reports_present", "ok", "every report and inner archive is there")
                                : finding("reports_present", "fail", "missing: " + list));
  if (run["record"] == "unreadable")
    out.push_back(finding("run_record", "warn",
                          "tolinfo/runinfo.json cannot be read: " + run["record_error"].get<std::string>()));
  else
    out.push_back(run["record"] == "absent"
                      ? finding("run_record", "warn", "the archive has no run record (tolinfo/runinfo.json)")
                      : finding("run_record", "ok", "tolinfo/runinfo.json read"));
  return out;
}

json network_section(const collector& c, const json& record) {
  const std::string* text = text_of(c.outer, "chkqmx.txt");
  json net = {{"present", text != nullptr}, {"lines", json::array()}, {"stopped", false},
              {"missing", false}, {"last_line", ""}, {"run_record_step", nullptr}};
  if (text) {
    std::string line;
    for (char ch : *text) {
      if (ch == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        net["lines"].push_back(line);
        line.clear();
      } else {
        line += ch;
      }
    }
    if (!line.empty()) net["lines"].push_back(line);
    for (const json& l : net["lines"])
      if (!l.get<std::string>().empty()) net["last_line"] = l;
    std::string last = net["last_line"];
    net["stopped"] = last.rfind("The network check was stopped after", 0) == 0;
    net["missing"] = last.rfind("The network check program", 0) == 0 && last.find("was not found") != std::string::npos;
  }
  if (!record.is_null() && record.contains("steps") && record["steps"].is_array())
    for (const json& step : record["steps"])
      if (step.is_object() && step.contains("name") && step["name"].is_string() &&
          (step["name"].get<std::string>().find("network") != std::string::npos ||
           step["name"].get<std::string>().find("chkqmx") != std::string::npos))
        net["run_record_step"] = step;
  // The run record says how the check ended even when its output does not.
  const json& step = net["run_record_step"];
  if (step.is_object()) {
    if (step.value("stopped_at_limit", false) == true) net["stopped"] = true;
    if (step.value("program_missing", false) == true) net["missing"] = true;
    if (net["last_line"] == "" && (net["stopped"] == true || net["missing"] == true))
      net["last_line"] = net["stopped"] == true ? "stopped at its time limit (run record)"
                                                : "program not found (run record)";
  }
  return net;
}

// The collection's start and end in the trace files' local time, as ISO
// 8601: from the run record when it has a start; else the latest start of
// the tool itself, whose run then ends within kRunWithoutRecord; else the
// latest trace line. Only real times from 1970 on are taken at each step
// (the record's reader and the trace line parser refuse the others), and
// "from" says where they were found and, when the record had no start to
// take, that it had none.
json collection_times(const collector& c, const json& record, const zone_rules* zone) {
  auto local = [](const json& t) {
    const json& v = t.is_object() ? t.value("local", json()) : json();
    std::string text = v.is_string() ? v.get<std::string>() : "";
    if (!is_real_time(text)) return std::string();
    // A local time is shown with its offset, which "Z" is too.
    return text.back() == 'Z' ? text.substr(0, 19) + "+00:00" : text;
  };
  std::string record_note;
  if (record.is_object()) {
    std::string start = local(record.value("started", json()));
    std::string end = local(record.value("ended", json()));
    if (!start.empty()) return {{"start", start}, {"end", end.empty() ? start : end}, {"from", "run record"}};
    record_note = ", as the run record has no real start time";
  }
  std::string start = c.traces.latest_start("tolinfo5");
  if (!start.empty()) {
    std::string end = start;
    std::time_t seconds = static_cast<std::time_t>(stamp_seconds(start)) + kRunWithoutRecord;
    struct tm back {};
    char text[32];
    if (gmtime_r(&seconds, &back) != nullptr && std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &back) > 0)
      end = text;
    return {{"start", iso_local(start, zone)}, {"end", iso_local(end, zone)},
            {"from", "start of tolinfo5 in the trace" + record_note}};
  }
  std::string latest = c.traces.latest_stamp();
  if (stamp_seconds(latest) >= 0)
    return {{"start", iso_local(latest, zone)}, {"end", iso_local(latest, zone)},
            {"from", "latest trace line" + record_note}};
  return {{"start", nullptr}, {"end", nullptr},
          {"from", record_note.empty() ? json(nullptr) : json("no trace line" + record_note)}};
}

json config_file_json(const config_file& f) {
  json pairs = json::array();
  for (const config_pair& p : f.pairs) pairs.push_back({{"name", p.name}, {"value", p.value}});
  json error = nullptr;
  if (f.error) {
    json lost = json::array();
    for (const config_pair& p : f.error->lost_pairs) lost.push_back({{"name", p.name}, {"value", p.value}});
    error = {{"line", f.error->line}, {"text", f.error->text}, {"message", f.error->message},
             {"reason", f.error->reason}, {"lost_pairs", lost}};
  }
  return {{"pairs", pairs}, {"error", error}};
}

json optional_json(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// The configuration section of the summary's document.
json configuration_json(const config_facts& c) {
  json config;
  config["tolumad_cfg"] = config_file_json(c.tolumad_cfg);
  config["tolumad_cfg"]["present"] = c.tolumad_cfg.present;
  config["admin_cfg"] = optional_json(c.admin_cfg);
  config["portnum_cfg"] = optional_json(c.portnum_cfg);
  config["preference_files"] = json::array();
  for (const config_file& f : c.preference_files) {
    json p = config_file_json(f);
    p["member"] = f.member;
    config["preference_files"].push_back(p);
  }
  const node_facts& n = c.node;
  const node_setting& admin = n.admin_server;
  config["node"] = {
      {"port", {{"value", n.port}, {"source", n.port_setting.source}}},
      {"admin_server", {{"value", admin.has_value ? json(admin.value) : json(nullptr)},
                        {"port", admin.port ? json(*admin.port) : json(nullptr)},
                        {"source", admin.source}}},
      {"no_daemon", {{"value", n.no_daemon}, {"source", n.no_daemon_setting.source}}},
      {"note", optional_json(n.note)}};
  return config;
}

// The summary of what was collected: every section, then the findings of
// the archive's integrity and of the rules.
summary_result compose(collector& c, const std::string& name, const walk_result& walked, const rule_run* rules) {
  summary_result result;
  json& s = result.report;
  json record;
  s["format"] = kSummaryFormat;
  std::size_t slash = name.find_last_of('/');
  s["archive"] = {{"name", slash == std::string::npos ? name : name.substr(slash + 1)}, {"path", name},
                  {"members", walked.members}, {"bytes_read", walked.bytes_read},
                  {"error", walked.error.empty() ? json(nullptr) : json(walked.error)},
                  {"inner_archives", json::array()}};
  for (const auto& [inner_name, inner] : c.inners)
    s["archive"]["inner_archives"].push_back(
        {{"name", inner_name}, {"members", inner.members}, {"bytes", inner.bytes},
         {"error", inner.error.empty() ? json(nullptr) : json(inner.error)}});
  json cut = json::array();
  for (const auto* m : {&c.outer, &c.daemon, &c.prefs})
    for (const auto& [k, t] : *m)
      if (t.cut) cut.push_back(k);
  s["archive"]["texts_cut"] = cut;
  s["archive"]["names_not_kept"] = c.names_not_kept;
  s["archive"]["names_not_checked"] = c.names_not_checked;
  s["archive"]["inner_archives_not_kept"] = c.inners_not_kept;
  s["run"] = run_section(c, name, record);
  const std::string* sys = text_of(c.outer, "sysversion.txt");
  s["system"] = inspect_system(sys ? *sys : "");
  s["system"]["present"] = sys != nullptr;
  const std::string* dir = text_of(c.outer, "TOLUMA_DIR");
  const std::string* disks = text_of(c.outer, "diskinfo.txt");
  s["disks"] = inspect_disks(disks ? *disks : "", dir ? *dir : "");
  const std::string* procs = text_of(c.outer, "process.txt");
  s["processes"] = inspect_processes(procs ? *procs : "");
  std::vector<std::pair<std::string, std::string>> prefs;
  for (const auto& [key, t] : c.prefs) prefs.emplace_back(key, t.text);
  s["configuration"] = configuration_json(read_configuration(
      {optional_text(c.daemon, "tolumad/tolumad.cfg"), optional_text(c.daemon, "tolumad/admin.cfg"),
       optional_text(c.daemon, "tolumad/portnum.cfg")},
      prefs));
  std::optional<zone_rules> zone = record.is_object() ? zone_rules_of(record.value("time_zone", json())) : std::nullopt;
  s["traces"] = c.traces.to_json(zone ? &*zone : nullptr);
  s["network_check"] = network_section(c, record);
  s["run"]["collection"] = collection_times(c, record, zone ? &*zone : nullptr);
  s["findings"] = integrity_findings(c, s["run"], walked);
  if (rules != nullptr)
    for (json& f : rules->evaluate(s)) s["findings"].push_back(std::move(f));
  return result;
}

}  // namespace

std::string iso_utc(int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  struct tm tm {};
  if (gmtime_r(&tt, &tm) == nullptr) return "";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

summary_result inspect_archive(const walk_source& source, const std::string& name,
                               void (*progress)(int64_t), const rule_set* rules, file_listing* listing) {
  collector c;
  c.listing = listing;
  std::optional<rule_run> run;
  if (rules != nullptr) run.emplace(*rules);
  c.feed_rules(run ? &*run : nullptr);
  walk_result walked = walk_archive(source, c, true, progress);
  summary_result result;
  if (walked.members == 0) {
    result.status = summary_status::unreadable;
    result.error = walked.error.empty() ? "the archive is empty" : walked.error;
    return result;
  }
  if (!c.any_info) {
    result.status = summary_status::not_a_collection;
    result.error = "no member under tolinfo/: not a collection archive";
    return result;
  }
  return compose(c, name, walked, run ? &*run : nullptr);
}

summary_result inspect_files(const std::vector<std::pair<std::string, std::string>>& files,
                             rule_run* rules) {
  collector c;
  c.feed_rules(rules);
  for (const auto& [place, text] : files) {
    if (trace_stats::is_trace_file(place)) {
      c.traces.begin_file(place);
      c.traces.feed(text.data(), text.size());
      c.traces.end_file();
    } else if (place == "tolumad.cfg" || place == "admin.cfg" || place == "portnum.cfg") {
      c.daemon["tolumad/" + place].text = text;
    } else if (ends_with(place, ".prf")) {
      c.prefs["tolinfo/tolc.tar:" + place].text = text;
    } else {
      c.outer[place].text = text;
    }
  }
  walk_result walked;
  walked.members = 1;
  return compose(c, "TOLINFO_example_01-17-05.tar", walked, nullptr);
}
