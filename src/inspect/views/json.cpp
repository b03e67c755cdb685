// The summary's JSON document from the model: one function per section,
// each key as the schema names it.
#include "inspect/views/json.h"

#include <string>

using nlohmann::json;

namespace {

// Presence is tested, not the value: an optional holding 0 is written as 0, and an empty one as
// null. The key stays in the document either way.
template <typename T>
json or_null(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

// For plain strings, emptiness stands for no value. The template above cannot be deduced from a
// std::string, so strings land here, while an optional holding "" goes to the template and stays
// "".
json or_null(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

json archive_json(const archive_facts& a) {
  // Starting from json::array() makes an archive without inner archives give []; a default json
  // would stay null. The other list builders do the same.
  json inners = json::array();
  for (const inner_archive_facts& i : a.inner_archives)
    inners.push_back({{"name", i.name}, {"members", i.members}, {"bytes", i.bytes}, {"error", or_null(i.error)}});
  return {{"name", a.name},
          {"path", a.path},
          {"members", a.members},
          {"bytes_read", a.bytes_read},
          {"error", or_null(a.error)},
          {"inner_archives", inners},
          {"texts_cut", a.texts_cut},
          {"names_not_kept", a.names_not_kept},
          {"names_not_checked", a.names_not_checked},
          {"inner_archives_not_kept", a.inner_archives_not_kept}};
}

json collection_json(const collection_window& w) {
  return {{"start", or_null(w.start)}, {"end", or_null(w.end)}, {"from", or_null(w.from)}};
}

// The record's sections as they are, then what the summary adds.
json run_json(const run_facts& r) {
  // Starts from a copy of the record, so a key set below replaces one of the same name.
  // record_sections must be an object or null: null turns into an object at the first assignment
  // by key, while an array or a string would make it throw.
  json run = r.record_sections;
  run["record"] = record_state_name(r.record);
  if (r.record == record_state::unreadable) run["record_error"] = r.record_error;
  if (!r.ignored_fields.empty()) run["ignored_fields"] = r.ignored_fields;
  if (r.host_from_name) run["host_from_name"] = *r.host_from_name;
  if (r.date_from_name) run["date_from_name"] = *r.date_from_name;
  if (r.first_member_time) run["first_member_time"] = *r.first_member_time;
  if (r.last_member_time) run["last_member_time"] = *r.last_member_time;
  // The record's own installation wins, even when it is null, since contains() looks at the key
  // and not the value. Without that key the directory in the run facts is used with a null source;
  // with neither, null is written.
  if (!run.contains("installation"))
    run["installation"] =
        r.installation ? json{{"directory", r.installation->directory}, {"source", nullptr}} : json(nullptr);
  run["collection"] = collection_json(r.collection);
  return run;
}

json system_json(const system_facts& s) {
  return {{"text", s.text}, {"build", or_null(s.build)}, {"release", or_null(s.release)},
          {"flag", or_null(s.flag)}, {"present", s.present}};
}

json volume_json(const volume_facts& v) {
  json out = {{"root", v.root},
              {"label", v.label},
              {"file_system", v.file_system},
              {"total_bytes", or_null(v.total_bytes)},
              {"free_bytes", or_null(v.free_bytes)},
              {"mount_points", v.mount_points},
              {"installation", v.installation},
              {"marked", v.nearly_full}};
  // The byte counts above are null when unknown, but the figures from here on are left out, so a
  // reader has to test for these keys.
  if (v.total_gib) out["total_gib"] = *v.total_gib;
  if (v.free_gib) out["free_gib"] = *v.free_gib;
  if (v.used_percent) out["used_percent"] = *v.used_percent;
  if (v.capacity_error) out["capacity_error"] = *v.capacity_error;
  return out;
}

json disks_json(const std::vector<volume_facts>& disks) {
  json out = json::array();
  for (const volume_facts& v : disks) out.push_back(volume_json(v));
  return out;
}

json processes_json(const process_facts& p) {
  json list = json::array();
  for (const auto& r : p.list)
    list.push_back({{"pid", r.pid}, {"ppid", r.ppid}, {"threads", r.threads}, {"name", r.name},
                    {"parent", or_null(r.parent)}});
  return {{"count", p.count}, {"list", list}, {"unread_lines", p.unread_lines}};
}

// An array of small objects, not one object keyed by name, because that keeps the order of the
// pairs and lets the same name appear twice.
json pairs_json(const std::vector<config_pair>& pairs) {
  json out = json::array();
  for (const config_pair& p : pairs) out.push_back({{"name", p.name}, {"value", p.value}});
  return out;
}

// A configuration file's pairs and the syntax error that ended its reading.
json pairs_and_error(const config_file& f) {
  json error = nullptr;
  if (f.error)
    error = {{"line", f.error->line}, {"text", f.error->text}, {"message", f.error->message},
             {"reason", f.error->reason}, {"lost_pairs", pairs_json(f.error->lost_pairs)}};
  return {{"pairs", pairs_json(f.pairs)}, {"error", error}};
}

json node_json(const node_facts& n) {
  // has_value, not emptiness, decides whether the administration server's value is null, so a
  // value that is set but empty is passed on as it stands.
  return {{"port", {{"value", n.port}, {"source", n.port_setting.source}}},
          {"admin_server",
           {{"value", n.admin_server.has_value ? json(n.admin_server.value) : json(nullptr)},
            {"port", or_null(n.admin_server.port)},
            {"source", n.admin_server.source}}},
          {"no_daemon", {{"value", n.no_daemon}, {"source", n.no_daemon_setting.source}}},
          {"note", or_null(n.note)}};
}

json configuration_json(const config_facts& c) {
  json out;
  out["tolumad_cfg"] = pairs_and_error(c.tolumad_cfg);
  out["tolumad_cfg"]["present"] = c.tolumad_cfg.present;
  // An absent file gives null and one that is there but empty gives "", because these are
  // optionals and take the template overload of or_null.
  out["admin_cfg"] = or_null(c.admin_cfg);
  out["portnum_cfg"] = or_null(c.portnum_cfg);
  out["preference_files"] = json::array();
  for (const config_file& p : c.preference_files) {
    json file = pairs_and_error(p);
    file["member"] = p.member;
    out["preference_files"].push_back(file);
  }
  out["node"] = node_json(c.node);
  return out;
}

// Lines per level, the levels no line had left out.
json levels_json(const level_counts& counts) {
  // Begins as an object so that zero counts throughout give {} and not null. Index i must mean the
  // same level in lines and in kTraceLevelNames. With 3 lines at one level and 0 elsewhere, the
  // result holds that single key.
  json out = json::object();
  for (std::size_t i = 0; i < kTraceLevels; ++i)
    if (counts.lines[i] > 0) out[kTraceLevelNames[i]] = counts.lines[i];
  return out;
}

json groups_json(const std::vector<trace_group>& groups) {
  json out = json::array();
  for (const trace_group& g : groups)
    out.push_back({{"function", g.function}, {"module", g.module}, {"site", g.site}, {"count", g.count},
                   {"first", g.first.iso}, {"last", g.last.iso}, {"example", g.example}, {"member", g.member}});
  return out;
}

json traces_json(const trace_facts& t) {
  json out;
  out["files"] = json::array();
  for (const trace_file_facts& f : t.files)
    out["files"].push_back({{"member", f.member}, {"lines", f.lines}, {"levels", levels_json(f.levels)}});
  out["files_not_kept"] = t.files_not_kept;
  out["levels"] = levels_json(t.levels);
  out["error_groups"] = groups_json(t.error_groups);
  out["error_groups_not_kept"] = t.error_groups_not_kept;
  out["warning_groups"] = groups_json(t.warning_groups);
  out["warning_groups_not_kept"] = t.warning_groups_not_kept;
  out["starts"] = json::array();
  for (const trace_start& s : t.starts)
    out["starts"].push_back({{"time", s.time.iso}, {"program", s.program}, {"member", s.member}});
  out["starts_not_kept"] = t.starts_not_kept;
  out["last_errors"] = json::array();
  for (const trace_error_line& e : t.last_errors)
    out["last_errors"].push_back({{"time", e.time.iso}, {"member", e.member}, {"line", e.line}});
  json shown = json::array();
  for (const trace_unparsed_line& u : t.unparsed_shown)
    shown.push_back({{"member", u.member}, {"line", u.line}, {"text", u.text}, {"cut", u.cut}});
  out["unparsed"] = {{"count", t.unparsed}, {"shown", shown}};
  out["per_hour"] = json::array();
  for (const trace_hour& h : t.per_hour) out["per_hour"].push_back({{"hour", h.hour.iso}, {"levels", levels_json(h.levels)}});
  return out;
}

json network_json(const network_facts& n) {
  return {{"present", n.present}, {"lines", n.lines}, {"stopped", n.stopped}, {"missing", n.missing},
          {"last_line", n.last_line}, {"run_record_step", n.run_record_step}};
}

json findings_json(const std::vector<finding>& findings) {
  json out = json::array();
  for (const finding& f : findings)
    out.push_back({{"check", f.check}, {"status", f.status}, {"title", f.title}, {"evidence", f.evidence},
                   {"lines", f.lines}, {"remedy", or_null(f.remedy)}, {"kb", or_null(f.kb)}});
  return out;
}

}  // namespace

// Every section is written whatever the archive held, so the top-level keys do not vary.
// nlohmann::json sorts object keys by default, so the order below does not set the order in the
// output; arrays keep theirs.
json summary_json(const archive_model& m) {
  return {{"format", kSummaryFormat},
          {"archive", archive_json(m.archive)},
          {"run", run_json(m.run)},
          {"system", system_json(m.system)},
          {"disks", disks_json(m.disks)},
          {"processes", processes_json(m.processes)},
          {"configuration", configuration_json(m.configuration)},
          {"traces", traces_json(m.traces)},
          {"network_check", network_json(m.network_check)},
          {"findings", findings_json(m.findings)}};
}

void render_json(const archive_model& model, FILE* out) { write_json(summary_json(model), out); }

void write_json(const json& document, FILE* out) {
  // JSON escapes C0 controls; DEL and the C1 controls (U+0080 to U+009F,
  // which a terminal may obey) are escaped here too. They occur only inside
  // strings, where the escape means the same character.
  std::string text = document.dump(2, ' ', false, json::error_handler_t::replace);
  // The dump leaves non-ASCII text as UTF-8 and replaces invalid bytes, so the loop below works on
  // valid UTF-8, where 0xC2 can only be the first byte of a two-byte character.
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // At the last byte next is 0, which avoids reading past the end and lies outside the range
    // tested below.
    auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    char escape[8];
    if (c == 0x7F || (c == 0xC2 && next >= 0x80 && next <= 0x9F)) {
      std::snprintf(escape, sizeof escape, "\\u%04x", c == 0x7F ? c : next);
      safe += escape;
      // Adds 1 for a two-byte control, to skip its second byte, and 0 for DEL, which is one byte
      // long.
      i += c == 0xC2;
    } else {
      safe += static_cast<char>(c);
    }
  }
  // %s stops at a null byte, but the dump writes U+0000 as an escape, so the text goes out whole.
  std::fprintf(out, "%s\n", safe.c_str());
}
