// The run record, built with the JSON library; every entry point keeps the
// library's exceptions (memory, encoding) from reaching the run.
#include "collector/runrecord.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "base/console.h"
#include "config/installdir.h"
#include "config/prefs.h"
#include "config/qmxlist.h"
#include "startup/startup.h"
#include "tar/toltar.h"
#include "trace/tracelog.h"

static std::uint64_t system_ticks() { return GetTickCount64(); }
std::uint64_t (*record_clock)() = system_ticks;

namespace {

// Keys in the order they are set, so that the file reads as the run went.
using json = nlohmann::ordered_json;

constexpr int RECORD_FORMAT = 1;
constexpr int TRACE_MODULE = 100;
constexpr std::uint64_t FILETIME_PER_MINUTE = 600000000;

struct record_state {
  json tool;
  json started;
  json installation;
  json daemon_directory;
  json settings;
  json answer;
  json steps = json::array();
  json notes = json::array();
  // What the packer reported last of the archive being written.
  std::uint64_t packed_members = 0;
  std::uint64_t packed_bytes = 0;
  tar_progress_fn forward = nullptr;
};
record_state record;

// A text of the ANSI code page (paths, console text) in UTF-8. Bytes that
// cannot be converted stay as they are: the dump replaces what is not UTF-8.
std::string utf8(const char* text, std::size_t length) {
  if (length == 0) return std::string();
  const int n = static_cast<int>(length);
  int wide_length = MultiByteToWideChar(CP_ACP, 0, text, n, nullptr, 0);
  if (wide_length > 0) {
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, n, wide.data(), wide_length);
    int out_length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0,
                                         nullptr, nullptr);
    if (out_length > 0) {
      std::string out(static_cast<std::size_t>(out_length), '\0');
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, out.data(), out_length, nullptr,
                          nullptr);
      return out;
    }
  }
  return std::string(text, length);
}

json text_or_null(const char* text) {
  return text != nullptr ? json(utf8(text, std::strlen(text))) : json(nullptr);
}

// The time zone's name in UTF-8: the daylight name while daylight time is in
// effect, else the standard name.
std::string zone_name() {
  TIME_ZONE_INFORMATION zone{};
  DWORD id = GetTimeZoneInformation(&zone);
  const WCHAR* name = id == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightName : zone.StandardName;
  char out[128];
  int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, out, sizeof out, nullptr, nullptr);
  return n > 0 ? std::string(out) : std::string();
}

// A change between standard and daylight time: the weekday (0: Sunday) of
// the week of the month (5: the last) and the local time it happens at.
json zone_change_json(const SYSTEMTIME& at) {
  return json{{"month", at.wMonth}, {"week", at.wDay},     {"day_of_week", at.wDayOfWeek},
              {"hour", at.wHour},   {"minute", at.wMinute}, {"second", at.wSecond}};
}

// The time zone's rules, from which a reader of the archive gives each
// trace line's local time its offset: offsets in minutes east of UTC, and
// when daylight time begins (in standard time) and ends (in daylight time).
// Null when the changes are fixed dates rather than a weekday of a month,
// which the record does not describe.
json zone_json(const TIME_ZONE_INFORMATION& zone) {
  json rules{{"standard_offset_minutes", -(zone.Bias + zone.StandardBias)},
             {"daylight_offset_minutes", nullptr},
             {"daylight_begins", nullptr},
             {"daylight_ends", nullptr}};
  if (zone.StandardDate.wMonth == 0) return rules;  // no daylight time
  if (zone.StandardDate.wYear != 0 || zone.DaylightDate.wYear != 0) return nullptr;
  rules["daylight_offset_minutes"] = -(zone.Bias + zone.DaylightBias);
  rules["daylight_begins"] = zone_change_json(zone.DaylightDate);
  rules["daylight_ends"] = zone_change_json(zone.StandardDate);
  return rules;
}

json zone_rules_json() {
  TIME_ZONE_INFORMATION zone{};
  if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return nullptr;
  return zone_json(zone);
}

std::uint64_t as_count(const FILETIME& ft) {
  return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

// The present moment: UTC, local time with its offset, and the zone's name.
json now_json() {
  FILETIME utc;
  GetSystemTimeAsFileTime(&utc);
  FILETIME local;
  int offset = 0;
  if (FileTimeToLocalFileTime(&utc, &local)) {
    const long long difference =
        static_cast<long long>(as_count(local)) - static_cast<long long>(as_count(utc));
    offset = static_cast<int>(difference / static_cast<long long>(FILETIME_PER_MINUTE));
  }
  char utc_text[32];
  char local_text[40];
  record_time_texts(as_count(utc), offset, utc_text, local_text);
  return json{{"utc", utc_text}, {"local", local_text}, {"time_zone", zone_name()}};
}

// A setting in effect with where it came from: the source get_pref finds it
// in, or "default".
json setting_json(json value, const char* name) {
  const char* source = pref_source(name);
  return json{{"value", std::move(value)}, {"source", text_or_null(source ? source : "default")}};
}

// The console transcript as lines, without their line ends. Text that could
// not be kept for want of memory is missing from it, which the trace says.
json console_lines() {
  if (!con_transcript_whole())
    TRACE(20, "record_text", TRACE_MODULE, 40, "The console text in the run record is incomplete");
  json lines = json::array();
  std::size_t length;
  const char* text = con_transcript(&length);
  std::size_t start = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '\n') {
      lines.push_back(utf8(text + start, i - start));
      start = i + 1;
    }
  }
  if (start < length) lines.push_back(utf8(text + start, length - start));
  return lines;
}

json step_json(const run_step& step, const char* status) {
  return json{{"name", step.name},
              {"status", status},
              {"duration_ms", record_clock() - step.begun_ms}};
}

void track_packing(const char* source, std::uint64_t members, std::uint64_t bytes, bool done) {
  record.packed_members = members;
  record.packed_bytes = bytes;
  if (record.forward) record.forward(source, members, bytes, done);
}

// Runs body, keeping any exception of the library from the run.
template <typename Body>
void guarded(Body body) {
  try {
    body();
  } catch (...) {
    TRACE(10, "run_record", TRACE_MODULE, 10, "The run record could not be kept");
  }
}

}  // namespace

void record_start(const char* title, const char* program) {
  guarded([&] {
    record.tool = json{{"title", text_or_null(title)}, {"program", text_or_null(program)}};
    record.started = now_json();
  });
}

void record_startup(const char* prefix) {
  guarded([&] {
    record.installation = json{{"directory", text_or_null(toluma_dir)},
                               {"source", text_or_null(toluma_dir_source)}};
    if (toluma_dir_registry_view != nullptr)
      record.installation["registry_view"] = toluma_dir_registry_view;
    record.daemon_directory = json{{"directory", text_or_null(tolumad_dir)},
                                   {"source", text_or_null(tolumad_dir_source)}};
    const std::string p = prefix;
    const std::string timeout_name = p + "CHKTIMEOUT";
    const char* timeout_text = get_pref(timeout_name.c_str());
    const netcheck_limit limit = netcheck_time_limit(timeout_text);
    json time_limit =
        limit.refused
            ? json{{"value", limit.wait_ms / 1000},
                   {"source", "default"},
                   {"refused", json{{"text", text_or_null(timeout_text)},
                                    {"source", text_or_null(pref_source(timeout_name.c_str()))},
                                    {"reason", limit.refused}}}}
            : setting_json(limit.wait_ms == INFINITE ? json(nullptr) : json(limit.wait_ms / 1000),
                           timeout_name.c_str());
    json admin_server = qmx_adminserver[0] != '\0' ? text_or_null(qmx_adminserver) : json(nullptr);
    json admin{{"value", admin_server}, {"source", qmx_adminserver_source}};
    if (qmx_adminport != 0) admin["port"] = qmx_adminport;
    record.settings = json{
        {"trace_level", setting_json(log_level, (p + "LOGLEVEL").c_str())},
        {"trace_mask", setting_json(log_quiet, (p + "MASK").c_str())},
        {"trace_max_size", setting_json(log_max_size, "MAX_LOGSIZE")},
        {"preference_file", text_or_null(pref_file)},
        {"node",
         json{{"port", json{{"value", qmx_port}, {"source", qmx_port_source}}},
              {"admin_server", admin},
              {"no_daemon", json{{"value", qmx_nodaemon}, {"source", qmx_nodaemon_source}}}}},
        {"network_check_time_limit", time_limit},
    };
  });
}

void record_answer(run_answer answer) {
  guarded([&] {
    record.answer = answer == run_answer::yes   ? "yes"
                    : answer == run_answer::no ? "no"
                                               : "end_of_input";
  });
}

run_step step_begin(const char* name) { return run_step{name, record_clock()}; }

void step_end(const run_step& step, bool ok) {
  guarded([&] { record.steps.push_back(step_json(step, ok ? "done" : "failed")); });
}

void step_packed(const run_step& step, bool ok) {
  guarded([&] {
    json entry = step_json(step, ok ? "done" : "failed");
    entry["members"] = record.packed_members;
    entry["bytes"] = record.packed_bytes;
    record.steps.push_back(std::move(entry));
  });
  record.packed_members = 0;
  record.packed_bytes = 0;
}

void step_network(const run_step& step, const netcheck_outcome& outcome) {
  guarded([&] {
    const bool ended = outcome.started && !outcome.stopped;
    json entry = step_json(step, ended ? "done" : "failed");
    entry["exit_status"] = outcome.exit_known ? json(outcome.exit_status) : json(nullptr);
    entry["stopped_at_limit"] = outcome.stopped;
    entry["program_missing"] = outcome.missing;
    record.steps.push_back(std::move(entry));
  });
}

void step_not_run(const char* name) {
  guarded([&] {
    record.steps.push_back(json{{"name", name}, {"status", "not_run"}, {"duration_ms", 0}});
  });
}

void record_track_packing() {
  if (tar_dir_progress == track_packing) return;
  record.forward = tar_dir_progress;
  tar_dir_progress = track_packing;
}

void record_note(const char* kind, const note_subject& subject, const char* format, ...) {
  va_list args;
  va_start(args, format);
  con_vprintf(format, args);
  va_end(args);
  guarded([&] {
    json entry{{"kind", kind}, {"path", text_or_null(subject.path)}};
    if (subject.member != nullptr) entry["member"] = text_or_null(subject.member);
    if (subject.target != nullptr) entry["target"] = text_or_null(subject.target);
    json numbers = json::object();
    for (const note_figure& figure : subject.figures) numbers[figure.name] = figure.value;
    entry["figures"] = std::move(numbers);
    record.notes.push_back(std::move(entry));
  });
}

bool record_text(std::string& text, const char* host_found, const char* host_part) {
  text.clear();
  try {
    json doc{
        {"format", RECORD_FORMAT},
        {"tool", record.tool},
        {"started", record.started},
        {"ended", now_json()},
        {"time_zone", zone_rules_json()},
        {"host", json{{"name", text_or_null(host_found)}, {"file_name_part", text_or_null(host_part)}}},
        {"installation", record.installation},
        {"daemon_directory", record.daemon_directory},
        {"settings", record.settings},
        {"answer", record.answer},
        {"steps", record.steps},
        {"notes", record.notes},
        {"console", console_lines()},
    };
    text = doc.dump(2, ' ', false, json::error_handler_t::replace);
    text += '\n';
    return true;
  } catch (...) {
    text.clear();
    return false;
  }
}

bool record_write(const char* path, const char* host_found, const char* host_part) {
  std::string text;
  if (!record_text(text, host_found, host_part)) {
    TRACE(10, "record_write", TRACE_MODULE, 20, "Cannot compose the run record %s", path);
    return false;
  }
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    TRACE_ERR(10, "record_write", TRACE_MODULE, 30, err, "Cannot write the run record %s", path);
    return false;
  }
  DWORD written = 0;
  BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  DWORD err = ok ? (written == text.size() ? 0 : ERROR_DISK_FULL) : GetLastError();
  if (!CloseHandle(file) && err == 0) err = GetLastError();
  if (err != 0) {
    // A record cut short would mislead: the archive goes without it.
    DeleteFileA(path);
    TRACE_ERR(10, "record_write", TRACE_MODULE, 30, err, "Cannot write the run record %s", path);
    return false;
  }
  return true;
}

std::string record_zone_text(const TIME_ZONE_INFORMATION& zone) {
  try {
    return zone_json(zone).dump();
  } catch (...) {
    return std::string();
  }
}

bool record_time_texts(std::uint64_t utc, int offset_minutes, char (&utc_text)[32],
                       char (&local_text)[40]) {
  utc_text[0] = '\0';
  local_text[0] = '\0';
  const long long shift = static_cast<long long>(offset_minutes) *
                          static_cast<long long>(FILETIME_PER_MINUTE);
  const std::uint64_t local = utc + static_cast<std::uint64_t>(shift);
  FILETIME ft_utc{static_cast<DWORD>(utc), static_cast<DWORD>(utc >> 32)};
  FILETIME ft_local{static_cast<DWORD>(local), static_cast<DWORD>(local >> 32)};
  SYSTEMTIME u;
  SYSTEMTIME l;
  if (!FileTimeToSystemTime(&ft_utc, &u) || !FileTimeToSystemTime(&ft_local, &l)) return false;
  const int magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  std::snprintf(utc_text, sizeof utc_text, "%04u-%02u-%02uT%02u:%02u:%02uZ", u.wYear, u.wMonth,
                u.wDay, u.wHour, u.wMinute, u.wSecond);
  std::snprintf(local_text, sizeof local_text, "%04u-%02u-%02uT%02u:%02u:%02u%c%02d:%02d",
                l.wYear, l.wMonth, l.wDay, l.wHour, l.wMinute, l.wSecond,
                offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return true;
}
