// The HTML view of a summary: one page for people, with inline CSS and SVG,
// no script and nothing loaded from anywhere else, readable offline and in
// print. A table of contents, the findings first with their evidence and
// remedy, then each section as tables of values written for reading (never
// JSON text). Every text from the archive is escaped; an empty table is
// replaced by a line that says so.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "inspect/common/text.h"
#include "inspect/views/render.h"
#include "inspect/views/values.h"

using nlohmann::json;

namespace {

// Shared by the summary and the diff page through html_begin. The class names are a contract with
// the code: findings_section uses a finding's status as the class of its row, "n" sets numbers to
// the right, and "none" marks the lines that replace empty tables. For print, the contents are
// hidden and the status colours are kept.
constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#222;max-width:75em}"
    "h1{font-size:1.4em;margin-bottom:.2em}h2{font-size:1.15em;border-bottom:1px solid #ccc;margin-top:1.6em}"
    "h3{font-size:1em}.meta{color:#666;font-size:.85em;margin-top:0}"
    "nav ol{columns:3;font-size:.9em}"
    "table{border-collapse:collapse;margin:.4em 0}td,th{border:1px solid #ddd;padding:2px 6px;"
    "text-align:left;font-size:.9em;vertical-align:top}th{background:#f3f3f3}"
    "td.n{text-align:right}"
    ".ok{background:#dff0d8}.info{background:#d9edf7}.warn{background:#fcf8e3}.fail{background:#f2dede}"
    "code,pre{font-family:monospace;font-size:.85em}pre{background:#f7f7f7;padding:.5em;overflow:auto;"
    "white-space:pre-wrap;margin:.3em 0}.none{color:#666;font-style:italic}"
    ".legend span{display:inline-block;width:.9em;height:.9em;margin:0 .3em 0 1em}"
    "@media print{body{margin:0;max-width:none;font-size:10pt}nav{display:none}"
    "h2{break-after:avoid}tr,pre,svg{break-inside:avoid}a{color:inherit;text-decoration:none}"
    ".ok,.info,.warn,.fail,th{-webkit-print-color-adjust:exact;print-color-adjust:exact}}";

// Colours of the trace levels in the timeline, by level.
constexpr std::array<const char*, kTraceLevels> kLevelColour = {"#d9534f", "#f0ad4e", "#5bc0de",
                                                                "#5cb85c", "#999999", "#333333"};
constexpr const char* kMissing = "-";  // a value not known

// A value of the run record as plain text (escaped by the caller).
std::string plain(const json& v);

// Works together with plain, which calls it for arrays, so nested lists come out flat: [1, [2, 3]]
// becomes "1, 2, 3". The comma depends on the text so far being non-empty.
std::string joined(const json& items) {
  std::string text;
  for (const json& x : items) text += (text.empty() ? "" : ", ") + plain(x);
  return text;
}

std::string plain(const json& v) {
  // Strings are taken first, because dump() at the end would put them in quotes.
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return kMissing;
  if (v.is_boolean()) return v.get<bool>() ? "yes" : "no";
  // An empty list is a known answer and reads "none", unlike the "-" of a value that is missing.
  if (v.is_array()) return v.empty() ? "none" : joined(v);
  if (v.is_object()) {
    // {"value", "source"} as "value (from source)"; other objects as "key value" pairs.
    std::string text;
    // {"value": 30, "source": "file", "unit": "s"} becomes "30 (from file), unit s". The loop
    // skips the two keys only when both are there; an object with "value" alone is written as
    // "value 30".
    if (v.contains("value") && v.contains("source")) text = plain(v["value"]) + " (from " + plain(v["source"]) + ")";
    for (const auto& [k, x] : v.items())
      if (!(v.contains("value") && v.contains("source") && (k == "value" || k == "source")))
        text += (text.empty() ? "" : ", ") + k + " " + plain(x);
    return text;
  }
  // Reached by numbers. The replace handler keeps dump() from throwing on bytes that are not
  // UTF-8.
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A cell of a table: its text (escaped when written) and whether it is a
// number (set to the right).
struct cell {
  // Raw text; table() escapes it. In the rows below, {p.name} fills this member alone and leaves
  // number false.
  std::string text;
  bool number = false;
};
using row = std::vector<cell>;

cell count(long long n) { return {std::to_string(n), true}; }
// A figure with a fraction, written as the JSON document writes it.
cell amount(const std::optional<double>& v) {
  // The shortest form that reads back as the same double: 12.5 gives "12.5" and 40.0 gives "40.0".
  // An unknown figure is a "-" set to the left like text.
  return v ? cell{json(*v).dump(), true} : cell{kMissing};
}

// A table of rows under their headings; nothing but a line saying so when
// there are no rows.
void table(FILE* out, const std::vector<const char*>& headings, const std::vector<row>& rows,
           const char* none = "None.") {
  // The headings and the line for an empty table are written unescaped, so they have to be
  // constants. The rows must have as many cells as there are headings, in the same order; nothing
  // checks this.
  if (rows.empty()) {
    std::fprintf(out, "<p class=\"none\">%s</p>\n", none);
    return;
  }
  std::fputs("<table><tr>", out);
  for (const char* h : headings) std::fprintf(out, "<th>%s</th>", h);
  std::fputs("</tr>\n", out);
  for (const row& r : rows) {
    std::fputs("<tr>", out);
    // The one place where cells are escaped. The temporary string behind c_str() lives until the
    // call to fprintf is over.
    for (const cell& c : r) std::fprintf(out, "<td%s>%s</td>", c.number ? " class=\"n\"" : "", html_text(c.text).c_str());
    std::fputs("</tr>\n", out);
  }
  std::fputs("</table>\n", out);
}

struct column {
  const char* key;
  const char* heading;
};

// A table of a list of the run record, one column per field (its layout is
// open: a field may be missing).
void record_table(FILE* out, const json& list, const std::vector<column>& columns, const char* none = "None.") {
  std::vector<const char*> headings;
  for (const column& c : columns) headings.push_back(c.heading);
  std::vector<row> rows;
  for (const json& item : list) {
    // The reference stays valid while this row is filled, because rows does not grow again before
    // the next item.
    row& r = rows.emplace_back();
    for (const column& c : columns) {
      // One branch is a temporary, so the expression yields a new json, not a reference into item,
      // and binding it to v keeps it alive for the loop body. contains() is false for an item that
      // is no object, which gives a row of "-".
      const json& v = item.contains(c.key) ? item[c.key] : json();
      r.push_back({plain(v), v.is_number()});
    }
  }
  table(out, headings, rows, none);
}

// Rows of heading and value.
void facts(FILE* out, const std::vector<std::pair<std::string, std::string>>& rows) {
  // Unlike table(), an empty list writes nothing at all, not even a line saying so.
  if (rows.empty()) return;
  std::fputs("<table>", out);
  for (const auto& [k, v] : rows) std::fprintf(out, "<tr><th>%s</th><td>%s</td></tr>", html_text(k).c_str(), html_text(v).c_str());
  std::fputs("</table>\n", out);
}

void volume_bars(FILE* out, const std::vector<volume_facts>& disks) {
  // The bars take 400 pixels and the drawing is 260 wider for the labels at their right; kRow is
  // the distance from one bar to the next.
  constexpr int kWidth = 400, kRow = 22;
  int rows = 0;
  // Only volumes with a known size get a bar. The count must use the same test as the loop below,
  // since it sets the height of the drawing: 3 bars need 3 * 22 + 4 = 70 pixels.
  for (const volume_facts& v : disks) rows += v.total_bytes.has_value();
  if (rows == 0) return;
  std::fprintf(out, "<svg width=\"%d\" height=\"%d\" role=\"img\" aria-label=\"volume use\">\n", kWidth + 260,
               rows * kRow + 4);
  int y = 2;
  for (const volume_facts& v : disks) {
    if (!v.total_bytes) continue;
    // With an unknown share the grey background stays bare. A share of 37.5 gives a bar of 400 *
    // 37.5 / 100 = 150 pixels; one above 100 is cut at the full width, while the label still shows
    // the figure itself.
    double used = v.used_percent.value_or(0);
    const char* colour = v.nearly_full ? "#d9534f" : "#5b9bd5";
    std::fprintf(out,
                 "<rect x=\"0\" y=\"%d\" width=\"%d\" height=\"16\" fill=\"#eee\"/>"
                 "<rect x=\"0\" y=\"%d\" width=\"%d\" height=\"16\" fill=\"%s\"/>"
                 "<text x=\"%d\" y=\"%d\" font-size=\"12\">%s %.1f %% of %.1f GiB used</text>\n",
                 y, kWidth, y, static_cast<int>(kWidth * std::min(used, 100.0) / 100.0), colour, kWidth + 8,
                 y + 12, html_text(v.root).c_str(), used, v.total_gib.value_or(0));
    // Advanced only after a bar was drawn, so a volume that was skipped leaves no gap.
    y += kRow;
  }
  std::fputs("</svg>\n", out);
}

// Trace lines per hour as stacked bars, one bar per hour with lines; a tick
// with the date where a new day begins, and a mark at the hour the
// collection started (hours and start: ISO 8601 local times).
void timeline(FILE* out, const std::vector<trace_hour>& per_hour, const std::optional<std::string>& start) {
  if (per_hour.empty()) {
    std::fputs("<p class=\"none\">No trace lines with a time.</p>\n", out);
    return;
  }
  constexpr int kHeight = 120, kBar = 8, kTop = 14;  // kTop: room for the day labels
  // Becomes the total of the busiest hour, which gets the full height. Starting at 1 keeps the
  // division below from dividing by zero.
  int64_t top = 1;
  for (const trace_hour& h : per_hour) {
    int64_t total = 0;
    for (int64_t n : h.levels.lines) total += n;
    top = std::max(top, total);
  }
  constexpr int kLabels = 420;  // room for the first and last hour under the bars
  // A bar and its gap take 10 pixels: 24 hours need 242 and are widened to kLabels, 100 hours need
  // 1002. Hours without lines take no room, so the distance between two bars does not measure
  // time.
  int bars = static_cast<int>(per_hour.size()) * (kBar + 2) + 2;
  int width = std::max(bars, kLabels);
  std::fprintf(out, "<svg width=\"%d\" height=\"%d\" role=\"img\" aria-label=\"trace lines per hour\">\n",
               width, kTop + kHeight + 20);
  // "YYYY-MM-DDTHH...": the first 10 characters are the day, 13 the hour.
  std::string start_hour = start ? start->substr(0, 13) : "";
  std::string day;
  // Without a known start the mark counts as drawn already, which also keeps the code below from
  // dereferencing an empty start.
  bool marked = start_hour.empty();
  int x = 2;
  for (const trace_hour& h : per_hour) {
    const std::string& hour = h.hour.iso;
    // day starts empty, so the first bar gets a date as well.
    if (hour.substr(0, 10) != day) {
      day = hour.substr(0, 10);
      std::fprintf(out, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#bbb\"/>"
                   "<text x=\"%d\" y=\"10\" font-size=\"10\">%s</text>",
                   x - 1, kTop - 2, x - 1, kTop + kHeight, x, html_text(day).c_str());
    }
    // ISO 8601 texts of this form sort by time, so comparing strings is enough, and an hour
    // compares as not less than its own 13-character prefix. If the hour of the start has no
    // lines, the mark goes to the next hour that has some.
    if (!marked && hour >= start_hour) {
      marked = true;
      std::fprintf(out, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#000\" stroke-width=\"2\" "
                   "stroke-dasharray=\"4 2\"><title>collection started %s</title></line>",
                   x - 1, kTop, x - 1, kTop + kHeight, html_text(*start).c_str());
    }
    // SVG counts y downwards: the stack begins at the bottom edge, 134, and each level is drawn
    // above the one before it.
    int y = kTop + kHeight;
    for (std::size_t i = 0; i < kTraceLevels; ++i) {
      int64_t n = h.levels.lines[i];
      if (n == 0) continue;
      // Multiplied before divided, since n / top is 0 in whole numbers for nearly every n. With
      // top 240, 60 lines get 60 * 120 / 240 = 30 pixels. With top 1000, 3 lines would get 0 and
      // are raised to 1, so that a few errors stay visible.
      int height = std::max(1, static_cast<int>(n * kHeight / top));
      y -= height;
      std::fprintf(out, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"><title>%s: %lld %s</title></rect>",
                   x, y, kBar, height, kLevelColour[i], html_text(hour).c_str(), static_cast<long long>(n),
                   kTraceLevelNames[i]);
    }
    x += kBar + 2;
  }
  // "YYYY-MM-DDTHH": the hour without its minutes, seconds and offset.
  auto hour_of = [](const trace_hour& h) {
    // "2024-05-01T09:00:00" gives "2024-05-01 09", to which the label adds ":00" or ":59". The
    // size test keeps a shorter text from being written beyond its end.
    std::string text = h.hour.iso.substr(0, 13);
    if (text.size() == 13) text[10] = ' ';
    return html_text(text);
  };
  // front() and back() need a list that is not empty, which the return at the top ensures, and
  // hours in rising order, or the label would name the wrong span.
  std::fprintf(out, "<text x=\"2\" y=\"%d\" font-size=\"11\">%s:00 to %s:59 (hours with lines)</text>",
               kTop + kHeight + 14, hour_of(per_hour.front()).c_str(), hour_of(per_hour.back()).c_str());
  std::fputs("</svg>\n<div class=\"legend\">", out);
  // Colours and names are both indexed by level, so the two arrays have to keep the same order.
  for (std::size_t i = 0; i < kTraceLevels; ++i)
    std::fprintf(out, "<span style=\"background:%s\"></span>%s", kLevelColour[i], kTraceLevelNames[i]);
  if (!start_hour.empty()) std::fputs(" &nbsp; dashed line: the collection's start", out);
  std::fputs("</div>\n", out);
}

void pairs(FILE* out, const std::string& title, const config_file& file) {
  std::fprintf(out, "<h3>%s</h3>\n", html_text(title).c_str());
  std::vector<row> rows;
  for (const config_pair& p : file.pairs) rows.push_back({{p.name}, {p.value}});
  table(out, {"name", "value"}, rows, "No pairs.");
  // A syntax error does not replace the table: the pairs that were read stay above it.
  if (file.error)
    std::fprintf(out, "<p class=\"fail\">Syntax error at line %ld: <code>%s</code></p>\n", file.error->line,
                 html_text(file.error->text).c_str());
}

// A time of the run record in a few words: its local time and zone.
std::string when(const json& t) {
  // A time that is no object is written as it stands. {"local": "09:15", "time_zone": "UTC"}
  // becomes "09:15 (UTC)", and without "local" the text starts with "-".
  if (!t.is_object()) return plain(t);
  std::string text = plain(t.value("local", json()));
  if (t.contains("time_zone")) text += " (" + plain(t["time_zone"]) + ")";
  return text;
}

std::string located(const std::optional<located_directory>& d) { return d ? located_text(*d) : kMissing; }

// The run record's rows as it holds them (its layout is open).
void record_rows(const run_facts& run, std::vector<std::pair<std::string, std::string>>& rows) {
  // Called only for a record that is present. Each field is tested first, because [] on a const
  // object requires the key.
  const json& r = run.record_sections;
  // Without a "title" the whole object is written as "key value" pairs; the host does the same
  // without a "name". Both are taken to be objects, as value() throws on other types.
  if (r.contains("tool")) rows.emplace_back("tool", plain(r["tool"].value("title", r["tool"])));
  if (r.contains("started")) rows.emplace_back("started", when(r["started"]));
  if (r.contains("ended")) rows.emplace_back("ended", when(r["ended"]));
  if (r.contains("host")) rows.emplace_back("host", plain(r["host"].value("name", r["host"])));
  if (run.daemon_directory) rows.emplace_back("daemon directory", located(run.daemon_directory));
  if (r.contains("answer")) rows.emplace_back("answer to the network question", plain(r["answer"]));
}

// The run record's settings, steps, notes and fields ignored.
void record_tables(FILE* out, const run_facts& run) {
  const json& r = run.record_sections;
  if (r.contains("settings")) {
    std::fputs("<h3>Settings of the run</h3>\n", out);
    std::vector<std::pair<std::string, std::string>> settings;
    for (const auto& [k, v] : r["settings"].items()) {
      // The settings of the node are lifted to the same level: {"node": {"port": 1}} becomes a row
      // "node port" with 1. The else belongs to this if, since the statement between them is a
      // for.
      if (k == "node" && v.is_object())
        for (const auto& [nk, nv] : v.items()) settings.emplace_back("node " + nk, plain(nv));
      else
        settings.emplace_back(k, plain(v));
    }
    facts(out, settings);
  }
  if (r.contains("steps")) {
    std::fputs("<h3>Steps</h3>\n", out);
    // The first text of a pair is the key in the record, the second the heading on the page. A key
    // that a step lacks shows as "-", so a step may have just some of them.
    record_table(out, r["steps"], {{"name", "step"}, {"status", "status"}, {"duration_ms", "duration (ms)"},
                                   {"members", "members"}, {"bytes", "archive bytes"}, {"exit_status", "exit status"},
                                   {"stopped_at_limit", "stopped at its limit"}});
  }
  if (r.contains("notes")) {
    std::fputs("<h3>Notes of the run</h3>\n", out);
    record_table(out, r["notes"], {{"kind", "kind"}, {"member", "member"}, {"path", "path"}, {"target", "leads to"},
                                   {"figures", "figures"}}, "The run made no note.");
  }
  if (!run.ignored_fields.empty()) {
    std::fputs("<h3>Fields of the record ignored (of another type or value than its layout allows)</h3>\n<ul>", out);
    for (const std::string& f : run.ignored_fields) std::fprintf(out, "<li>%s</li>", html_text(f).c_str());
    std::fputs("</ul>\n", out);
  }
}

void run_section(FILE* out, const run_facts& run, const archive_facts& archive) {
  std::fputs("<h2 id=\"run\">Run</h2>\n", out);
  // A record has three states: unreadable gives a warning, absent a plain remark, and present
  // passes without a word and adds its rows and tables below.
  if (run.record == record_state::unreadable)
    std::fprintf(out, "<p class=\"warn\">The run record cannot be read: %s.</p>\n", html_text(run.record_error).c_str());
  else if (run.record == record_state::absent)
    std::fputs("<p>The archive has no run record: the run is told by the archive's name and members.</p>\n", out);
  std::vector<std::pair<std::string, std::string>> rows;
  if (run.record == record_state::present) record_rows(run, rows);
  // These rows do not depend on the record, so the table has content in all three states.
  rows.emplace_back("installation", located(run.installation));
  rows.emplace_back("archive", archive.name);
  // Here and in the next two rows the first value decides whether the row is written, and a
  // missing second one shows as "-".
  if (run.host_from_name)
    rows.emplace_back("host and date in its name", *run.host_from_name + ", " + run.date_from_name.value_or(kMissing));
  if (run.first_member_time)
    rows.emplace_back("member times", *run.first_member_time + " to " + run.last_member_time.value_or(kMissing));
  const collection_window& c = run.collection;
  // The last part in brackets tells what the window was taken from.
  if (c.start)
    rows.emplace_back("collection", *c.start + " to " + c.end.value_or(kMissing) + " (" + c.from.value_or(kMissing) + ")");
  facts(out, rows);
  if (run.record == record_state::present) record_tables(out, run);
}

void findings_section(FILE* out, const std::vector<finding>& findings) {
  std::fputs("<h2 id=\"findings\">Findings</h2>\n", out);
  if (findings.empty()) {
    std::fputs("<p class=\"none\">No findings.</p>\n", out);
    return;
  }
  // Written by hand and not through table(), which would escape the markup inside the cells. Each
  // value therefore has to pass html_text here.
  std::fputs("<table><tr><th>status</th><th>finding</th><th>evidence</th><th>remedy</th></tr>\n", out);
  for (const finding& f : findings) {
    // Escaped once and used twice, as the class that colours the row and as the text of its first
    // cell.
    std::string status = html_text(f.status);
    std::string lines;
    // The line break is added after escaping, because html_text turns a newline into "?".
    for (const std::string& l : f.lines) lines += html_text(l) + "\n";
    std::string remedy = html_text(f.remedy);
    // The brackets matter: the right side has to be a std::string before it is added to a plain
    // literal. The break is left out when there is no remedy, so the article then stands alone.
    if (!f.kb.empty()) remedy += (remedy.empty() ? "" : "<br>") + ("Article: " + html_text(f.kb));
    std::fprintf(out, "<tr class=\"%s\"><td>%s</td><td><b>%s</b><br><code>%s</code></td><td>%s%s%s%s</td><td>%s</td></tr>\n",
                 status.c_str(), status.c_str(), html_text(f.title).c_str(), html_text(f.check).c_str(),
                 html_text(f.evidence).c_str(), lines.empty() ? "" : "<pre>", lines.c_str(),
                 lines.empty() ? "" : "</pre>", remedy.c_str());
  }
  std::fputs("</table>\n", out);
}

void system_section(FILE* out, const system_facts& sys) {
  std::fprintf(out, "<h2 id=\"system\">System</h2>\n");
  if (sys.present)
    facts(out, {{"Windows release", sys.release.value_or("unknown")},
                {"build", sys.build ? std::to_string(*sys.build) : kMissing}, {"as written", sys.text}});
  else
    std::fputs("<p class=\"none\">No sysversion.txt in the archive.</p>\n", out);
  // Outside the test above, so a flag is shown whether or not the version text is there.
  if (sys.flag) std::fprintf(out, "<p class=\"warn\">%s</p>\n", html_text(*sys.flag).c_str());
}

void disks_section(FILE* out, const std::vector<volume_facts>& disks) {
  std::fputs("<h2 id=\"disks\">Disks</h2>\n", out);
  // Leaves out volumes of unknown size; the table that follows lists them all.
  volume_bars(out, disks);
  std::vector<row> rows;
  // The cells follow the nine headings below in order. A capacity error takes the place of the
  // used share and is set to the left as text.
  for (const volume_facts& v : disks)
    rows.push_back({{v.root}, {v.label}, {v.file_system}, amount(v.total_gib), amount(v.free_gib),
                    v.capacity_error ? cell{*v.capacity_error} : amount(v.used_percent),
                    {v.mount_points.empty() ? "none" : join(v.mount_points)},
                    {v.installation ? "the installation's" : ""}, {v.nearly_full ? "nearly full" : ""}});
  table(out, {"volume", "label", "file system", "size (GiB)", "free (GiB)", "used (%)", "mount points",
              "installation", "state"},
        rows, "No volumes in diskinfo.txt.");
}

void processes_section(FILE* out, const process_facts& procs) {
  // The number comes from the facts and not from the length of the list below.
  std::fprintf(out, "<h2 id=\"processes\">Processes</h2>\n<p>%lld processes</p>\n", static_cast<long long>(procs.count));
  std::vector<row> rows;
  for (const process_facts::process& p : procs.list)
    rows.push_back({{p.name}, count(p.pid), count(p.ppid), count(p.threads), {p.parent.value_or(kMissing)}});
  table(out, {"name", "process id", "parent id", "threads", "parent"}, rows);
}

void node_section(FILE* out, const node_facts& node) {
  // The value shown is written in either case; "none" goes in front of it when no server is set.
  const node_setting& admin = node.admin_server;
  std::fputs("<h3>Node settings</h3>\n<table><tr><th>setting</th><th>value</th><th>decided by</th></tr>", out);
  std::fprintf(out, "<tr><td>port</td><td>%s</td><td>%s</td></tr>", html_text(node.port_setting.value).c_str(),
               html_text(node.port_setting.source).c_str());
  std::fprintf(out, "<tr><td>administration server</td><td>%s%s</td><td>%s</td></tr>", admin.has_value ? "" : "none",
               html_text(admin.shown).c_str(), html_text(admin.source).c_str());
  std::fprintf(out, "<tr><td>no-daemon flag</td><td>%s</td><td>%s</td></tr></table>\n",
               html_text(node.no_daemon_setting.value).c_str(), html_text(node.no_daemon_setting.source).c_str());
  if (node.note) std::fprintf(out, "<p class=\"warn\">%s</p>\n", html_text(*node.note).c_str());
}

void config_section(FILE* out, const config_facts& config) {
  std::fputs("<h2 id=\"configuration\">Product configuration</h2>\n", out);
  node_section(out, config.node);
  if (config.tolumad_cfg.present) pairs(out, "tolumad.cfg", config.tolumad_cfg);
  else std::fputs("<p class=\"none\">No tolumad.cfg in tolumad.tar.</p>\n", out);
  for (const config_file& prf : config.preference_files) pairs(out, prf.member, prf);
}

void group_table(FILE* out, const std::vector<trace_group>& groups, const char* none) {
  // One layout for error groups and warning groups: a change of the cells here changes both
  // tables, and the headings below have to follow.
  std::vector<row> rows;
  for (const trace_group& g : groups)
    rows.push_back({{g.function}, count(g.module), count(g.site), count(g.count), {g.first.iso}, {g.last.iso},
                    {g.example}});
  table(out, {"function", "module", "site", "lines", "first", "last", "example"}, rows, none);
}

void traces_section(FILE* out, const trace_facts& t, const collection_window& collection) {
  std::fputs("<h2 id=\"traces\">Trace logs</h2>\n<h3>Lines per hour</h3>\n", out);
  // The start comes from the run's facts and not from the traces, which is why this section is
  // given the collection window.
  timeline(out, t.per_hour, collection.start);
  std::fputs("<h3>Files</h3>\n", out);
  std::vector<row> files;
  for (const trace_file_facts& f : t.files) files.push_back({{f.member}, count(f.lines), {levels_text(f.levels)}});
  table(out, {"file", "lines", "lines per level"}, files, "No trace files in log.tar.");
  std::fputs("<h3>Error lines by function, module and site</h3>\n", out);
  group_table(out, t.error_groups, "No error lines.");
  std::fputs("<h3>Warning lines by function, module and site</h3>\n", out);
  group_table(out, t.warning_groups, "No warning lines.");
  std::fputs("<h3>Program starts</h3>\n", out);
  std::vector<row> starts;
  for (const trace_start& b : t.starts) starts.push_back({{b.time.iso}, {b.program}, {b.member}});
  table(out, {"time", "program", "file"}, starts, "No program starts.");
  std::fputs("<h3>Last error lines</h3>\n", out);
  std::vector<row> errors;
  for (const trace_error_line& e : t.last_errors) errors.push_back({{e.member}, {e.line}});
  table(out, {"file", "line"}, errors, "No error lines.");
  // The heading gives the full count, while the table below holds the lines kept for showing. With
  // none of these the table is left out, as the number already says it.
  std::fprintf(out, "<h3>Lines that do not parse: %lld</h3>\n", static_cast<long long>(t.unparsed));
  std::vector<row> unparsed;
  for (const trace_unparsed_line& u : t.unparsed_shown) unparsed.push_back({{u.member}, count(u.line), {u.text}});
  if (!unparsed.empty()) table(out, {"file", "line", "text"}, unparsed);
}

void network_section(FILE* out, const network_facts& net) {
  std::fputs("<h2 id=\"network\">Network check</h2>\n", out);
  if (!net.present) {
    std::fputs("<p>Not run: no chkqmx.txt (the answer was no).</p>\n", out);
    return;
  }
  // Lines are escaped one by one and the newline added outside, for html_text would replace it.
  std::fputs("<pre>", out);
  for (const std::string& l : net.lines) std::fprintf(out, "%s\n", html_text(l).c_str());
  std::fputs("</pre>\n", out);
}

void archive_section(FILE* out, const archive_facts& archive) {
  std::fputs("<h2 id=\"archive\">Archive</h2>\n", out);
  std::vector<row> inner;
  // An empty error means that the inner archive was read through; otherwise the reason stands in
  // the same column.
  for (const inner_archive_facts& a : archive.inner_archives)
    inner.push_back({{a.name}, count(a.members), count(a.bytes), {a.error.empty() ? "read to its end" : a.error}});
  table(out, {"inner archive", "members", "bytes of its files", "state"}, inner, "No inner archives.");
  // An empty text means there is nothing to tell, and the paragraph is left out.
  if (std::string text = not_kept_text(archive); !text.empty())
    std::fprintf(out, "<p>%s.</p>\n", html_text(text).c_str());
}

}  // namespace

std::string html_text(const std::string& text) {
  std::string out;
  // One pass over the text, so the "&" of an entity just added is not escaped again: a<b & c
  // becomes "a&lt;b &amp; c". Both kinds of quotes are covered, as the result is also put inside
  // attributes.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // The cast is needed where char is signed: bytes of UTF-8 from 0x80 up would be negative
        // there, count as below 0x20 and turn into "?". Newlines are replaced too, so callers
        // split a text into lines first.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') out += '?';
        else out += c;
    }
  }
  return out;
}

void html_begin(FILE* out, const std::string& title, const page_meta& meta,
                std::initializer_list<std::pair<const char*, const char*>> contents) {
  // The policy in the head forbids loading anything and running scripts, and allows inline styles,
  // which the style element needs. A script, image or font added to the page would be blocked by
  // it.
  std::fprintf(out,
               "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
               "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
               "<title>%s</title><style>%s</style></head><body>\n<h1>%s</h1>\n"
               "<p class=\"meta\">Made by %s on %s</p>\n<nav><h2>Contents</h2><ol>",
               html_text(title).c_str(), kStyle, html_text(title).c_str(), html_text(meta.tool).c_str(),
               html_text(meta.generated).c_str());
  // The ids and headings are written as given and have to be constants; an id must equal that of a
  // section's h2 for its link to work.
  for (const auto& [id, heading] : contents) std::fprintf(out, "<li><a href=\"#%s\">%s</a></li>", id, heading);
  std::fputs("</ol></nav>\n", out);
}

void html_end(FILE* out) { std::fputs("</body></html>\n", out); }

void render_html(const archive_model& m, const page_meta& meta, FILE* out) {
  // The contents and the calls below are two lists of the same nine sections: a section added,
  // moved or renamed has to be changed in both.
  html_begin(out, "tolinspect: " + m.archive.name, meta,
             {{"findings", "Findings"}, {"run", "Run"}, {"system", "System"}, {"disks", "Disks"},
              {"processes", "Processes"}, {"configuration", "Product configuration"}, {"traces", "Trace logs"},
              {"network", "Network check"}, {"archive", "Archive"}});
  findings_section(out, m.findings);
  run_section(out, m.run, m.archive);
  system_section(out, m.system);
  disks_section(out, m.disks);
  processes_section(out, m.processes);
  config_section(out, m.configuration);
  traces_section(out, m.traces, m.run.collection);
  network_section(out, m.network_check);
  archive_section(out, m.archive);
  html_end(out);
}
