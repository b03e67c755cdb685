// The HTML view of a summary: one page for people, with inline CSS and SVG,
// no script and nothing loaded from anywhere else, readable offline and in
// print. A table of contents, the findings first with their evidence and
// remedy, then each section as tables of values written for reading (never
// JSON text). Every text from the archive is escaped; an empty table is
// replaced by a line that says so.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "inspect/views/render.h"

using nlohmann::json;

namespace {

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

// Colours of the trace levels in the timeline.
const std::map<std::string, const char*> kLevelColour = {
    {"error", "#d9534f"}, {"warning", "#f0ad4e"}, {"configuration", "#5bc0de"},
    {"detail", "#5cb85c"}, {"debug", "#999999"},  {"other", "#333333"}};
constexpr const char* kLevels[] = {"error", "warning", "configuration", "detail", "debug", "other"};

// A value as plain text (escaped by the caller).
std::string plain(const json& v);

std::string joined(const json& items) {
  std::string text;
  for (const json& x : items) text += (text.empty() ? "" : ", ") + plain(x);
  return text;
}

std::string plain(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "-";
  if (v.is_boolean()) return v.get<bool>() ? "yes" : "no";
  if (v.is_array()) return v.empty() ? "none" : joined(v);
  if (v.is_object()) {
    // {"value", "source"} as "value (from source)"; other objects as "key value" pairs.
    std::string text;
    if (v.contains("value") && v.contains("source")) text = plain(v["value"]) + " (from " + plain(v["source"]) + ")";
    for (const auto& [k, x] : v.items())
      if (!(v.contains("value") && v.contains("source") && (k == "value" || k == "source")))
        text += (text.empty() ? "" : ", ") + k + " " + plain(x);
    return text;
  }
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string str(const json& v) { return html_text(plain(v)); }

struct column {
  const char* key;
  const char* heading;
};

// A table from rows of JSON objects, one column per key; nothing but a line
// saying so when there are no rows.
void table(FILE* out, const json& rows, const std::vector<column>& columns, const char* none = "None.") {
  if (!rows.is_array() || rows.empty()) {
    std::fprintf(out, "<p class=\"none\">%s</p>\n", none);
    return;
  }
  std::fputs("<table><tr>", out);
  for (const column& c : columns) std::fprintf(out, "<th>%s</th>", c.heading);
  std::fputs("</tr>\n", out);
  for (const json& row : rows) {
    std::fputs("<tr>", out);
    for (const column& c : columns) {
      const json& v = row.is_object() && row.contains(c.key) ? row[c.key] : json();
      std::fprintf(out, "<td%s>%s</td>", v.is_number() ? " class=\"n\"" : "", str(v).c_str());
    }
    std::fputs("</tr>\n", out);
  }
  std::fputs("</table>\n", out);
}

// Rows of heading and value.
void facts(FILE* out, const std::vector<std::pair<std::string, std::string>>& rows) {
  if (rows.empty()) return;
  std::fputs("<table>", out);
  for (const auto& [k, v] : rows) std::fprintf(out, "<tr><th>%s</th><td>%s</td></tr>", html_text(k).c_str(), html_text(v).c_str());
  std::fputs("</table>\n", out);
}

void volume_bars(FILE* out, const json& disks) {
  constexpr int kWidth = 400, kRow = 22;
  int rows = 0;
  for (const json& v : disks) rows += !v["total_bytes"].is_null();
  if (rows == 0) return;
  std::fprintf(out, "<svg width=\"%d\" height=\"%d\" role=\"img\" aria-label=\"volume use\">\n", kWidth + 260,
               rows * kRow + 4);
  int y = 2;
  for (const json& v : disks) {
    if (v["total_bytes"].is_null()) continue;
    double used = v["used_percent"].get<double>();
    const char* colour = v["marked"].get<bool>() ? "#d9534f" : "#5b9bd5";
    std::fprintf(out,
                 "<rect x=\"0\" y=\"%d\" width=\"%d\" height=\"16\" fill=\"#eee\"/>"
                 "<rect x=\"0\" y=\"%d\" width=\"%d\" height=\"16\" fill=\"%s\"/>"
                 "<text x=\"%d\" y=\"%d\" font-size=\"12\">%s %.1f %% of %.1f GiB used</text>\n",
                 y, kWidth, y, static_cast<int>(kWidth * std::min(used, 100.0) / 100.0), colour, kWidth + 8,
                 y + 12, str(v["root"]).c_str(), used, v["total_gib"].get<double>());
    y += kRow;
  }
  std::fputs("</svg>\n", out);
}

// Trace lines per hour as stacked bars, one bar per hour with lines; a tick
// with the date where a new day begins, and a mark at the hour the
// collection started (hours and start: ISO 8601 local times, start may be
// null).
void timeline(FILE* out, const json& per_hour, const json& start) {
  if (per_hour.empty()) {
    std::fputs("<p class=\"none\">No trace lines with a time.</p>\n", out);
    return;
  }
  constexpr int kHeight = 120, kBar = 8, kTop = 14;  // kTop: room for the day labels
  int64_t top = 1;
  for (const json& h : per_hour) {
    int64_t total = 0;
    for (const auto& [level, n] : h["levels"].items()) total += n.get<int64_t>();
    top = std::max(top, total);
  }
  constexpr int kLabels = 420;  // room for the first and last hour under the bars
  int bars = static_cast<int>(per_hour.size()) * (kBar + 2) + 2;
  int width = std::max(bars, kLabels);
  std::fprintf(out, "<svg width=\"%d\" height=\"%d\" role=\"img\" aria-label=\"trace lines per hour\">\n",
               width, kTop + kHeight + 20);
  // "YYYY-MM-DDTHH...": the first 10 characters are the day, 13 the hour.
  std::string start_hour = start.is_string() ? start.get<std::string>().substr(0, 13) : "";
  std::string day;
  bool marked = start_hour.empty();
  int x = 2;
  for (const json& h : per_hour) {
    std::string hour = h["hour"].get<std::string>();
    if (hour.substr(0, 10) != day) {
      day = hour.substr(0, 10);
      std::fprintf(out, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#bbb\"/>"
                   "<text x=\"%d\" y=\"10\" font-size=\"10\">%s</text>",
                   x - 1, kTop - 2, x - 1, kTop + kHeight, x, html_text(day).c_str());
    }
    if (!marked && hour >= start_hour) {
      marked = true;
      std::fprintf(out, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#000\" stroke-width=\"2\" "
                   "stroke-dasharray=\"4 2\"><title>collection started %s</title></line>",
                   x - 1, kTop, x - 1, kTop + kHeight, str(start).c_str());
    }
    int y = kTop + kHeight;
    for (const char* level : kLevels) {
      if (!h["levels"].contains(level)) continue;
      int64_t n = h["levels"][level].get<int64_t>();
      int height = std::max(1, static_cast<int>(n * kHeight / top));
      y -= height;
      std::fprintf(out, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"><title>%s: %lld %s</title></rect>",
                   x, y, kBar, height, kLevelColour.at(level), str(h["hour"]).c_str(), static_cast<long long>(n), level);
    }
    x += kBar + 2;
  }
  // "YYYY-MM-DDTHH": the hour without its minutes, seconds and offset.
  auto hour_of = [](const json& h) {
    std::string text = h["hour"].get<std::string>().substr(0, 13);
    if (text.size() == 13) text[10] = ' ';
    return html_text(text);
  };
  std::fprintf(out, "<text x=\"2\" y=\"%d\" font-size=\"11\">%s:00 to %s:59 (hours with lines)</text>",
               kTop + kHeight + 14, hour_of(per_hour.front()).c_str(), hour_of(per_hour.back()).c_str());
  std::fputs("</svg>\n<div class=\"legend\">", out);
  for (const char* level : kLevels)
    std::fprintf(out, "<span style=\"background:%s\"></span>%s", kLevelColour.at(level), level);
  if (!start_hour.empty()) std::fputs(" &nbsp; dashed line: the collection's start", out);
  std::fputs("</div>\n", out);
}

void pairs(FILE* out, const std::string& title, const json& file) {
  std::fprintf(out, "<h3>%s</h3>\n", html_text(title).c_str());
  table(out, file["pairs"], {{"name", "name"}, {"value", "value"}}, "No pairs.");
  if (!file["error"].is_null())
    std::fprintf(out, "<p class=\"fail\">Syntax error at line %s: <code>%s</code></p>\n",
                 str(file["error"]["line"]).c_str(), str(file["error"]["text"]).c_str());
}

// A time of the run record in a few words: its local time and zone.
std::string when(const json& t) {
  if (!t.is_object()) return plain(t);
  std::string text = plain(t.value("local", json()));
  if (t.contains("time_zone")) text += " (" + plain(t["time_zone"]) + ")";
  return text;
}

// "C:\Toluma (from registry, 32-bit view)"
std::string located(const json& v) {
  if (!v.is_object() || !v.contains("directory")) return plain(v);
  if (v.value("source", json()).is_null()) return plain(v["directory"]) + " (from TOLUMA_DIR)";
  std::string text = plain(v["directory"]) + " (from " + plain(v.value("source", json()));
  if (v.contains("registry_view")) text += ", " + plain(v["registry_view"]) + " view";
  return text + ")";
}

void run_section(FILE* out, const json& run, const json& archive) {
  std::fputs("<h2 id=\"run\">Run</h2>\n", out);
  if (run["record"] == "unreadable")
    std::fprintf(out, "<p class=\"warn\">The run record cannot be read: %s.</p>\n", str(run["record_error"]).c_str());
  else if (run["record"] != "present")
    std::fputs("<p>The archive has no run record: the run is told by the archive's name and members.</p>\n", out);
  std::vector<std::pair<std::string, std::string>> rows;
  if (run["record"] == "present") {
    if (run.contains("tool")) rows.emplace_back("tool", plain(run["tool"].value("title", run["tool"])));
    if (run.contains("started")) rows.emplace_back("started", when(run["started"]));
    if (run.contains("ended")) rows.emplace_back("ended", when(run["ended"]));
    if (run.contains("host")) rows.emplace_back("host", plain(run["host"].value("name", run["host"])));
    if (run.contains("daemon_directory")) rows.emplace_back("daemon directory", located(run["daemon_directory"]));
    if (run.contains("answer")) rows.emplace_back("answer to the network question", plain(run["answer"]));
  }
  rows.emplace_back("installation", located(run["installation"]));
  rows.emplace_back("archive", plain(archive["name"]));
  if (run.contains("host_from_name"))
    rows.emplace_back("host and date in its name", plain(run["host_from_name"]) + ", " + plain(run["date_from_name"]));
  if (run.contains("first_member_time"))
    rows.emplace_back("member times", plain(run["first_member_time"]) + " to " + plain(run["last_member_time"]));
  const json& c = run.value("collection", json());
  if (c.is_object() && !c["start"].is_null())
    rows.emplace_back("collection", plain(c["start"]) + " to " + plain(c["end"]) + " (" + plain(c["from"]) + ")");
  facts(out, rows);

  if (run.contains("settings") && run["settings"].is_object()) {
    std::fputs("<h3>Settings of the run</h3>\n", out);
    std::vector<std::pair<std::string, std::string>> settings;
    for (const auto& [k, v] : run["settings"].items()) {
      if (k == "node" && v.is_object())
        for (const auto& [nk, nv] : v.items()) settings.emplace_back("node " + nk, plain(nv));
      else
        settings.emplace_back(k, plain(v));
    }
    facts(out, settings);
  }
  if (run.contains("steps") && run["steps"].is_array()) {
    std::fputs("<h3>Steps</h3>\n", out);
    table(out, run["steps"], {{"name", "step"}, {"status", "status"}, {"duration_ms", "duration (ms)"},
                              {"members", "members"}, {"bytes", "archive bytes"}, {"exit_status", "exit status"},
                              {"stopped_at_limit", "stopped at its limit"}});
  }
  if (run.contains("notes") && run["notes"].is_array()) {
    std::fputs("<h3>Notes of the run</h3>\n", out);
    table(out, run["notes"], {{"kind", "kind"}, {"member", "member"}, {"path", "path"}, {"target", "leads to"},
                              {"figures", "figures"}}, "The run made no note.");
  }
  if (run.contains("ignored_fields")) {
    std::fputs("<h3>Fields of the record ignored (of another type or value than its layout allows)</h3>\n<ul>", out);
    for (const json& f : run["ignored_fields"]) std::fprintf(out, "<li>%s</li>", str(f).c_str());
    std::fputs("</ul>\n", out);
  }
}

void findings_section(FILE* out, const json& findings) {
  std::fputs("<h2 id=\"findings\">Findings</h2>\n", out);
  if (findings.empty()) {
    std::fputs("<p class=\"none\">No findings.</p>\n", out);
    return;
  }
  std::fputs("<table><tr><th>status</th><th>finding</th><th>evidence</th><th>remedy</th></tr>\n", out);
  for (const json& f : findings) {
    std::string status = plain(f["status"]);
    std::string lines;
    for (const json& l : f.value("lines", json::array())) lines += str(l) + "\n";
    std::string remedy = f.value("remedy", json()).is_null() ? "" : str(f["remedy"]);
    if (!f.value("kb", json()).is_null()) remedy += (remedy.empty() ? "" : "<br>") + ("Article: " + str(f["kb"]));
    std::fprintf(out, "<tr class=\"%s\"><td>%s</td><td><b>%s</b><br><code>%s</code></td><td>%s%s%s%s</td><td>%s</td></tr>\n",
                 html_text(status).c_str(), html_text(status).c_str(), str(f["title"]).c_str(),
                 str(f["check"]).c_str(), str(f["evidence"]).c_str(), lines.empty() ? "" : "<pre>", lines.c_str(),
                 lines.empty() ? "" : "</pre>", remedy.c_str());
  }
  std::fputs("</table>\n", out);
}

const std::vector<column> kGroupColumns = {{"function", "function"}, {"module", "module"}, {"site", "site"},
                                           {"count", "lines"},       {"first", "first"},   {"last", "last"},
                                           {"example", "example"}};

}  // namespace

std::string html_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') out += '?';
        else out += c;
    }
  }
  return out;
}

void html_begin(FILE* out, const std::string& title, const page_meta& meta,
                std::initializer_list<std::pair<const char*, const char*>> contents) {
  std::fprintf(out,
               "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
               "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
               "<title>%s</title><style>%s</style></head><body>\n<h1>%s</h1>\n"
               "<p class=\"meta\">Made by %s on %s</p>\n<nav><h2>Contents</h2><ol>",
               html_text(title).c_str(), kStyle, html_text(title).c_str(), html_text(meta.tool).c_str(),
               html_text(meta.generated).c_str());
  for (const auto& [id, heading] : contents) std::fprintf(out, "<li><a href=\"#%s\">%s</a></li>", id, heading);
  std::fputs("</ol></nav>\n", out);
}

void html_end(FILE* out) { std::fputs("</body></html>\n", out); }

void render_html(const json& s, const page_meta& meta, FILE* out) {
  html_begin(out, "tolinspect: " + plain(s["archive"]["name"]), meta,
             {{"findings", "Findings"}, {"run", "Run"}, {"system", "System"}, {"disks", "Disks"},
              {"processes", "Processes"}, {"configuration", "Product configuration"}, {"traces", "Trace logs"},
              {"network", "Network check"}, {"archive", "Archive"}});
  findings_section(out, s["findings"]);
  run_section(out, s["run"], s["archive"]);

  const json& sys = s["system"];
  std::fprintf(out, "<h2 id=\"system\">System</h2>\n");
  if (sys["present"] == true)
    facts(out, {{"Windows release", sys["release"].is_null() ? "unknown" : plain(sys["release"])},
                {"build", plain(sys["build"])}, {"as written", plain(sys["text"])}});
  else
    std::fputs("<p class=\"none\">No sysversion.txt in the archive.</p>\n", out);
  if (!sys["flag"].is_null()) std::fprintf(out, "<p class=\"warn\">%s</p>\n", str(sys["flag"]).c_str());

  std::fputs("<h2 id=\"disks\">Disks</h2>\n", out);
  volume_bars(out, s["disks"]);
  json disks = json::array();
  for (const json& v : s["disks"]) {
    json row = v;
    row["installation"] = v["installation"] == true ? "the installation's" : "";
    row["marked"] = v["marked"] == true ? "nearly full" : "";
    if (v.contains("capacity_error")) row["used_percent"] = v["capacity_error"];
    disks.push_back(row);
  }
  table(out, disks, {{"root", "volume"}, {"label", "label"}, {"file_system", "file system"},
                     {"total_gib", "size (GiB)"}, {"free_gib", "free (GiB)"}, {"used_percent", "used (%)"},
                     {"mount_points", "mount points"}, {"installation", "installation"}, {"marked", "state"}},
        "No volumes in diskinfo.txt.");

  std::fprintf(out, "<h2 id=\"processes\">Processes</h2>\n<p>%s processes</p>\n", str(s["processes"]["count"]).c_str());
  table(out, s["processes"]["list"], {{"name", "name"}, {"pid", "process id"}, {"ppid", "parent id"},
                                      {"threads", "threads"}, {"parent", "parent"}});

  const json& config = s["configuration"];
  std::fputs("<h2 id=\"configuration\">Product configuration</h2>\n", out);
  const json& node = config["node"];
  if (!node.contains("error")) {
    std::fputs("<h3>Node settings</h3>\n<table><tr><th>setting</th><th>value</th><th>decided by</th></tr>", out);
    std::string admin = node["admin_server"]["value"].is_null() ? "none" : str(node["admin_server"]["value"]);
    if (!node["admin_server"]["port"].is_null()) admin += ":" + str(node["admin_server"]["port"]);
    std::fprintf(out, "<tr><td>port</td><td>%s</td><td>%s</td></tr>", str(node["port"]["value"]).c_str(),
                 str(node["port"]["source"]).c_str());
    std::fprintf(out, "<tr><td>administration server</td><td>%s</td><td>%s</td></tr>", admin.c_str(),
                 str(node["admin_server"]["source"]).c_str());
    std::fprintf(out, "<tr><td>no-daemon flag</td><td>%s</td><td>%s</td></tr></table>\n",
                 str(node["no_daemon"]["value"]).c_str(), str(node["no_daemon"]["source"]).c_str());
    if (!node["note"].is_null()) std::fprintf(out, "<p class=\"warn\">%s</p>\n", str(node["note"]).c_str());
  }
  if (config["tolumad_cfg"]["present"].get<bool>()) pairs(out, "tolumad.cfg", config["tolumad_cfg"]);
  else std::fputs("<p class=\"none\">No tolumad.cfg in tolumad.tar.</p>\n", out);
  for (const json& prf : config["preference_files"]) pairs(out, plain(prf["member"]), prf);

  const json& t = s["traces"];
  std::fputs("<h2 id=\"traces\">Trace logs</h2>\n<h3>Lines per hour</h3>\n", out);
  timeline(out, t["per_hour"], s["run"]["collection"]["start"]);
  std::fputs("<h3>Files</h3>\n", out);
  table(out, t["files"], {{"member", "file"}, {"lines", "lines"}, {"levels", "lines per level"}},
        "No trace files in log.tar.");
  std::fputs("<h3>Error lines by function, module and site</h3>\n", out);
  table(out, t["error_groups"], kGroupColumns, "No error lines.");
  std::fputs("<h3>Warning lines by function, module and site</h3>\n", out);
  table(out, t["warning_groups"], kGroupColumns, "No warning lines.");
  std::fputs("<h3>Program starts</h3>\n", out);
  table(out, t["starts"], {{"time", "time"}, {"program", "program"}, {"member", "file"}}, "No program starts.");
  std::fputs("<h3>Last error lines</h3>\n", out);
  table(out, t["last_errors"], {{"member", "file"}, {"line", "line"}}, "No error lines.");
  std::fprintf(out, "<h3>Lines that do not parse: %s</h3>\n", str(t["unparsed"]["count"]).c_str());
  if (!t["unparsed"]["shown"].empty())
    table(out, t["unparsed"]["shown"], {{"member", "file"}, {"line", "line"}, {"text", "text"}});

  const json& net = s["network_check"];
  std::fputs("<h2 id=\"network\">Network check</h2>\n", out);
  if (!net["present"].get<bool>()) {
    std::fputs("<p>Not run: no chkqmx.txt (the answer was no).</p>\n", out);
  } else {
    std::fputs("<pre>", out);
    for (const json& l : net["lines"]) std::fprintf(out, "%s\n", str(l).c_str());
    std::fputs("</pre>\n", out);
  }

  std::fputs("<h2 id=\"archive\">Archive</h2>\n", out);
  json inner = json::array();
  for (const json& a : s["archive"]["inner_archives"]) {
    json row = a;
    row["error"] = a["error"].is_null() ? "read to its end" : a["error"];
    inner.push_back(row);
  }
  table(out, inner, {{"name", "inner archive"}, {"members", "members"}, {"bytes", "bytes of its files"},
                     {"error", "state"}}, "No inner archives.");
  if (std::string text = not_kept_text(s["archive"]); !text.empty())
    std::fprintf(out, "<p>%s.</p>\n", html_text(text).c_str());
  html_end(out);
}
