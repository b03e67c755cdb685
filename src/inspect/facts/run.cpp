// The run facts from the checked run record, the archive's name and its
// members' times; the collection window from the record and the traces.
#include "inspect/facts/run.h"

#include <ctime>

#include "inspect/archive/record.h"
#include "inspect/common/text.h"
#include "inspect/facts/summary.h"
#include "inspect/facts/traces.h"
#include "inspect/facts/tracetime.h"

using nlohmann::json;

namespace {

// Without a run record, the tool's run is taken to end this long after its
// start (the network check's default limit and the packing).
constexpr std::time_t kRunWithoutRecord = 15 * 60;

// The record's sections that the run section shows as they are.
constexpr const char* kSections[] = {"tool",     "started", "ended", "time_zone", "host", "installation",
                                     "daemon_directory", "settings", "answer", "steps", "notes"};

// A value of the record as the rules' evidence shows it: a text as it is,
// null as nothing, anything else as JSON.
std::string as_written(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string text_at(const json& object, const char* key) {
  return object.is_object() ? as_written(object.value(key, json())) : "";
}

bool flag_at(const json& object, const char* key) {
  const json& v = object.is_object() ? object.value(key, json()) : json();
  return v.is_boolean() && v.get<bool>();
}

// settings.* but node and preference_file: each an object with its value (a
// number or null) and its source, as the record's checker leaves them.
std::vector<run_setting> settings_of(const json& settings) {
  std::vector<run_setting> out;
  if (!settings.is_object()) return out;
  for (const auto& [name, s] : settings.items()) {
    if (name == "node" || name == "preference_file" || !s.is_object()) continue;
    run_setting setting{name, std::nullopt, text_at(s, "value"), text_at(s, "source")};
    const json& value = s.value("value", json());
    if (value.is_number()) setting.number = value.get<double>();
    out.push_back(std::move(setting));
  }
  return out;
}

std::vector<run_step> steps_of(const json& steps) {
  std::vector<run_step> out;
  if (!steps.is_array()) return out;
  for (const json& step : steps)
    if (step.is_object())
      out.push_back({text_at(step, "name"), text_at(step, "status"), flag_at(step, "stopped_at_limit"),
                     flag_at(step, "program_missing"), step});
  return out;
}

std::vector<run_note> notes_of(const json& notes) {
  std::vector<run_note> out;
  if (!notes.is_array()) return out;
  for (const json& note : notes) {
    if (!note.is_object()) continue;
    run_note n{text_at(note, "kind"), text_at(note, "path"), std::nullopt};
    const json& figures = note.value("figures", json());
    if (figures.is_object() && figures.contains("filled_bytes")) n.filled_bytes = as_written(figures["filled_bytes"]);
    out.push_back(std::move(n));
  }
  return out;
}

std::optional<located_directory> directory_of(const json& d) {
  if (!d.is_object()) return std::nullopt;
  located_directory out{text_at(d, "directory"), text_at(d, "source"), std::nullopt};
  if (d.contains("registry_view")) out.registry_view = as_written(d["registry_view"]);
  return out;
}

// The record's facts, when it can be read.
void read_record(const std::string& text, run_facts& run) {
  run_record read = read_run_record(text);
  if (!read.readable) {
    run.record = record_state::unreadable;
    run.record_error = read.error;
    return;
  }
  run.record = record_state::present;
  json& record = read.record;
  for (const char* key : kSections)
    if (record.contains(key)) run.record_sections[key] = std::move(record[key]);
  run.ignored_fields = std::move(read.ignored);
  const json& sections = run.record_sections;
  run.settings = settings_of(sections.value("settings", json()));
  run.steps = steps_of(sections.value("steps", json()));
  run.notes = notes_of(sections.value("notes", json()));
  run.zone = zone_rules_of(sections.value("time_zone", json()));
  run.installation = directory_of(sections.value("installation", json()));
  run.daemon_directory = directory_of(sections.value("daemon_directory", json()));
}

// "TOLINFO_<host>_<MM-DD-YY>.tar": the host and date its file name tells.
void read_name(const std::string& name, run_facts& run) {
  std::size_t slash = name.find_last_of('/');
  std::string base = name.substr(slash == std::string::npos ? 0 : slash + 1);
  if (base.rfind("TOLINFO_", 0) != 0 || !ends_with(base, ".tar")) return;
  std::string middle = base.substr(8, base.size() - 12);
  std::size_t us = middle.rfind('_');
  if (us == std::string::npos) return;
  run.host_from_name = middle.substr(0, us);
  run.date_from_name = middle.substr(us + 1);
}

// A local time of the record shown with its offset ("Z" is one too); empty
// when it is not a real time.
std::string record_local(const json& sections, const char* key) {
  std::string text = text_at(sections.value(key, json()), "local");
  if (!is_real_time(text)) return "";
  return text.back() == 'Z' ? text.substr(0, 19) + "+00:00" : text;
}

collection_window window(std::optional<std::string> start, std::optional<std::string> end,
                         std::optional<std::string> from) {
  collection_window w{std::move(start), std::move(end), std::move(from), -1, -1};
  w.start_seconds = w.start ? stamp_seconds(*w.start) : -1;
  w.end_seconds = w.end ? stamp_seconds(*w.end) : -1;
  return w;
}

}  // namespace

run_facts read_run(const run_inputs& in) {
  run_facts run;
  if (in.record_text) read_record(*in.record_text, run);
  read_name(in.archive_name, run);
  if (in.last_mtime != INT64_MIN) {
    run.first_member_time = iso_utc(in.first_mtime);
    run.last_member_time = iso_utc(in.last_mtime);
  }
  // Without an installation in the record, the installation is the
  // directory the TOLUMA_DIR member names, with no source.
  if (!run.record_sections.contains("installation") && in.toluma_dir)
    run.installation = located_directory{*in.toluma_dir, std::nullopt, std::nullopt};
  return run;
}

collection_window collection_of(const run_facts& run, const trace_reader& traces) {
  std::string record_note;
  const zone_rules* zone = run.zone ? &*run.zone : nullptr;
  if (run.record == record_state::present) {
    std::string start = record_local(run.record_sections, "started");
    std::string end = record_local(run.record_sections, "ended");
    if (!start.empty()) return window(start, end.empty() ? start : end, "run record");
    record_note = ", as the run record has no real start time";
  }
  std::string start = traces.latest_start("tolinfo5");
  if (!start.empty()) {
    std::string end = start;
    std::time_t seconds = static_cast<std::time_t>(stamp_seconds(start)) + kRunWithoutRecord;
    struct tm back {};
    char text[32];
    if (gmtime_r(&seconds, &back) != nullptr && std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &back) > 0)
      end = text;
    return window(iso_local(start, zone), iso_local(end, zone), "start of tolinfo5 in the trace" + record_note);
  }
  std::string latest = traces.latest_stamp();
  if (stamp_seconds(latest) >= 0)
    return window(iso_local(latest, zone), iso_local(latest, zone), "latest trace line" + record_note);
  return window(std::nullopt, std::nullopt,
                record_note.empty() ? std::nullopt : std::optional<std::string>("no trace line" + record_note));
}
