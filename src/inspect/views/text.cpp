// The terminal view of a summary and its JSON document.
#include <cstdint>
#include <string>

#include "inspect/views/render.h"
#include "inspect/facts/summary.h"
#include "inspect/common/utf8.h"

using nlohmann::json;

namespace {

constexpr std::size_t kTraceErrorsShown = 20;

// A value for the terminal: texts from the archive are outside input.
std::string str(const json& v) {
  return terminal_text(v.is_string() ? v.get<std::string>()
                       : v.is_null() ? "-"
                                     : v.dump(-1, ' ', false, json::error_handler_t::replace));
}

// A value of the run record in a few words: {"value", "source"} as
// "value (from source)", other objects as their values joined.
std::string brief(const json& v) {
  if (!v.is_object()) return str(v);
  if (v.contains("value") && v.contains("source")) {
    std::string text = str(v["value"]) + " (from " + str(v["source"]) + ")";
    for (const auto& [k, x] : v.items())
      if (k != "value" && k != "source") text += ", " + terminal_text(k) + " " + str(x);
    return text;
  }
  std::string text;
  for (const auto& [k, x] : v.items()) text += (text.empty() ? "" : ", ") + str(x);
  return text;
}

// "error 4, warning 2" from a map of level names to counts.
std::string levels_text(const json& levels) {
  std::string text;
  for (const auto& [name, count] : levels.items())
    text += (text.empty() ? "" : ", ") + terminal_text(name) + " " + str(count);
  return text.empty() ? "none" : text;
}

// "C:\Toluma (from registry, 32-bit view)": a directory with where it came
// from, as the run record names it.
std::string located(const json& v) {
  if (!v.is_object() || !v.contains("directory") || !v.contains("source")) return brief(v);
  if (v["source"].is_null()) return str(v["directory"]) + " (from TOLUMA_DIR)";
  std::string text = str(v["directory"]) + " (from " + str(v["source"]);
  if (v.contains("registry_view")) text += ", " + str(v["registry_view"]) + " view";
  return text + ")";
}

void heading(FILE* out, const char* title) { std::fprintf(out, "\n== %s ==\n", title); }

void run_section(const json& run, const json& archive, FILE* out) {
  heading(out, "Run");
  if (run["record"] == "present") {
    for (const char* key : {"tool", "started", "ended", "host", "answer"})
      if (run.contains(key)) std::fprintf(out, "  %-17s %s\n", key, brief(run[key]).c_str());
    if (run.contains("daemon_directory"))
      std::fprintf(out, "  %-17s %s\n", "daemon_directory", located(run["daemon_directory"]).c_str());
    if (run.contains("settings") && run["settings"].is_object()) {
      std::fprintf(out, "  settings:\n");
      for (const auto& [k, v] : run["settings"].items()) {
        if (k == "node" && v.is_object()) {
          for (const auto& [nk, nv] : v.items())
            std::fprintf(out, "    node %-22s %s\n", terminal_text(nk).c_str(), brief(nv).c_str());
        } else {
          std::fprintf(out, "    %-27s %s\n", terminal_text(k).c_str(), brief(v).c_str());
        }
      }
    }
    if (run.contains("steps") && run["steps"].is_array()) {
      std::fprintf(out, "  steps:\n");
      for (const json& step : run["steps"]) {
        if (!step.is_object()) continue;
        std::string rest;
        for (const auto& [k, v] : step.items())
          if (k != "name" && k != "status") rest += " " + terminal_text(k) + "=" + str(v);
        std::fprintf(out, "    %-22s %-8s%s\n", str(step.value("name", json())).c_str(),
                     str(step.value("status", json())).c_str(), rest.c_str());
      }
    }
    if (run.contains("notes") && run["notes"].is_array()) {
      std::fprintf(out, "  notes: %zu\n", run["notes"].size());
      for (const json& note : run["notes"]) {
        if (!note.is_object()) {
          std::fprintf(out, "    %s\n", str(note).c_str());
          continue;
        }
        // kind, path (member): figures
        std::string line = str(note.value("kind", json("note"))) + " " + str(note.value("path", json()));
        if (note.contains("member")) line += " (" + str(note["member"]) + ")";
        if (note.contains("figures") && note["figures"].is_object()) {
          std::string figures;
          for (const auto& [k, v] : note["figures"].items())
            figures += (figures.empty() ? ": " : ", ") + terminal_text(k) + " " + str(v);
          line += figures;
        }
        std::fprintf(out, "    %s\n", line.c_str());
      }
    }
    if (run.contains("ignored_fields")) {
      std::fprintf(out, "  fields ignored, of another type or value than the record's layout allows:\n");
      for (const json& f : run["ignored_fields"]) std::fprintf(out, "    %s\n", str(f).c_str());
    }
  } else if (run["record"] == "unreadable") {
    std::fprintf(out, "  The run record cannot be read: %s.\n", str(run["record_error"]).c_str());
  } else {
    std::fprintf(out, "  The archive has no run record.\n");
  }
  std::fprintf(out, "  archive           %s\n", str(archive["name"]).c_str());
  if (run.contains("host_from_name"))
    std::fprintf(out, "  host, date        %s, %s (from the archive name)\n", str(run["host_from_name"]).c_str(),
                 str(run["date_from_name"]).c_str());
  if (run.contains("first_member_time"))
    std::fprintf(out, "  member times      %s to %s\n", str(run["first_member_time"]).c_str(),
                 str(run["last_member_time"]).c_str());
  std::fprintf(out, "  installation      %s\n", located(run["installation"]).c_str());
}

void system_section(const json& sys, FILE* out) {
  heading(out, "System");
  if (!sys["present"].get<bool>()) {
    std::fprintf(out, "  sysversion.txt is missing\n");
    return;
  }
  std::fprintf(out, "  sysversion.txt    %s\n", str(sys["text"]).c_str());
  std::fprintf(out, "  release           %s (build %s)\n",
               sys["release"].is_null() ? "unknown" : str(sys["release"]).c_str(),
               str(sys["build"]).c_str());
  if (!sys["flag"].is_null()) std::fprintf(out, "  ! %s\n", str(sys["flag"]).c_str());
}

void disks_section(const json& disks, FILE* out) {
  heading(out, "Disks");
  if (disks.empty()) std::fprintf(out, "  no volume described\n");
  for (const json& v : disks) {
    std::string mark = v["marked"].get<bool>() ? "!" : " ";
    if (v["total_bytes"].is_null()) {
      std::fprintf(out, "%s %-8s %-12s %-6s %s\n", mark.c_str(), str(v["root"]).c_str(),
                   str(v["label"]).c_str(), str(v["file_system"]).c_str(),
                   v.contains("capacity_error") ? str(v["capacity_error"]).c_str() : "no sizes");
    } else {
      std::fprintf(out, "%s %-8s %-12s %-6s %9.1f GiB %9.1f GiB free %5.1f %% used%s\n", mark.c_str(),
                   str(v["root"]).c_str(), str(v["label"]).c_str(), str(v["file_system"]).c_str(),
                   v["total_gib"].get<double>(), v["free_gib"].get<double>(), v["used_percent"].get<double>(),
                   v["installation"].get<bool>() ? "  (installation)" : "");
    }
    for (const json& mp : v["mount_points"]) std::fprintf(out, "      mount point %s\n", str(mp).c_str());
  }
}

void processes_section(const json& procs, FILE* out) {
  heading(out, "Processes");
  std::fprintf(out, "  %s processes\n", str(procs["count"]).c_str());
  std::fprintf(out, "  %-28s %8s %8s %7s  %s\n", "name", "pid", "ppid", "threads", "parent");
  for (const json& p : procs["list"])
    std::fprintf(out, "  %-28s %8s %8s %7s  %s\n", str(p["name"]).c_str(), str(p["pid"]).c_str(),
                 str(p["ppid"]).c_str(), str(p["threads"]).c_str(), str(p["parent"]).c_str());
  for (const json& l : procs["unread_lines"]) std::fprintf(out, "  unread line: %s\n", str(l).c_str());
}

void pairs(const json& file, FILE* out) {
  for (const json& p : file["pairs"])
    std::fprintf(out, "    %-24s '%s'\n", str(p["name"]).c_str(), str(p["value"]).c_str());
  if (file["error"].is_null()) return;
  std::fprintf(out, "    ! syntax error at line %s: %s\n", str(file["error"]["line"]).c_str(),
               str(file["error"]["text"]).c_str());
  for (const json& p : file["error"]["lost_pairs"])
    std::fprintf(out, "    never read: %-12s '%s'\n", str(p["name"]).c_str(), str(p["value"]).c_str());
}

void config_section(const json& config, FILE* out) {
  heading(out, "Product configuration");
  if (config["tolumad_cfg"]["present"].get<bool>()) {
    std::fprintf(out, "  tolumad.cfg:\n");
    pairs(config["tolumad_cfg"], out);
  } else {
    std::fprintf(out, "  no tolumad.cfg in tolumad.tar\n");
  }
  for (const word_file& w : kWordFiles)
    std::fprintf(out, "  %-12s %s\n", w.file,
                 config[w.key].is_null() ? "absent" : ("\"" + str(config[w.key]) + "\"").c_str());
  for (const json& prf : config["preference_files"]) {
    std::fprintf(out, "  preference file %s:\n", str(prf["member"]).c_str());
    pairs(prf, out);
  }
  if (config["preference_files"].empty()) std::fprintf(out, "  no preference file in the archive\n");
  const json& node = config["node"];
  std::fprintf(out, "  node settings, as the product resolves them:\n");
  if (node.contains("error")) {
    std::fprintf(out, "    %s\n", str(node["error"]).c_str());
    return;
  }
  std::fprintf(out, "    port                  %-20s from %s\n", str(node["port"]["value"]).c_str(),
               str(node["port"]["source"]).c_str());
  std::string admin = node["admin_server"]["value"].is_null() ? "(none)" : str(node["admin_server"]["value"]);
  if (!node["admin_server"]["port"].is_null()) admin += ":" + str(node["admin_server"]["port"]);
  std::fprintf(out, "    administration server %-20s from %s\n", admin.c_str(),
               str(node["admin_server"]["source"]).c_str());
  std::fprintf(out, "    no-daemon flag        %-20s from %s (the run's environment is not in the archive)\n",
               str(node["no_daemon"]["value"]).c_str(), str(node["no_daemon"]["source"]).c_str());
  if (!node["note"].is_null()) std::fprintf(out, "    ! %s\n", str(node["note"]).c_str());
}

void traces_section(const json& t, FILE* out) {
  heading(out, "Trace logs");
  for (const json& f : t["files"])
    std::fprintf(out, "  %-28s %8s lines  %s\n", str(f["member"]).c_str(), str(f["lines"]).c_str(),
                 levels_text(f["levels"]).c_str());
  std::fprintf(out, "  lines per level: %s\n", levels_text(t["levels"]).c_str());
  std::fprintf(out, "  program starts: %zu\n", t["starts"].size());
  for (const json& b : t["starts"])
    std::fprintf(out, "    %s  %s  (%s)\n", str(b["time"]).c_str(), str(b["program"]).c_str(), str(b["member"]).c_str());
  for (const char* level : {"error", "warning"}) {
    const json& groups = t[std::string(level) + "_groups"];
    std::fprintf(out, "  %s lines by function, module and site:\n", level);
    for (const json& g : groups)
      std::fprintf(out, "    %5s x %s %s/%s  %s .. %s  e.g. %s\n", str(g["count"]).c_str(), str(g["function"]).c_str(),
                   str(g["module"]).c_str(), str(g["site"]).c_str(), str(g["first"]).c_str(), str(g["last"]).c_str(),
                   str(g["example"]).c_str());
    if (groups.empty()) std::fprintf(out, "    none\n");
  }
  std::fprintf(out, "  last error lines:\n");
  std::size_t n = 0;
  for (const json& e : t["last_errors"])
    if (n++ < kTraceErrorsShown) std::fprintf(out, "    %s: %s\n", str(e["member"]).c_str(), str(e["line"]).c_str());
  std::fprintf(out, "  lines that do not parse: %s\n", str(t["unparsed"]["count"]).c_str());
  for (const json& u : t["unparsed"]["shown"])
    std::fprintf(out, "    %s:%s: %s\n", str(u["member"]).c_str(), str(u["line"]).c_str(), str(u["text"]).c_str());
}

void network_section(const json& net, FILE* out) {
  heading(out, "Network check");
  if (!net["present"].get<bool>()) {
    std::fprintf(out, "  no chkqmx.txt in the archive (not run after a no)\n");
  } else {
    for (const json& l : net["lines"]) std::fprintf(out, "  | %s\n", str(l).c_str());
  }
  if (!net["run_record_step"].is_null())
    std::fprintf(out, "  run record: %s\n", str(net["run_record_step"]).c_str());
}

}  // namespace

void render_text(const json& s, FILE* out) {
  std::fprintf(out, "tolinspect: %s\n", str(s["archive"]["name"]).c_str());
  heading(out, "Findings");
  // Each finding on one line; one that fired adds its example lines and
  // its remedy below it.
  for (const json& f : s["findings"]) {
    std::fprintf(out, "  %-4s  %-24s %s\n", str(f["status"]).c_str(), str(f["check"]).c_str(),
                 str(f["evidence"]).c_str());
    for (const json& l : f.value("lines", json::array())) std::fprintf(out, "          | %s\n", str(l).c_str());
    if (!f.value("remedy", json()).is_null()) std::fprintf(out, "          remedy: %s\n", str(f["remedy"]).c_str());
  }
  run_section(s["run"], s["archive"], out);
  system_section(s["system"], out);
  disks_section(s["disks"], out);
  processes_section(s["processes"], out);
  config_section(s["configuration"], out);
  traces_section(s["traces"], out);
  network_section(s["network_check"], out);
  heading(out, "Archive");
  for (const json& a : s["archive"]["inner_archives"])
    std::fprintf(out, "  %-24s %6s members %12s bytes  %s\n", str(a["name"]).c_str(), str(a["members"]).c_str(),
                 str(a["bytes"]).c_str(), a["error"].is_null() ? "read to its end" : str(a["error"]).c_str());
  if (std::string text = not_kept_text(s["archive"]); !text.empty()) std::fprintf(out, "  %s\n", text.c_str());
}

std::string not_kept_text(const json& archive) {
  const std::pair<const char*, std::string> parts[] = {
      {"names_not_kept", "members with a name longer than " + std::to_string(kMaxNameKept) + " bytes, not looked at"},
      {"inner_archives_not_kept", "inner archives beyond the first " + std::to_string(kMaxInners) + ", not looked at"},
      {"names_not_checked",
       "names beyond the first " + std::to_string(kNamesChecked) + ", not checked for being stored twice"},
  };
  std::string text;
  for (const auto& [key, words] : parts) {
    const json& n = archive.value(key, json());
    if (n.is_number_integer() && n.get<int64_t>() > 0)
      text += (text.empty() ? "" : "; ") + std::to_string(n.get<int64_t>()) + " " + words;
  }
  return text;
}

std::string terminal_text(const std::string& text, std::size_t max) {
  std::string out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size(), i = 0;
  for (; i < n && out.size() < max; ) {
    uint32_t cp = 0;
    std::size_t len = utf8_at(s + i, n - i, cp);
    if (len == 0 || cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      out += '?';
      i += len ? len : 1;
    } else {
      out.append(text, i, len);
      i += len;
    }
  }
  if (i < n) out += "... (" + std::to_string(n) + " bytes)";
  return out;
}
