// The views of the differences between two archives.
#include <string>
#include <vector>

#include "inspect/diff/diff.h"
#include "inspect/views/render.h"

using nlohmann::json;

namespace {

// A value in words: "not set" for null. Texts from the archives are left as
// they are here and made safe by each view.
std::string text(const json& v) {
  if (v.is_null()) return "not set";
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "yes" : "no";
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A setting as "value (source)", or "absent" for a side that lacks it.
std::string setting(const json& v) {
  if (!v.is_object()) return "absent";
  std::string out = text(v.value("value", json()));
  if (v.contains("port") && !v["port"].is_null()) out += " port " + text(v["port"]);
  if (v.contains("source") && !v["source"].is_null()) out += " (" + text(v["source"]) + ")";
  return out;
}

std::string file_text(const json& f) {
  if (!f.is_object()) return "absent";
  std::string out = text(f["size"]) + " bytes, " + text(f["time"]);
  return f["digest"].is_null() ? out + ", not read to its end" : out;
}

std::string error_text(const json& e) {
  if (!e.is_object()) return "none";
  return "line " + text(e["line"]) + ": " + text(e["text"]);
}

std::string pair_value(const json& v) { return v.is_null() ? "absent" : text(v); }

const char* pair_change(const json& p) {
  return p["old"].is_null() ? "added" : p["new"].is_null() ? "removed" : "changed";
}

const char* error_change(const json& e) {
  return e["old"].is_null() ? "syntax error appeared" : e["new"].is_null() ? "syntax error gone" : "syntax error moved";
}

const char* process_change(const json& p) { return p["old"] == 0 ? "appeared" : p["new"] == 0 ? "gone" : "count"; }

std::string volume_use(const json& side) {
  if (!side.is_object()) return "absent";
  return text(side["used_percent"]) + "% used, " + text(side["free_bytes"]) + " bytes free";
}

std::string group_name(const json& g) {
  return text(g["function"]) + " (module " + text(g["module"]) + ", site " + text(g["site"]) + ")";
}

std::string changes_text(const json& f) {
  std::string what;
  for (const json& w : f["changes"]) what += (what.empty() ? "" : ", ") + text(w);
  return what;
}

std::string totals_text(const json& t) {
  std::string beyond = t["not_compared"] == 0 ? "" : ", " + text(t["not_compared"]) + " not compared";
  return text(t["added"]) + " added, " + text(t["removed"]) + " removed, " + text(t["changed"]) + " changed, " +
         text(t["unchanged"]) + " unchanged" + beyond + "; files " + text(t["old_files"]) + " -> " + text(t["new_files"]) +
         ", bytes " + text(t["old_bytes"]) + " -> " + text(t["new_bytes"]);
}

// A line for the terminal, made safe whole.
void line(FILE* out, const std::string& text) { std::fprintf(out, "%s\n", terminal_text(text).c_str()); }

std::string padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

void heading(FILE* out, const char* title, bool empty) {
  std::fprintf(out, "\n== %s ==%s\n", title, empty ? "\n  no change" : "");
}

bool has_rows(const json& d, const char* section) { return d[section].is_array() && !d[section].empty(); }

// The two archives, the warnings and the notes, as lines.
std::vector<std::string> preamble(const json& d) {
  std::vector<std::string> lines = {"Old: " + text(d["old"]["path"]) + " (host " + text(d["old"]["host"]) + ")",
                                    "New: " + text(d["new"]["path"]) + " (host " + text(d["new"]["host"]) + ")"};
  for (const json& w : d["warnings"]) lines.push_back("Warning: " + text(w));
  for (const json& n : d["notes"]) lines.push_back("Note: " + text(n));
  return lines;
}

std::string pair_name(const json& p) {
  std::string name = text(p["name"]);
  if (p["occurrence"] != 1) name += " (occurrence " + text(p["occurrence"]) + ")";
  return name;
}

std::string presence(const json& f) {
  return f["old_present"] == f["new_present"] ? "" : f["new_present"] == true ? " (added)" : " (removed)";
}

std::string system_text(const json& side) {
  return text(side["release"]) + " (build " + text(side["build"]) + ")";
}

std::string group_change(const json& g) { return g["change"] == "more_frequent" ? "more" : text(g["change"]); }

std::string status_text(const json& v) { return v.is_null() ? "absent" : text(v); }

// The HTML page: one table per section, "No change." where there is none.
struct html_table {
  FILE* out;

  void row(const std::vector<std::string>& cells) {
    std::fputs("<tr>", out);
    for (const std::string& c : cells) std::fprintf(out, "<td>%s</td>", html_text(c).c_str());
    std::fputs("</tr>\n", out);
  }
  void begin(std::initializer_list<const char*> headings) {
    std::fputs("<table><tr>", out);
    for (const char* h : headings) std::fprintf(out, "<th>%s</th>", h);
    std::fputs("</tr>\n", out);
  }
  void end() { std::fputs("</table>\n", out); }
};

void html_section(FILE* out, const char* id, const char* title, bool empty) {
  std::fprintf(out, "<h2 id=\"%s\">%s</h2>\n%s", id, title, empty ? "<p class=\"none\">No change.</p>\n" : "");
}

// A section that is one list of the diff (its key is the section's id): a
// table with a row of cells per item.
template <typename Cells>
void list_section(FILE* out, const json& d, const char* id, const char* title,
                  std::initializer_list<const char*> headings, Cells cells) {
  html_section(out, id, title, !has_rows(d, id));
  if (!has_rows(d, id)) return;
  html_table t{out};
  t.begin(headings);
  for (const json& x : d[id]) t.row(cells(x));
  t.end();
}

}  // namespace

void render_diff_text(const json& d, FILE* out) {
  for (const std::string& l : preamble(d)) line(out, l);

  heading(out, "Settings", !has_rows(d, "settings"));
  for (const json& s : d["settings"]) line(out, "  " + padded(text(s["name"]), 28) + " " + setting(s["old"]) + " -> " + setting(s["new"]));

  heading(out, "Configuration files", !has_rows(d, "configuration"));
  for (const json& f : d["configuration"]) {
    line(out, "  " + text(f["file"]) + presence(f));
    for (const json& p : f["pairs"])
      line(out, "    " + padded(pair_change(p), 8) + " " + pair_name(p) + ": " + pair_value(p["old"]) + " -> " +
                    pair_value(p["new"]));
    if (!f["error"].is_null())
      line(out, std::string("    ") + error_change(f["error"]) + ": " + error_text(f["error"]["old"]) + " -> " +
                    error_text(f["error"]["new"]));
  }

  heading(out, "Packed directories", !has_rows(d, "directories"));
  for (const json& dir : d["directories"]) {
    line(out, "  " + text(dir["archive"]) + ": " + totals_text(dir["totals"]));
    for (const json& f : dir["added"]) line(out, "    added    " + text(f["name"]) + " (" + file_text(f["new"]) + ")");
    for (const json& f : dir["removed"]) line(out, "    removed  " + text(f["name"]) + " (" + file_text(f["old"]) + ")");
    for (const json& f : dir["changed"])
      line(out, "    changed  " + text(f["name"]) + " (" + changes_text(f) + "): " + file_text(f["old"]) + " -> " +
                    file_text(f["new"]));
  }

  heading(out, "System", d["system"].is_null());
  if (!d["system"].is_null()) line(out, "  " + system_text(d["system"]["old"]) + " -> " + system_text(d["system"]["new"]));

  heading(out, "Processes", !has_rows(d, "processes"));
  for (const json& p : d["processes"])
    line(out, "  " + padded(process_change(p), 9) + " " + padded(text(p["name"]), 28) + " " + text(p["old"]) + " -> " +
                  text(p["new"]));

  heading(out, "Disks", !has_rows(d, "disks"));
  for (const json& v : d["disks"])
    line(out, "  " + padded(text(v["root"]), 12) + " " + volume_use(v["old"]) + " -> " + volume_use(v["new"]));

  heading(out, "Error groups", !has_rows(d, "error_groups"));
  for (const json& g : d["error_groups"])
    line(out, "  " + padded(group_change(g), 5) + " " + group_name(g) + ": " + text(g["old"]) + " -> " + text(g["new"]) +
                  " lines");

  heading(out, "Findings", !has_rows(d, "findings"));
  for (const json& f : d["findings"])
    line(out, "  " + padded(text(f["check"]), 24) + " " + status_text(f["old"]) + " -> " + status_text(f["new"]) + "  " +
                  text(f["title"]));
}

void render_diff_html(const json& d, const page_meta& meta, FILE* out) {
  html_begin(out, "tolinspect: " + text(d["old"]["name"]) + " -> " + text(d["new"]["name"]), meta,
             {{"findings", "Findings"}, {"settings", "Settings"}, {"configuration", "Configuration files"},
              {"directories", "Packed directories"}, {"system", "System"}, {"processes", "Processes"},
              {"disks", "Disks"}, {"error_groups", "Error groups"}});
  for (const std::string& l : preamble(d))
    std::fprintf(out, "<p%s>%s</p>\n", l.rfind("Warning", 0) == 0 ? " class=\"warn\"" : "", html_text(l).c_str());
  html_table t{out};

  using cells = std::vector<std::string>;
  list_section(out, d, "findings", "Findings whose outcome changed", {"finding", "check", "old", "new"},
               [](const json& f) {
                 return cells{text(f["title"]), text(f["check"]), status_text(f["old"]), status_text(f["new"])};
               });
  list_section(out, d, "settings", "Settings", {"setting", "old (decided by)", "new (decided by)"},
               [](const json& s) { return cells{text(s["name"]), setting(s["old"]), setting(s["new"])}; });

  html_section(out, "configuration", "Configuration files", !has_rows(d, "configuration"));
  for (const json& f : d["configuration"]) {
    std::fprintf(out, "<h3>%s</h3>\n", html_text(text(f["file"]) + presence(f)).c_str());
    if (!f["pairs"].empty()) {
      t.begin({"pair", "change", "old", "new"});
      for (const json& p : f["pairs"]) t.row({pair_name(p), pair_change(p), pair_value(p["old"]), pair_value(p["new"])});
      t.end();
    }
    if (!f["error"].is_null())
      std::fprintf(out, "<p class=\"fail\">%s</p>\n",
                   html_text(std::string(error_change(f["error"])) + ": " + error_text(f["error"]["old"]) + " -> " +
                             error_text(f["error"]["new"]))
                       .c_str());
  }

  html_section(out, "directories", "Packed directories", !has_rows(d, "directories"));
  for (const json& dir : d["directories"]) {
    std::fprintf(out, "<h3>%s</h3>\n<p>%s</p>\n", html_text(text(dir["archive"])).c_str(),
                 html_text(totals_text(dir["totals"])).c_str());
    if (dir["added"].empty() && dir["removed"].empty() && dir["changed"].empty()) continue;
    t.begin({"file", "change", "old", "new"});
    for (const json& f : dir["added"]) t.row({text(f["name"]), "added", "absent", file_text(f["new"])});
    for (const json& f : dir["removed"]) t.row({text(f["name"]), "removed", file_text(f["old"]), "absent"});
    for (const json& f : dir["changed"]) t.row({text(f["name"]), changes_text(f), file_text(f["old"]), file_text(f["new"])});
    t.end();
  }

  html_section(out, "system", "System", d["system"].is_null());
  if (!d["system"].is_null()) {
    t.begin({"old", "new"});
    t.row({system_text(d["system"]["old"]), system_text(d["system"]["new"])});
    t.end();
  }

  list_section(out, d, "processes", "Processes", {"process", "change", "old count", "new count"},
               [](const json& p) { return cells{text(p["name"]), process_change(p), text(p["old"]), text(p["new"])}; });
  list_section(out, d, "disks", "Disks", {"volume", "old", "new"},
               [](const json& v) { return cells{text(v["root"]), volume_use(v["old"]), volume_use(v["new"])}; });
  list_section(out, d, "error_groups", "Error groups", {"group", "change", "old lines", "new lines"},
               [](const json& g) { return cells{group_name(g), group_change(g), text(g["old"]), text(g["new"])}; });
  html_end(out);
}
