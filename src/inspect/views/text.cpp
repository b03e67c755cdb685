// The terminal view of a summary, and texts from the archive made fit for a terminal.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "inspect/views/render.h"
#include "inspect/views/values.h"
#include "inspect/common/utf8.h"

using nlohmann::json;

namespace {

constexpr std::size_t kTraceErrorsShown = 20;
constexpr const char* kMissing = "-";  // a value the record leaves null

// The returned string is a temporary that lives until the end of the full expression, which is why
// the printers below can pass shown(...).c_str() straight to fprintf. No max is given, so nothing
// is cut.
std::string shown(const std::string& text) { return terminal_text(text); }

// A value of the run record for the terminal: texts from the archive are
// outside input.
std::string str(const json& v) {
  // Strings print without quotes and null as "-"; the rest prints as JSON on one line, such as
  // true or [1,2]. Without the replace handler dump() would throw on invalid UTF-8.
  return shown(v.is_string() ? v.get<std::string>()
               : v.is_null() ? kMissing
                             : v.dump(-1, ' ', false, json::error_handler_t::replace));
}

// A value of the run record in a few words: {"value", "source"} as
// "value (from source)", other objects as their values joined.
std::string brief(const json& v) {
  if (!v.is_object()) return str(v);
  if (v.contains("value") && v.contains("source")) {
    // Further keys follow the source: {"value": 7, "source": "file", "port": 9} gives "7 (from
    // file), port 9".
    std::string text = str(v["value"]) + " (from " + str(v["source"]) + ")";
    for (const auto& [k, x] : v.items())
      if (k != "value" && k != "source") text += ", " + shown(k) + " " + str(x);
    return text;
  }
  std::string text;
  // {"a": 1, "b": 2} gives "1, 2". One level is unfolded; an object inside it prints as compact
  // JSON through str().
  for (const auto& [k, x] : v.items()) text += (text.empty() ? "" : ", ") + str(x);
  return text;
}

std::string located(const std::optional<located_directory>& d) { return d ? shown(located_text(*d)) : kMissing; }

void heading(FILE* out, const char* title) { std::fprintf(out, "\n== %s ==\n", title); }

// The run record's sections as it holds them (its layout is open: a newer
// collector may add fields, and they are shown too).
void record_sections(const run_facts& run, FILE* out) {
  const json& r = run.record_sections;
  // The list fixes the order of these lines, since walking the object would give sorted keys. A
  // key the record lacks is skipped.
  for (const char* key : {"tool", "started", "ended", "host", "answer"})
    if (r.contains(key)) std::fprintf(out, "  %-17s %s\n", key, brief(r[key]).c_str());
  if (run.daemon_directory)
    std::fprintf(out, "  %-17s %s\n", "daemon_directory", located(run.daemon_directory).c_str());
  if (r.contains("settings")) {
    std::fprintf(out, "  settings:\n");
    for (const auto& [k, v] : r["settings"].items()) {
      // node gets a line per entry because brief() would show objects nested in it as raw JSON.
      // "node " and its 22 columns together match the 27 columns of the other settings.
      if (k == "node" && v.is_object()) {
        for (const auto& [nk, nv] : v.items())
          std::fprintf(out, "    node %-22s %s\n", shown(nk).c_str(), brief(nv).c_str());
      } else {
        std::fprintf(out, "    %-27s %s\n", shown(k).c_str(), brief(v).c_str());
      }
    }
  }
  if (r.contains("steps")) {
    std::fprintf(out, "  steps:\n");
    // Each step has to be an object, as value() throws on other types. A step without a name or
    // status shows "-" in that column.
    for (const json& step : r["steps"]) {
      // Each extra key brings its own leading space: {"name": "a", "status": "ok", "seconds": 3}
      // adds " seconds=3", and a step without extras adds nothing.
      std::string rest;
      for (const auto& [k, v] : step.items())
        if (k != "name" && k != "status") rest += " " + shown(k) + "=" + str(v);
      std::fprintf(out, "    %-22s %-8s%s\n", str(step.value("name", json())).c_str(),
                   str(step.value("status", json())).c_str(), rest.c_str());
    }
  }
  if (r.contains("notes")) {
    std::fprintf(out, "  notes: %zu\n", r["notes"].size());
    // A note with kind "cut", path "a.log", member "b.tar" and figures bytes 5 and limit 3 prints
    // as "cut a.log (b.tar): bytes 5, limit 3". Without a kind the word is "note", and without a
    // path "-".
    for (const json& note : r["notes"]) {
      // kind, path (member): figures
      std::string line = str(note.value("kind", json("note"))) + " " + str(note.value("path", json()));
      if (note.contains("member")) line += " (" + str(note["member"]) + ")";
      if (note.contains("figures")) {
        std::string figures;
        for (const auto& [k, v] : note["figures"].items())
          figures += (figures.empty() ? ": " : ", ") + shown(k) + " " + str(v);
        line += figures;
      }
      std::fprintf(out, "    %s\n", line.c_str());
    }
  }
  if (!run.ignored_fields.empty()) {
    std::fprintf(out, "  fields ignored, of another type or value than the record's layout allows:\n");
    for (const std::string& f : run.ignored_fields) std::fprintf(out, "    %s\n", shown(f).c_str());
  }
}

void run_section(const run_facts& run, const archive_facts& archive, FILE* out) {
  heading(out, "Run");
  if (run.record == record_state::present)
    record_sections(run, out);
  else if (run.record == record_state::unreadable)
    std::fprintf(out, "  The run record cannot be read: %s.\n", shown(run.record_error).c_str());
  else
    std::fprintf(out, "  The archive has no run record.\n");
  // From here on the lines do not test the record's state: they come from the archive facts and
  // the run facts, so they can still appear when the record is missing or unreadable.
  std::fprintf(out, "  archive           %s\n", shown(archive.name).c_str());
  if (run.host_from_name)
    std::fprintf(out, "  host, date        %s, %s (from the archive name)\n", shown(*run.host_from_name).c_str(),
                 shown(run.date_from_name.value_or(kMissing)).c_str());
  if (run.first_member_time)
    std::fprintf(out, "  member times      %s to %s\n", shown(*run.first_member_time).c_str(),
                 shown(run.last_member_time.value_or(kMissing)).c_str());
  std::fprintf(out, "  installation      %s\n", located(run.installation).c_str());
}

void system_section(const system_facts& sys, FILE* out) {
  heading(out, "System");
  if (!sys.present) {
    std::fprintf(out, "  sysversion.txt is missing\n");
    return;
  }
  std::fprintf(out, "  sysversion.txt    %s\n", shown(sys.text).c_str());
  std::fprintf(out, "  release           %s (build %s)\n", shown(sys.release.value_or("unknown")).c_str(),
               sys.build ? std::to_string(*sys.build).c_str() : kMissing);
  if (sys.flag) std::fprintf(out, "  ! %s\n", shown(*sys.flag).c_str());
}

void disks_section(const std::vector<volume_facts>& disks, FILE* out) {
  heading(out, "Disks");
  if (disks.empty()) std::fprintf(out, "  no volume described\n");
  for (const volume_facts& v : disks) {
    const char* mark = v.nearly_full ? "!" : " ";
    // total_bytes picks the row's form. Without it the value_or(0) calls of the other branch could
    // print 0.0 GiB for a volume of unknown size, so the row gives the capacity error or "no
    // sizes".
    if (!v.total_bytes) {
      std::fprintf(out, "%s %-8s %-12s %-6s %s\n", mark, shown(v.root).c_str(), shown(v.label).c_str(),
                   shown(v.file_system).c_str(), v.capacity_error ? shown(*v.capacity_error).c_str() : "no sizes");
    } else {
      std::fprintf(out, "%s %-8s %-12s %-6s %9.1f GiB %9.1f GiB free %5.1f %% used%s\n", mark, shown(v.root).c_str(),
                   shown(v.label).c_str(), shown(v.file_system).c_str(), v.total_gib.value_or(0),
                   v.free_gib.value_or(0), v.used_percent.value_or(0), v.installation ? "  (installation)" : "");
    }
    for (const std::string& mp : v.mount_points) std::fprintf(out, "      mount point %s\n", shown(mp).c_str());
  }
}

void processes_section(const process_facts& procs, FILE* out) {
  heading(out, "Processes");
  std::fprintf(out, "  %lld processes\n", static_cast<long long>(procs.count));
  // These widths repeat those of the row format below; change both together.
  std::fprintf(out, "  %-28s %8s %8s %7s  %s\n", "name", "pid", "ppid", "threads", "parent");
  for (const process_facts::process& p : procs.list)
    std::fprintf(out, "  %-28s %8ld %8ld %7ld  %s\n", shown(p.name).c_str(), p.pid, p.ppid, p.threads,
                 shown(p.parent.value_or(kMissing)).c_str());
  for (const std::string& l : procs.unread_lines) std::fprintf(out, "  unread line: %s\n", shown(l).c_str());
}

// The pairs that were read come first, then the syntax error, then the pairs lost to it. The
// quotes make empty values and trailing spaces visible.
void pairs(const config_file& file, FILE* out) {
  for (const config_pair& p : file.pairs)
    std::fprintf(out, "    %-24s '%s'\n", shown(p.name).c_str(), shown(p.value).c_str());
  if (!file.error) return;
  std::fprintf(out, "    ! syntax error at line %ld: %s\n", file.error->line, shown(file.error->text).c_str());
  for (const config_pair& p : file.error->lost_pairs)
    std::fprintf(out, "    never read: %-12s '%s'\n", shown(p.name).c_str(), shown(p.value).c_str());
}

void node_section(const node_facts& node, FILE* out) {
  std::fprintf(out, "  node settings, as the product resolves them:\n");
  const node_setting& admin = node.admin_server;
  std::fprintf(out, "    port                  %-20s from %s\n", shown(node.port_setting.value).c_str(),
               shown(node.port_setting.source).c_str());
  // The parentheses round the conditional are needed because + binds tighter than ?:. With no
  // value the column starts with "(none)", followed by whatever admin.shown holds.
  std::fprintf(out, "    administration server %-20s from %s\n",
               ((admin.has_value ? "" : "(none)") + shown(admin.shown)).c_str(), shown(admin.source).c_str());
  std::fprintf(out, "    no-daemon flag        %-20s from %s (the run's environment is not in the archive)\n",
               shown(node.no_daemon_setting.value).c_str(), shown(node.no_daemon_setting.source).c_str());
  if (node.note) std::fprintf(out, "    ! %s\n", shown(*node.note).c_str());
}

void config_section(const config_facts& config, FILE* out) {
  heading(out, "Product configuration");
  if (config.tolumad_cfg.present) {
    std::fprintf(out, "  tolumad.cfg:\n");
    pairs(config.tolumad_cfg, out);
  } else {
    std::fprintf(out, "  no tolumad.cfg in tolumad.tar\n");
  }
  // word points to an optional: *word tests whether the file was there and **word is its text. A
  // file that is there but empty prints as "" in quotes, a missing one as absent.
  for (const auto& [file, word] : {std::pair{"admin.cfg", &config.admin_cfg}, {"portnum.cfg", &config.portnum_cfg}})
    std::fprintf(out, "  %-12s %s\n", file, *word ? ("\"" + shown(**word) + "\"").c_str() : "absent");
  for (const config_file& prf : config.preference_files) {
    std::fprintf(out, "  preference file %s:\n", shown(prf.member).c_str());
    pairs(prf, out);
  }
  if (config.preference_files.empty()) std::fprintf(out, "  no preference file in the archive\n");
  node_section(config.node, out);
}

std::string levels_or_none(const level_counts& levels) {
  std::string text = levels_text(levels);
  return text.empty() ? "none" : text;
}

void groups(const char* level, const std::vector<trace_group>& list, FILE* out) {
  std::fprintf(out, "  %s lines by function, module and site:\n", level);
  for (const trace_group& g : list)
    std::fprintf(out, "    %5lld x %s %d/%d  %s .. %s  e.g. %s\n", static_cast<long long>(g.count),
                 shown(g.function).c_str(), g.module, g.site, shown(g.first.iso).c_str(), shown(g.last.iso).c_str(),
                 shown(g.example).c_str());
  if (list.empty()) std::fprintf(out, "    none\n");
}

void traces_section(const trace_facts& t, FILE* out) {
  heading(out, "Trace logs");
  for (const trace_file_facts& f : t.files)
    std::fprintf(out, "  %-28s %8lld lines  %s\n", shown(f.member).c_str(), static_cast<long long>(f.lines),
                 levels_or_none(f.levels).c_str());
  std::fprintf(out, "  lines per level: %s\n", levels_or_none(t.levels).c_str());
  std::fprintf(out, "  program starts: %zu\n", t.starts.size());
  for (const trace_start& b : t.starts)
    std::fprintf(out, "    %s  %s  (%s)\n", shown(b.time.iso).c_str(), shown(b.program).c_str(), shown(b.member).c_str());
  groups("error", t.error_groups, out);
  groups("warning", t.warning_groups, out);
  std::fprintf(out, "  last error lines:\n");
  // Both limits are tested, so a list of 35 prints its first 20 lines and a list of 3 prints 3, in
  // the model's order. The JSON view writes the whole list.
  for (std::size_t i = 0; i < t.last_errors.size() && i < kTraceErrorsShown; ++i)
    std::fprintf(out, "    %s: %s\n", shown(t.last_errors[i].member).c_str(), shown(t.last_errors[i].line).c_str());
  std::fprintf(out, "  lines that do not parse: %lld\n", static_cast<long long>(t.unparsed));
  for (const trace_unparsed_line& u : t.unparsed_shown)
    std::fprintf(out, "    %s:%lld: %s\n", shown(u.member).c_str(), static_cast<long long>(u.line), shown(u.text).c_str());
}

void network_section(const network_facts& net, FILE* out) {
  heading(out, "Network check");
  if (!net.present) {
    std::fprintf(out, "  no chkqmx.txt in the archive (not run after a no)\n");
  } else {
    for (const std::string& l : net.lines) std::fprintf(out, "  | %s\n", shown(l).c_str());
  }
  // Stands outside the branch above because the run record can hold a step for the check even when
  // its output file is absent.
  if (!net.run_record_step.is_null()) std::fprintf(out, "  run record: %s\n", str(net.run_record_step).c_str());
}

void findings_section(const std::vector<finding>& findings, FILE* out) {
  heading(out, "Findings");
  // Each finding on one line; one that fired adds its example lines and
  // its remedy below it.
  for (const finding& f : findings) {
    std::fprintf(out, "  %-4s  %-24s %s\n", shown(f.status).c_str(), shown(f.check).c_str(), shown(f.evidence).c_str());
    // The status is not consulted: whatever lines and remedy a finding carries are printed, and
    // one with neither stays on its one line.
    for (const std::string& l : f.lines) std::fprintf(out, "          | %s\n", shown(l).c_str());
    if (!f.remedy.empty()) std::fprintf(out, "          remedy: %s\n", shown(f.remedy).c_str());
  }
}

void archive_section(const archive_facts& archive, FILE* out) {
  heading(out, "Archive");
  for (const inner_archive_facts& a : archive.inner_archives)
    std::fprintf(out, "  %-24s %6lld members %12lld bytes  %s\n", shown(a.name).c_str(),
                 static_cast<long long>(a.members), static_cast<long long>(a.bytes),
                 a.error.empty() ? "read to its end" : shown(a.error).c_str());
  if (std::string text = not_kept_text(archive); !text.empty()) std::fprintf(out, "  %s\n", text.c_str());
}

}  // namespace

// Findings are printed first and so head the output. Each section reads its own part of the model
// and they share nothing they change but out, so none relies on an earlier one; run_section also
// takes the archive facts, for the name.
void render_text(const archive_model& m, FILE* out) {
  std::fprintf(out, "tolinspect: %s\n", shown(m.archive.name).c_str());
  findings_section(m.findings, out);
  run_section(m.run, m.archive, out);
  system_section(m.system, out);
  disks_section(m.disks, out);
  processes_section(m.processes, out);
  config_section(m.configuration, out);
  traces_section(m.traces, out);
  network_section(m.network_check, out);
  archive_section(m.archive, out);
}

std::string terminal_text(const std::string& text, std::size_t max) {
  std::string out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size(), i = 0;
  // The limit is tested before each character, so none is split and the result can run past max by
  // the rest of one: with max 4, "abc" followed by a two-byte character gives 5 bytes.
  for (; i < n && out.size() < max; ) {
    uint32_t cp = 0;
    std::size_t len = utf8_at(s + i, n - i, cp);
    // Tab and newline fall below 0x20 and also become '?', so a text cannot break out of its line.
    if (len == 0 || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      out += '?';
      // A length of 0 must still advance by 1, or the loop would stay on the same byte. A two-byte
      // C1 control is skipped whole and leaves one '?'.
      i += len ? len : 1;
    } else {
      out.append(text, i, len);
      i += len;
    }
  }
  // i < n holds only when max stopped the loop, so a text that just fits gets no suffix. The
  // number is the input's size in bytes: "abcdefgh" with max 4 gives "abcd... (8 bytes)", which is
  // longer than max.
  if (i < n) out += "... (" + std::to_string(n) + " bytes)";
  return out;
}
