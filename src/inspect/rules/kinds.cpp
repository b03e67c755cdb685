// The table of condition kinds: the rule language's fields and what each
// reads of the archive model (src/inspect/facts/model.h).
#include "inspect/rules/kinds.h"

#include <algorithm>
#include <climits>

#include "inspect/facts/traces.h"

namespace {

using fc = field_check;

// Shared by several kinds.
const field_spec kAtLeast = {"at_least", fc::whole, "at least this many (default 1)", 1, INT_MAX};
// The true at the end sets list, so a trace condition may name several levels at once: level:
// [error, warning] becomes the letters "EI" in prepare_line_selector, and a line of either level
// passes. The two zeros and the empty braces fill low, high and choices, which check_value does
// not read for a level.
const field_spec kLevel = {"level", fc::level, "the trace line's level", 0, 0, {}, true};

// Rows are filled by position: name, what the key's value holds, fields, names for the evidence,
// test and, for trace and config alone, the preparation. The combining kinds leave fields and
// names empty because the loader reads their value as conditions and gathers the names from those.
// A field's low and high count for fc::whole alone, so other checks write 0, 0 just to reach
// choices, list or required. A name missing from the fourth member makes the loader refuse
// evidence that uses it, and one listed there must be bound by the test. The row "all" is also
// looked up by the loader itself.
const std::vector<condition_kind> kKinds = {
    {"all", kind_takes::conditions, {}, {}, all_hold},
    {"any", kind_takes::conditions, {}, {}, any_holds},
    {"not", kind_takes::condition, {}, {}, negation_holds},
    {"trace",
     kind_takes::fields,
     {kLevel,
      {"program", fc::text, "the program of the trace line, without its process"},
      {"function", fc::text, "the function of the trace line"},
      {"module", fc::whole, "the module of the trace line", 0, 9999},  // four digits each in a trace line
      {"site", fc::whole, "the site of the trace line", 0, 9999},
      {"message", fc::pattern, "the message of the trace line, searched"},
      // An errno or a Windows error code, signed or not.
      {"system_error", fc::whole, "the system error ending the message", INT_MIN, UINT_MAX, {}, true},
      {"window", fc::window, "the trace lines' times, from this long before the collection's start"},
      kAtLeast,
      {"after_collection", fc::flag, "the trace lines' times after the collection's end"}},
     {"count", "first", "last", "code", "error_text", "window"},
     trace_lines_counted,
     prepare_line_selector},
    {"config",
     kind_takes::fields,
     {{"file", fc::choice, "configuration.tolumad_cfg, or configuration.preference_files", 0, 0,
       {"tolumad.cfg", "preference"}},
      {"name", fc::text, "config_file.pairs: the first pair of the name"},
      {"present", fc::flag, "config_file.present, or whether the pair is there"},
      {"equals", fc::text, "config_pair.value"},
      {"matches", fc::pattern, "config_pair.value, searched"},
      // Settings are read as int.
      {"above", fc::whole, "config_pair.value as the product reads a number", INT_MIN, INT_MAX},
      {"below", fc::whole, "config_pair.value as the product reads a number", INT_MIN, INT_MAX}},
     {"name", "value", "file"},
     config_pair_holds,
     prepare_value_pattern},
    {"config_error",
     kind_takes::fields,
     {},
     {"line", "text", "reason", "lost", "lost_count"},
     config_syntax_error_found},
    {"node",
     kind_takes::fields,
     {{"setting", fc::choice, "configuration.node: port_setting, admin_server or no_daemon_setting", 0, 0,
       {"port", "admin_server", "no_daemon"}, false, true},
      {"source", fc::text, "node_setting.source"},
      {"overrides", fc::flag, "node_setting.overrides"},
      {"equals", fc::text, "node_setting.value"},
      {"capture", fc::text, "node_setting.value among an earlier capture's values"}},
     {"setting", "value", "source", "pair", "pair_value"},
     node_setting_holds},
    {"process",
     kind_takes::fields,
     {{"name", fc::text, "processes.list: the names, without regard to case", 0, 0, {}, false, true},
      {"absent", fc::flag, "whether no process has the name"}},
     {"name", "count"},
     process_count_holds},
    {"volume",
     kind_takes::fields,
     {{"full", fc::flag, "volume_facts.nearly_full"},
      {"installation", fc::flag, "volume_facts.installation"},
      {"capture", fc::text, "volume_facts.root of the drives an earlier capture names"},
      {"absent", fc::flag, "whether a captured drive is not among the volumes (default true)"}},
     {"volume", "used_percent", "free_gib", "label"},
     volume_found},
    {"windows",
     kind_takes::fields,
     {{"build", fc::whole, "system.build", 0, INT_MAX},
      {"build_min", fc::whole, "system.build", 0, INT_MAX},
      {"build_max", fc::whole, "system.build", 0, INT_MAX}},
     {"build", "release", "text"},
     windows_build_holds},
    {"run",
     kind_takes::fields,
     {{"record", fc::choice, "run.record", 0, 0, {"present", "absent", "unreadable"}},
      {"step", fc::text, "run.steps: run_step.name"},
      {"status", fc::text, "run_step.status (default failed)"},
      {"note", fc::text, "run.notes: run_note.kind, or any"},
      {"note_not", fc::text, "run_note.kind left out", 0, 0, {}, true},
      {"setting", fc::text, "run.settings: run_setting.name"},
      {"below", fc::whole, "run_setting.number", INT_MIN, INT_MAX},
      {"source_not", fc::text, "run_setting.source"}},
     {"record", "step", "status", "count", "note", "value", "source"},
     run_holds},
    {"network_check",
     kind_takes::fields,
     {{"stopped", fc::flag, "network_check.stopped"},
      {"missing", fc::flag, "network_check.missing"},
      {"present", fc::flag, "network_check.present"}},
     {"last_line", "output", "limit", "limit_source"},
     network_check_holds},
    {"unparsed", kind_takes::fields, {kAtLeast}, {"count", "example"}, unparsed_lines_found},
    {"error_group",
     kind_takes::fields,
     {{"level", fc::level, "traces.warning_groups for warning, else traces.error_groups", 0, 0, {}, true},
      // Groups beyond those kept never exist.
      {"rank", fc::whole, "the group's place, the most frequent first", 1, trace_reader::kMaxGroups},
      kAtLeast},
     {"function", "module", "site", "count", "first", "last", "example", "member"},
     error_group_ranked},
};

}  // namespace

// Hands out the table itself, not a copy. It is constant and lives until the program ends, so
// references and pointers to its rows stay valid once it has been built during static
// initialisation.
const std::vector<condition_kind>& condition_kinds() { return kKinds; }

// Searches the table from the top for an exact, case-sensitive match, so "Trace" finds nothing.
// The loader keeps the returned pointer in condition::of and reaches the kind's fields, names and
// preparation through it; it turns a null for a rule's key into an "unknown condition" refusal.
const condition_kind* find_kind(std::string_view name) {
  // Comparing a string_view with a const char* compares the characters, not the addresses, and
  // name needs no terminating zero.
  auto k = std::find_if(kKinds.begin(), kKinds.end(), [&](const condition_kind& i) { return name == i.name; });
  // The end iterator must be tested before it is dereferenced; &*k then turns the iterator into a
  // plain pointer to the row.
  return k == kKinds.end() ? nullptr : &*k;
}
