// The HTML view of a summary: one page with inline CSS and SVG, no script
// and nothing loaded from anywhere else, readable offline. Findings first,
// then a bar per volume, a timeline of trace lines per hour by level, and
// the tables. Every text from the archive is escaped.
#include <algorithm>
#include <map>
#include <string>

#include "inspect/render.h"

using nlohmann::json;

namespace {

// The classes ok, info, warn and fail are matched by name: a finding's row takes its status as its
// class, so a status without a rule here is shown uncoloured. The legend's empty spans become
// coloured squares only through the size and inline-block set here.
constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#222}"
    "h1{font-size:1.4em}h2{font-size:1.15em;border-bottom:1px solid #ccc;margin-top:1.6em}"
    "table{border-collapse:collapse;margin:.4em 0}td,th{border:1px solid #ddd;padding:2px 6px;"
    "text-align:left;font-size:.9em;vertical-align:top}th{background:#f3f3f3}"
    ".ok{background:#dff0d8}.info{background:#d9edf7}.warn{background:#fcf8e3}.fail{background:#f2dede}"
    "code,pre{font-family:monospace;font-size:.85em}pre{background:#f7f7f7;padding:.5em;overflow:auto}"
    ".legend span{display:inline-block;width:.9em;height:.9em;margin:0 .3em 0 1em}";

// Colours of the trace levels in the timeline.
const std::map<std::string, const char*> kLevelColour = {
    {"error", "#d9534f"}, {"warning", "#f0ad4e"}, {"configuration", "#5bc0de"},
    {"detail", "#5cb85c"}, {"debug", "#999999"},  {"other", "#333333"}};
// The order sets both the stacking, first level at the bottom of a bar, and the legend. Each name
// must also be a key of kLevelColour, since at() throws for an unknown one. A level in the data
// that is not listed here still counts towards the tallest hour but gets no piece of the bar.
constexpr const char* kLevels[] = {"error", "warning", "configuration", "detail", "debug", "other"};

// Escapes both kinds of quote as well, so the result also fits inside an attribute value. Control
// characters other than tab, line breaks included, become '?', so a caller that wants line breaks
// adds them after escaping.
std::string esc(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed,
        // compare below 0x20 and turn into '?'.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') out += '?';
        else out += c;
    }
  }
  return out;
}

// Gives any JSON value as escaped text, ready to print. It must not go through esc again: "<"
// would become "&amp;lt;" and show as "&lt;". Null becomes "-", and numbers, booleans, arrays and
// objects appear as compact JSON.
std::string str(const json& v) {
  if (v.is_string()) return esc(v.get<std::string>());
  if (v.is_null()) return "-";
  // By default dump throws on invalid UTF-8 inside a nested string; the replace handler keeps such
  // a text from ending the page halfway.
  return esc(v.dump(-1, ' ', false, json::error_handler_t::replace));
}

// A table from rows of JSON objects: one column per key given.
void table(FILE* out, const json& rows, std::initializer_list<const char*> keys) {
  std::fputs("<table><tr>", out);
  for (const char* k : keys) std::fprintf(out, "<th>%s</th>", k);
  std::fputs("</tr>\n", out);
  for (const json& row : rows) {
    std::fputs("<tr>", out);
    // A missing key leaves the cell empty while a null shows "-". The contains test has to come
    // first, because operator[] on a const object requires the key to exist.
    for (const char* k : keys) std::fprintf(out, "<td>%s</td>", row.contains(k) ? str(row[k]).c_str() : "");
    std::fputs("</tr>\n", out);
  }
  std::fputs("</table>\n", out);
}

// Draws one row per volume of known size, a grey track with the used part over it.
void volume_bars(FILE* out, const json& disks) {
  constexpr int kWidth = 400, kRow = 22;
  int rows = 0;
  // The SVG needs its height before the first row is drawn, so the rows are counted first, with
  // the same null test as the drawing loop. Three volumes give 3 * 22 + 4 = 70 pixels.
  for (const json& v : disks) rows += !v["total_bytes"].is_null();
  if (rows == 0) return;
  std::fprintf(out, "<svg width=\"%d\" height=\"%d\" role=\"img\" aria-label=\"volume use\">\n", kWidth + 260,
               rows * kRow + 4);
  int y = 2;
  for (const json& v : disks) {
    if (v["total_bytes"].is_null()) continue;
    double used = v["used_percent"].get<double>();
    const char* colour = v["marked"].get<bool>() ? "#d9534f" : "#5b9bd5";
    // Only the bar is capped at 100 percent, to stay within its track; the text gives the figure
    // as it is. At 37.5 percent the bar is 150 of 400 pixels wide.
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

// Takes two passes: the first finds the busiest hour, which sets the scale, and the second stacks
// each hour's levels against it.
void timeline(FILE* out, const json& per_hour) {
  // The caption calls front() and back(), which need at least one entry.
  if (per_hour.empty()) return;
  constexpr int kHeight = 120, kBar = 8;
  // Starting at 1 keeps the division below from dividing by zero when every count is zero.
  int64_t top = 1;
  for (const json& h : per_hour) {
    int64_t total = 0;
    for (const auto& [level, n] : h["levels"].items()) total += n.get<int64_t>();
    top = std::max(top, total);
  }
  constexpr int kLabels = 420;  // room for the first and last hour under the bars
  // Each entry takes 10 pixels: 24 hours need 242, which the label width raises to 420, while 60
  // hours need 602 and keep it.
  int bars = static_cast<int>(per_hour.size()) * (kBar + 2) + 2;
  int width = std::max(bars, kLabels);
  std::fprintf(out, "<svg width=\"%d\" height=\"%d\" role=\"img\" aria-label=\"trace lines per hour\">\n",
               width, kHeight + 20);
  int x = 2;
  for (const json& h : per_hour) {
    int y = kHeight;
    for (const char* level : kLevels) {
      if (!h["levels"].contains(level)) continue;
      int64_t n = h["levels"][level].get<int64_t>();
      // With 5000 lines in the busiest hour, 2500 lines give 60 pixels; 30 lines would round down
      // to 0 and are raised to 1 so that a rare level stays visible. The product is taken in 64
      // bits before the cast.
      int height = std::max(1, static_cast<int>(n * kHeight / top));
      // SVG's y grows downwards, so moving up by the height first gives the rectangle's top edge
      // and leaves y where the next level ends.
      y -= height;
      std::fprintf(out, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"><title>%s: %lld %s</title></rect>",
                   x, y, kBar, height, kLevelColour.at(level), str(h["hour"]).c_str(), static_cast<long long>(n), level);
    }
    // Bars follow one another by entry, not by clock: hours absent from per_hour leave no gap.
    x += kBar + 2;
  }
  std::fprintf(out, "<text x=\"2\" y=\"%d\" font-size=\"11\">%s:00 to %s:59 (hours with lines)</text>",
               kHeight + 14, str(per_hour.front()["hour"]).c_str(), str(per_hour.back()["hour"]).c_str());
  std::fputs("</svg>\n<div class=\"legend\">", out);
  for (const char* level : kLevels)
    std::fprintf(out, "<span style=\"background:%s\"></span>%s", kLevelColour.at(level), level);
  std::fputs("</div>\n", out);
}

// The title is printed as it is, so the caller passes a literal or text already escaped. The file
// has the shape inspect_pairs returns, with error null unless reading stopped short; the pairs are
// listed in either case.
void pairs(FILE* out, const char* title, const json& file) {
  std::fprintf(out, "<h3>%s</h3>\n", title);
  table(out, file["pairs"], {"name", "value"});
  if (!file["error"].is_null())
    std::fprintf(out, "<p class=\"fail\">Syntax error at line %s: <code>%s</code></p>\n",
                 str(file["error"]["line"]).c_str(), str(file["error"]["text"]).c_str());
}

}  // namespace

// Fields read with plain [] must exist in the summary, as it is const; optional ones go through
// value() or contains(). Failed writes are not reported here but stay in the stream's state for
// the caller to test.
void render_html(const json& s, FILE* out) {
  // The policy blocks scripts and every load, and 'unsafe-inline' is what still lets the style
  // element and the legend's style attributes work.
  std::fprintf(out,
               "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
               "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
               "<title>tolinspect: %s</title><style>%s</style></head><body>\n",
               str(s["archive"]["name"]).c_str(), kStyle);
  std::fprintf(out, "<h1>tolinspect: %s</h1>\n", str(s["archive"]["name"]).c_str());

  std::fputs("<h2 id=\"findings\">Findings</h2>\n<table><tr><th>check</th><th>status</th><th>evidence</th>"
             "<th>remedy</th></tr>\n", out);
  for (const json& f : s["findings"]) {
    std::string status = f["status"];
    std::string lines;
    // Each line is escaped before its line break is added, as esc would turn the break into '?'.
    // The joined text is therefore printed without further escaping.
    for (const json& l : f.value("lines", json::array())) lines += str(l) + "\n";
    // A remedy that is missing or null leaves its cell empty, where str alone would show "-".
    std::fprintf(out, "<tr class=\"%s\"><td>%s</td><td>%s</td><td>%s%s%s%s</td><td>%s</td></tr>\n",
                 esc(status).c_str(), str(f["check"]).c_str(), esc(status).c_str(), str(f["evidence"]).c_str(),
                 lines.empty() ? "" : "<pre>", lines.c_str(), lines.empty() ? "" : "</pre>",
                 f.value("remedy", json()).is_null() ? "" : str(f["remedy"]).c_str());
  }
  std::fputs("</table>\n", out);

  const json& run = s["run"];
  std::fputs("<h2 id=\"run\">Run</h2>\n", out);
  if (run["record"] == "unreadable")
    std::fprintf(out, "<p>The run record cannot be read: %s.</p>\n", str(run["record_error"]).c_str());
  else if (run["record"] != "present")
    std::fputs("<p>The archive has no run record.</p>\n", out);
  std::fputs("<table>", out);
  // Fields are listed by whatever keys the run has, so a new one appears without a change here.
  // Steps and notes are left out because they get their own table and list below.
  for (const auto& [key, value] : run.items())
    if (key != "steps" && key != "notes")
      std::fprintf(out, "<tr><th>%s</th><td>%s</td></tr>", esc(key).c_str(), str(value).c_str());
  std::fputs("</table>\n", out);
  if (run.contains("steps") && run["steps"].is_array()) table(out, run["steps"], {"name", "status", "duration_ms"});
  if (run.contains("notes") && run["notes"].is_array()) {
    std::fputs("<ul>", out);
    for (const json& n : run["notes"]) std::fprintf(out, "<li>%s</li>", str(n).c_str());
    std::fputs("</ul>\n", out);
  }

  const json& sys = s["system"];
  std::fprintf(out, "<h2 id=\"system\">System</h2>\n<p><code>%s</code><br>Release: %s (build %s)</p>\n",
               str(sys["text"]).c_str(), sys["release"].is_null() ? "unknown" : str(sys["release"]).c_str(),
               str(sys["build"]).c_str());
  if (!sys["flag"].is_null()) std::fprintf(out, "<p class=\"warn\">%s</p>\n", str(sys["flag"]).c_str());

  std::fputs("<h2 id=\"disks\">Disks</h2>\n", out);
  // Volumes of unknown size have no bar and appear only in the table.
  volume_bars(out, s["disks"]);
  table(out, s["disks"], {"root", "label", "file_system", "total_gib", "free_gib", "used_percent", "mount_points",
                          "installation", "marked"});

  std::fprintf(out, "<h2 id=\"processes\">Processes</h2>\n<p>%s processes</p>\n", str(s["processes"]["count"]).c_str());
  table(out, s["processes"]["list"], {"name", "pid", "ppid", "threads", "parent"});

  const json& config = s["configuration"];
  std::fputs("<h2 id=\"configuration\">Product configuration</h2>\n", out);
  if (config["tolumad_cfg"]["present"].get<bool>()) pairs(out, "tolumad.cfg", config["tolumad_cfg"]);
  else std::fputs("<p>No tolumad.cfg in tolumad.tar.</p>\n", out);
  // The member name comes from the archive and is escaped here, because pairs does not escape its
  // title.
  for (const json& prf : config["preference_files"]) pairs(out, str(prf["member"]).c_str(), prf);
  const json& node = config["node"];
  // When inspect_node cannot stage the daemon files it returns an object holding only "error", so
  // none of the settings below may be read then.
  if (!node.contains("error")) {
    std::fputs("<h3>Node settings</h3>\n<table><tr><th>setting</th><th>value</th><th>decided by</th></tr>", out);
    std::string admin = str(node["admin_server"]["value"]);
    // inspect_node gives a null port when none is set; otherwise the cell reads as value, colon,
    // port.
    if (!node["admin_server"]["port"].is_null()) admin += ":" + str(node["admin_server"]["port"]);
    std::fprintf(out, "<tr><td>port</td><td>%s</td><td>%s</td></tr>", str(node["port"]["value"]).c_str(),
                 str(node["port"]["source"]).c_str());
    std::fprintf(out, "<tr><td>administration server</td><td>%s</td><td>%s</td></tr>", admin.c_str(),
                 str(node["admin_server"]["source"]).c_str());
    std::fprintf(out, "<tr><td>no-daemon flag</td><td>%s</td><td>%s</td></tr></table>\n",
                 str(node["no_daemon"]["value"]).c_str(), str(node["no_daemon"]["source"]).c_str());
    if (!node["note"].is_null()) std::fprintf(out, "<p class=\"warn\">%s</p>\n", str(node["note"]).c_str());
  }

  const json& t = s["traces"];
  std::fputs("<h2 id=\"traces\">Trace logs</h2>\n<h3>Lines per hour</h3>\n", out);
  timeline(out, t["per_hour"]);
  table(out, t["files"], {"member", "lines", "levels"});
  std::fputs("<h3>Error lines by function, module and site</h3>\n", out);
  table(out, t["error_groups"], {"function", "module", "site", "count", "first", "last", "example"});
  std::fputs("<h3>Warning lines by function, module and site</h3>\n", out);
  table(out, t["warning_groups"], {"function", "module", "site", "count", "first", "last", "example"});
  std::fputs("<h3>Program starts</h3>\n", out);
  table(out, t["starts"], {"time", "program", "member"});
  std::fputs("<h3>Last error lines</h3>\n", out);
  table(out, t["last_errors"], {"member", "line"});
  std::fprintf(out, "<h3>Lines that do not parse: %s</h3>\n", str(t["unparsed"]["count"]).c_str());
  table(out, t["unparsed"]["shown"], {"member", "line", "text"});

  const json& net = s["network_check"];
  std::fputs("<h2 id=\"network\">Network check</h2>\n", out);
  if (!net["present"].get<bool>()) {
    std::fputs("<p>Not run: no chkqmx.txt (the answer was no).</p>\n", out);
  } else {
    std::fputs("<pre>", out);
    // As with the findings' lines, the line break is added outside str, which would replace it.
    for (const json& l : net["lines"]) std::fprintf(out, "%s\n", str(l).c_str());
    std::fputs("</pre>\n", out);
  }

  std::fputs("<h2 id=\"archive\">Archive</h2>\n", out);
  table(out, s["archive"]["inner_archives"], {"name", "members", "bytes", "error"});
  std::fputs("</body></html>\n", out);
}
