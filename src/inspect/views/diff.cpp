// The views of the differences between two archives: the diff's JSON
// document, the text for the terminal and the HTML page.
#include <cinttypes>
#include <string>
#include <vector>

#include "inspect/common/text.h"
#include "inspect/diff/diff.h"
#include "inspect/facts/summary.h"
#include "inspect/views/render.h"

using nlohmann::json;

namespace {

// These names are the values of "change" in the JSON document, so whoever reads that document
// depends on their spelling. What is neither gone nor added falls through to "more_frequent"; a
// further kind would need a branch of its own here.
const char* group_change_name(group_change_kind k) {
  return k == group_change_kind::gone ? "gone" : k == group_change_kind::added ? "new" : "more_frequent";
}

// An empty optional becomes JSON null instead of a key left out, so the objects built below have
// the same keys whether or not a value is known.
template <typename T>
json or_null(const std::optional<T>& v) {
  return v ? json(*v) : json(nullptr);
}

// What differs of a changed file, in the order the views name it.
std::vector<std::string> changes_of(const file_change& f) {
  // A file with a new size and new content but the same time gives {"size", "content"}. The JSON
  // document takes the list as it is; changes_text joins it for the terminal and the page.
  std::vector<std::string> what;
  if (f.size) what.push_back("size");
  if (f.time) what.push_back("time");
  if (f.content) what.push_back("content");
  return what;
}

// ---- The JSON document -----------------------------------------------------

json side_json(const diff_archive& a) {
  // The nested braces become a JSON object because the inner pairs all start with a string; one
  // entry of another shape would turn the whole into an array. The same holds for the other
  // builders here.
  return {{"name", a.name}, {"path", a.path}, {"host", or_null(a.host)}, {"run_record", record_state_name(a.record)},
          {"files_not_listed", a.files_not_listed}};
}

json file_json(const listed_file& f) {
  // Sixteen hex digits and the closing null. Leading zeros are kept, so a digest of 0x2a becomes
  // "000000000000002a". It goes out as text, not as a number, because many JSON readers hold
  // numbers as doubles, which are exact only up to 2^53.
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016" PRIx64, f.digest);
  // A file not read to its end gets null here: a digest over a part would say nothing about the
  // whole file.
  return {{"size", f.size}, {"time", iso_utc(f.mtime)}, {"digest", f.complete ? json(digest) : json(nullptr)}};
}

json error_json(const std::optional<syntax_error_brief>& e) {
  // The null pointer converts to JSON null, so a side without a syntax error is told by null and
  // not by an empty object.
  if (!e) return nullptr;
  return {{"line", e->line}, {"text", e->text}, {"message", e->message}};
}

json config_json(const config_change& c) {
  // An explicit array, since a default json is null: a file without pair changes then shows [] in
  // the document.
  json pairs = json::array();
  for (const pair_change& p : c.pairs)
    pairs.push_back({{"name", p.name}, {"occurrence", p.occurrence}, {"old", or_null(p.old_value)},
                     {"new", or_null(p.new_value)}});
  // A null "error" means that the error did not change, not that the file has none. When it
  // changed, either side may still be null: an error that appeared gives {"old": null, "new":
  // {...}}.
  return {{"file", c.file}, {"old_present", c.old_present}, {"new_present", c.new_present}, {"pairs", pairs},
          {"error", c.error_changed ? json{{"old", error_json(c.old_error)}, {"new", error_json(c.new_error)}}
                                    : json(nullptr)}};
}

json directory_json(const directory_change& d) {
  json added = json::array(), removed = json::array(), changes = json::array();
  // An added file must hold new_file, a removed one old_file and a changed one both. They are
  // dereferenced without a test here, and again in directory_text and directory_html.
  for (const file_change& f : d.added) added.push_back({{"name", f.name}, {"new", file_json(*f.new_file)}});
  for (const file_change& f : d.removed) removed.push_back({{"name", f.name}, {"old", file_json(*f.old_file)}});
  for (const file_change& f : d.changed) {
    changes.push_back({{"name", f.name}, {"changes", changes_of(f)}, {"old", file_json(*f.old_file)},
                       {"new", file_json(*f.new_file)}});
  }
  // Unchanged files and files not compared appear as counts alone; the three lists beside the
  // totals do not name them.
  json totals = {{"old_files", d.old_files}, {"new_files", d.new_files}, {"old_bytes", d.old_bytes},
                 {"new_bytes", d.new_bytes}, {"added", d.added.size()}, {"removed", d.removed.size()},
                 {"changed", d.changed.size()}, {"unchanged", d.unchanged}, {"not_compared", d.not_compared}};
  return {{"archive", d.archive}, {"totals", totals}, {"added", added}, {"removed", removed}, {"changed", changes}};
}

json system_json(const system_brief& s) {
  return {{"release", or_null(s.release)}, {"build", or_null(s.build)}, {"text", s.text}};
}

json volume_json(const std::optional<volume_use>& v) {
  // A volume that one side lacks is null as a whole. A volume that is there but has an unknown
  // figure keeps its object, with null for that figure.
  if (!v) return nullptr;
  return {{"used_percent", or_null(v->used_percent)}, {"free_bytes", or_null(v->free_bytes)},
          {"total_bytes", or_null(v->total_bytes)}};
}

// ---- Words for the terminal and the page -----------------------------------

// A value in words: "not set" for null. Texts from the archives are left as
// they are here and made safe by each view.
std::string text(const json& v) {
  if (v.is_null()) return "not set";
  // Strings have to be taken out before dump(), which would write them in quotes and with JSON
  // escapes.
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "yes" : "no";
  // Numbers read as they do in the JSON document. The replace handler puts U+FFFD in place of
  // bytes that are not UTF-8, where the default handler would throw and end the view.
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

template <typename T>
std::string text(const std::optional<T>& v) {
  // Going through or_null makes an empty optional and a JSON null read the same, as "not set".
  return text(or_null(v));
}

// A setting as "value (source)", or "absent" for a side that lacks it.
std::string setting(const json& v) {
  // This test has to come first: value() below throws on anything but an object.
  if (!v.is_object()) return "absent";
  // {"value": "a", "port": 1234, "source": "file"} becomes "a port 1234 (file)". Without "value"
  // the text starts with "not set", while a port or source that is missing or null is simply left
  // out.
  std::string out = text(v.value("value", json()));
  // contains() guards the lookup, because [] on a const object requires that the key exists.
  if (v.contains("port") && !v["port"].is_null()) out += " port " + text(v["port"]);
  if (v.contains("source") && !v["source"].is_null()) out += " (" + text(v["source"]) + ")";
  return out;
}

std::string file_text(const listed_file& f) {
  std::string out = std::to_string(f.size) + " bytes, " + iso_utc(f.mtime);
  return f.complete ? out : out + ", not read to its end";
}

std::string error_text(const std::optional<syntax_error_brief>& e) {
  if (!e) return "none";
  // The error's message is not part of this text; of the three views, the JSON document alone
  // carries it.
  return "line " + std::to_string(e->line) + ": " + e->text;
}

std::string pair_value(const std::optional<std::string>& v) { return v ? *v : "absent"; }

const char* pair_change_name(const pair_change& p) {
  // The old side is tested first, so "changed" is reached only with a value on both sides.
  return !p.old_value ? "added" : !p.new_value ? "removed" : "changed";
}

std::string error_change(const config_change& c) {
  const char* what = !c.old_error ? "syntax error appeared" : !c.new_error ? "syntax error gone" : "syntax error moved";
  return std::string(what) + ": " + error_text(c.old_error) + " -> " + error_text(c.new_error);
}

const char* process_change_name(const process_change& p) {
  // A count of 0 stands for a side without the process. Going from 2 to 5 gives "count", and the
  // callers write both figures beside it.
  return p.old_count == 0 ? "appeared" : p.new_count == 0 ? "gone" : "count";
}

std::string volume_text(const std::optional<volume_use>& v) {
  if (!v) return "absent";
  return text(v->used_percent) + "% used, " + text(v->free_bytes) + " bytes free";
}

std::string group_name(const group_change& g) {
  return g.function + " (module " + std::to_string(g.module) + ", site " + std::to_string(g.site) + ")";
}

std::string group_change_word(const group_change& g) {
  // "more" fits the column of 5 in render_diff_text, where "more_frequent" would push the rest of
  // the line to the right. The page uses the short word too.
  return g.change == group_change_kind::more_frequent ? "more" : group_change_name(g.change);
}

std::string changes_text(const file_change& f) { return join(changes_of(f)); }

std::string totals_text(const directory_change& d) {
  std::string beyond = d.not_compared == 0 ? "" : ", " + std::to_string(d.not_compared) + " not compared";
  // With 2 files added, none removed, 1 changed and 40 unchanged this reads "2 added, 0 removed, 1
  // changed, 40 unchanged; files 41 -> 43, bytes 9000 -> 9500". Files not compared are mentioned
  // before the semicolon when there are some.
  return std::to_string(d.added.size()) + " added, " + std::to_string(d.removed.size()) + " removed, " +
         std::to_string(d.changed.size()) + " changed, " + std::to_string(d.unchanged) + " unchanged" + beyond +
         "; files " + std::to_string(d.old_files) + " -> " + std::to_string(d.new_files) + ", bytes " +
         std::to_string(d.old_bytes) + " -> " + std::to_string(d.new_bytes);
}

// The two archives, the warnings and the notes, as lines.
std::vector<std::string> preamble(const archive_diff& d) {
  // The lines hold raw text from the archives; line() or html_text has to treat them before they
  // are written.
  std::vector<std::string> lines = {"Old: " + d.old_archive.path + " (host " + text(d.old_archive.host) + ")",
                                    "New: " + d.new_archive.path + " (host " + text(d.new_archive.host) + ")"};
  // render_diff_html finds the warnings by this prefix to set their colour, so a change of the
  // word has to be made in both places.
  for (const std::string& w : d.warnings) lines.push_back("Warning: " + w);
  for (const std::string& n : d.notes) lines.push_back("Note: " + n);
  return lines;
}

std::string pair_name(const pair_change& p) {
  // The number keeps apart several pairs of the same name in one file: the first is plain "x", the
  // second "x (occurrence 2)".
  return p.occurrence == 1 ? p.name : p.name + " (occurrence " + std::to_string(p.occurrence) + ")";
}

std::string presence(const config_change& c) {
  return c.old_present == c.new_present ? "" : c.new_present ? " (added)" : " (removed)";
}

std::string system_text(const system_brief& s) { return text(s.release) + " (build " + text(s.build) + ")"; }

std::string status_text(const std::optional<std::string>& v) { return v ? *v : "absent"; }

// ---- The terminal ----------------------------------------------------------

// A line for the terminal, made safe whole.
void line(FILE* out, const std::string& text) { std::fprintf(out, "%s\n", terminal_text(text).c_str()); }

std::string padded(const std::string& text, std::size_t width) {
  // The width counts bytes, not characters on the screen. A longer text is returned whole instead
  // of being cut, and the rest of its line moves to the right.
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

void heading(FILE* out, const char* title, bool empty) {
  // The title is written without terminal_text, so it has to be a constant of this program and not
  // a text from an archive.
  std::fprintf(out, "\n== %s ==%s\n", title, empty ? "\n  no change" : "");
}

// A section that is one list of the diff: its heading, then a line per item.
template <typename T, typename Line>
void text_section(FILE* out, const char* title, const std::vector<T>& items, Line text_of) {
  // text_of returns raw text. line() treats the finished line in one go, so the callbacks below
  // need not do it part by part.
  heading(out, title, items.empty());
  for (const T& x : items) line(out, "  " + text_of(x));
}

void config_text(FILE* out, const config_change& c) {
  // A file may be listed for its presence or its syntax error alone; the loop then writes nothing
  // and this line still names the file.
  line(out, "  " + c.file + presence(c));
  for (const pair_change& p : c.pairs)
    line(out, "    " + padded(pair_change_name(p), 8) + " " + pair_name(p) + ": " + pair_value(p.old_value) + " -> " +
                  pair_value(p.new_value));
  if (c.error_changed) line(out, "    " + error_change(c));
}

void directory_text(FILE* out, const directory_change& d) {
  line(out, "  " + d.archive + ": " + totals_text(d));
  for (const file_change& f : d.added) line(out, "    added    " + f.name + " (" + file_text(*f.new_file) + ")");
  for (const file_change& f : d.removed) line(out, "    removed  " + f.name + " (" + file_text(*f.old_file) + ")");
  for (const file_change& f : d.changed)
    line(out, "    changed  " + f.name + " (" + changes_text(f) + "): " + file_text(*f.old_file) + " -> " +
                  file_text(*f.new_file));
}

// ---- The page --------------------------------------------------------------

// The HTML page: one table per section, "No change." where there is none.
struct html_table {
  // Borrowed: the table writes to the file and leaves it open. The order is begin(), the rows,
  // end(), and nothing here checks it or compares the number of cells with the headings.
  FILE* out;

  void row(const std::vector<std::string>& cells) {
    std::fputs("<tr>", out);
    // Cells are escaped here, so callers pass raw text. A cell escaped beforehand would show its
    // entities as text, "&lt;" instead of "<".
    for (const std::string& c : cells) std::fprintf(out, "<td>%s</td>", html_text(c).c_str());
    std::fputs("</tr>\n", out);
  }
  void begin(std::initializer_list<const char*> headings) {
    std::fputs("<table><tr>", out);
    // Headings go out unescaped and must therefore be constants.
    for (const char* h : headings) std::fprintf(out, "<th>%s</th>", h);
    std::fputs("</tr>\n", out);
  }
  void end() { std::fputs("</table>\n", out); }
};

void html_section(FILE* out, const char* id, const char* title, bool empty) {
  // The id has to be one of those that render_diff_html gives to html_begin, or the link in the
  // contents leads nowhere. Neither the id nor the title is escaped.
  std::fprintf(out, "<h2 id=\"%s\">%s</h2>\n%s", id, title, empty ? "<p class=\"none\">No change.</p>\n" : "");
}

// A section that is one list of the diff: a table with a row of cells per
// item.
template <typename T, typename Cells>
void list_section(FILE* out, const char* id, const char* title, std::initializer_list<const char*> headings,
                  const std::vector<T>& items, Cells cells) {
  html_section(out, id, title, items.empty());
  // html_section has already written "No change.", so no table of headings alone follows it.
  if (items.empty()) return;
  html_table t{out};
  t.begin(headings);
  for (const T& x : items) t.row(cells(x));
  t.end();
}

void config_html(FILE* out, const config_change& c) {
  std::fprintf(out, "<h3>%s</h3>\n", html_text(c.file + presence(c)).c_str());
  // A file listed only for its presence or its syntax error has no pairs, and would otherwise get
  // a table without rows.
  if (!c.pairs.empty()) {
    html_table t{out};
    t.begin({"pair", "change", "old", "new"});
    for (const pair_change& p : c.pairs)
      t.row({pair_name(p), pair_change_name(p), pair_value(p.old_value), pair_value(p.new_value)});
    t.end();
  }
  if (c.error_changed) std::fprintf(out, "<p class=\"fail\">%s</p>\n", html_text(error_change(c)).c_str());
}

void directory_html(FILE* out, const directory_change& d) {
  std::fprintf(out, "<h3>%s</h3>\n<p>%s</p>\n", html_text(d.archive).c_str(), html_text(totals_text(d)).c_str());
  // With nothing added, removed or changed, the line of totals above is all there is to show for
  // the directory.
  if (d.added.empty() && d.removed.empty() && d.changed.empty()) return;
  html_table t{out};
  t.begin({"file", "change", "old", "new"});
  for (const file_change& f : d.added) t.row({f.name, "added", "absent", file_text(*f.new_file)});
  for (const file_change& f : d.removed) t.row({f.name, "removed", file_text(*f.old_file), "absent"});
  for (const file_change& f : d.changed)
    t.row({f.name, changes_text(f), file_text(*f.old_file), file_text(*f.new_file)});
  t.end();
}

}  // namespace

json diff_json(const archive_diff& d) {
  // Explicit arrays again, so that a section without changes is [] and a reader can loop over it
  // without testing for null.
  json settings = json::array(), configuration = json::array(), directories = json::array(),
       processes = json::array(), disks = json::array(), groups = json::array(), findings = json::array();
  for (const setting_change& s : d.settings)
    settings.push_back({{"name", s.name}, {"old", s.old_value}, {"new", s.new_value}});
  for (const config_change& c : d.configuration) configuration.push_back(config_json(c));
  for (const directory_change& dir : d.directories) directories.push_back(directory_json(dir));
  for (const process_change& p : d.processes)
    processes.push_back({{"name", p.name}, {"old", p.old_count}, {"new", p.new_count}});
  for (const disk_change& v : d.disks)
    disks.push_back({{"root", v.root}, {"old", volume_json(v.old_use)}, {"new", volume_json(v.new_use)}});
  for (const group_change& g : d.error_groups)
    groups.push_back({{"function", g.function}, {"module", g.module}, {"site", g.site},
                      {"change", group_change_name(g.change)}, {"old", g.old_lines}, {"new", g.new_lines}});
  for (const finding_change& f : d.findings)
    findings.push_back({{"check", f.check}, {"title", f.title}, {"old", or_null(f.old_status)},
                        {"new", or_null(f.new_status)}});
  // "system" is a single value and not a list, so null is its way to say that nothing changed.
  return {{"format", kDiffFormat},
          {"old", side_json(d.old_archive)},
          {"new", side_json(d.new_archive)},
          {"warnings", d.warnings},
          {"notes", d.notes},
          {"settings", settings},
          {"configuration", configuration},
          {"directories", directories},
          {"system", d.system ? json{{"old", system_json(d.system->old_system)},
                                     {"new", system_json(d.system->new_system)}}
                              : json(nullptr)},
          {"processes", processes},
          {"disks", disks},
          {"error_groups", groups},
          {"findings", findings}};
}

void render_diff_text(const archive_diff& d, FILE* out) {
  // The order is fixed here: preamble, then the sections with the findings at the end, nearest the
  // prompt. The page puts them first instead.
  for (const std::string& l : preamble(d)) line(out, l);
  text_section(out, "Settings", d.settings, [](const setting_change& s) {
    return padded(s.name, 28) + " " + setting(s.old_value) + " -> " + setting(s.new_value);
  });
  // Files and directories take several lines per item, which text_section cannot write; they have
  // a heading and a loop of their own.
  heading(out, "Configuration files", d.configuration.empty());
  for (const config_change& c : d.configuration) config_text(out, c);
  heading(out, "Packed directories", d.directories.empty());
  for (const directory_change& dir : d.directories) directory_text(out, dir);
  heading(out, "System", !d.system);
  if (d.system) line(out, "  " + system_text(d.system->old_system) + " -> " + system_text(d.system->new_system));
  text_section(out, "Processes", d.processes, [](const process_change& p) {
    return padded(process_change_name(p), 9) + " " + padded(p.name, 28) + " " + std::to_string(p.old_count) +
           " -> " + std::to_string(p.new_count);
  });
  text_section(out, "Disks", d.disks, [](const disk_change& v) {
    return padded(v.root, 12) + " " + volume_text(v.old_use) + " -> " + volume_text(v.new_use);
  });
  text_section(out, "Error groups", d.error_groups, [](const group_change& g) {
    return padded(group_change_word(g), 5) + " " + group_name(g) + ": " + std::to_string(g.old_lines) + " -> " +
           std::to_string(g.new_lines) + " lines";
  });
  text_section(out, "Findings", d.findings, [](const finding_change& f) {
    return padded(f.check, 24) + " " + status_text(f.old_status) + " -> " + status_text(f.new_status) + "  " +
           f.title;
  });
}

void render_diff_html(const archive_diff& d, const page_meta& meta, FILE* out) {
  // The ids listed here are the link targets and have to match the ids of the sections below, in
  // the same order as those follow on the page.
  html_begin(out, "tolinspect: " + d.old_archive.name + " -> " + d.new_archive.name, meta,
             {{"findings", "Findings"}, {"settings", "Settings"}, {"configuration", "Configuration files"},
              {"directories", "Packed directories"}, {"system", "System"}, {"processes", "Processes"},
              {"disks", "Disks"}, {"error_groups", "Error groups"}});
  // Searching backwards from position 0 can match only at the very start, so a path that contains
  // "Warning" further on is not coloured.
  for (const std::string& l : preamble(d))
    std::fprintf(out, "<p%s>%s</p>\n", l.rfind("Warning", 0) == 0 ? " class=\"warn\"" : "", html_text(l).c_str());

  using cells = std::vector<std::string>;
  list_section(out, "findings", "Findings whose outcome changed", {"finding", "check", "old", "new"}, d.findings,
               [](const finding_change& f) {
                 return cells{f.title, f.check, status_text(f.old_status), status_text(f.new_status)};
               });
  list_section(out, "settings", "Settings", {"setting", "old (decided by)", "new (decided by)"}, d.settings,
               [](const setting_change& s) { return cells{s.name, setting(s.old_value), setting(s.new_value)}; });
  html_section(out, "configuration", "Configuration files", d.configuration.empty());
  for (const config_change& c : d.configuration) config_html(out, c);
  html_section(out, "directories", "Packed directories", d.directories.empty());
  for (const directory_change& dir : d.directories) directory_html(out, dir);
  html_section(out, "system", "System", !d.system);
  if (d.system) {
    html_table t{out};
    t.begin({"old", "new"});
    t.row({system_text(d.system->old_system), system_text(d.system->new_system)});
    t.end();
  }
  list_section(out, "processes", "Processes", {"process", "change", "old count", "new count"}, d.processes,
               [](const process_change& p) {
                 return cells{p.name, process_change_name(p), std::to_string(p.old_count),
                              std::to_string(p.new_count)};
               });
  list_section(out, "disks", "Disks", {"volume", "old", "new"}, d.disks, [](const disk_change& v) {
    return cells{v.root, volume_text(v.old_use), volume_text(v.new_use)};
  });
  list_section(out, "error_groups", "Error groups", {"group", "change", "old lines", "new lines"}, d.error_groups,
               [](const group_change& g) {
                 return cells{group_name(g), group_change_word(g), std::to_string(g.old_lines),
                              std::to_string(g.new_lines)};
               });
  // Comes last, since it closes the body that html_begin opened. The file itself stays open for
  // the caller.
  html_end(out);
}
