// The rules' evaluation over models built by hand: for each kind of
// condition, what makes it hold and what it gives, beside the case that
// just misses; and the order of the findings.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inspect/facts/model.h"
#include "inspect/facts/tracetime.h"
#include "inspect/rules/rules.h"

namespace {

// The +01:00 does not shift these times against the trace stamps, which carry no offset: the
// window test expects 60 minutes before the start to be 16:00, and 17:10 in a trace to be the
// collection's end.
const std::string kStart = "2026-12-15T17:00:00+01:00", kEnd = "2026-12-15T17:10:00+01:00";

// Tallies count lines by whole minutes, so the division drops the seconds: 16:00:10 and 16:00:30
// fall in the same minute.
int64_t minute_of(const char* stamp) { return stamp_seconds(stamp) / 60; }

// A model of an archive collected from 17:00 to 17:10, with nothing else.
archive_model collected() {
  // The seconds are set beside the texts because nothing derives them in a model built by hand; a
  // test that changes one must change the other itself. tolumad.cfg is marked present, without
  // pairs or an error, so that conditions about a missing or broken file do not hold unless a case
  // arranges it.
  archive_model m;
  m.run.collection.start = kStart;
  m.run.collection.end = kEnd;
  m.run.collection.start_seconds = stamp_seconds(kStart);
  m.run.collection.end_seconds = stamp_seconds(kEnd);
  m.configuration.tolumad_cfg.member = "tolumad.cfg";
  m.configuration.tolumad_cfg.present = true;
  return m;
}

// The evidence and lines of a one-rule set over the model, or none when the
// rule does not fire.
std::optional<std::string> fired(const std::string& when, const std::string& evidence, const archive_model& m) {
  // The rule gets no ok text. A rule that has one gives a finding even when its condition fails,
  // and an empty result could then no longer stand for "did not fire".
  rule_set rules;
  rule_error error;
  // The condition goes into the YAML as it is, while the evidence goes between double quotes; a
  // quote or backslash in a case's evidence would therefore be read as YAML syntax, not as text.
  std::string text = "id: t\ntitle: T\nseverity: warn\nwhen: " + when + "\nevidence: \"" + evidence +
                     "\"\nremedy: r\n";
  // A rule that does not load or compile is recorded as a failure here, before the empty return.
  // Without that, a case that expects no finding would pass on a misspelt condition.
  if (!rules.add_text("t.yaml", text, error) || !rules.compile(error)) {
    ADD_FAILURE() << error.text();
    return std::nullopt;
  }
  std::vector<finding> found = evaluate_rules(rules, m);
  if (found.empty()) return std::nullopt;
  std::string shown = found[0].evidence;
  // Evidence and lines become one string, so that a single comparison covers both; evidence_of
  // cuts the lines off again where they do not matter.
  for (const std::string& line : found[0].lines) shown += "\n" + line;
  return shown;
}

// Each case changes the model from collected() through setup, a plain function pointer: the
// lambdas in the tables can have no captures, and shared setups are called from inside them with
// their arguments.
struct model_case {
  const char* name;
  const char* when;
  const char* evidence;
  void (*setup)(archive_model&);
  const char* gives;  // the evidence; null: the rule must not fire
};

// Replaces the file's whole list, so a case sees just the pairs it names, in the order given; the
// order matters where a name occurs twice.
void pairs(config_file& f, std::vector<config_pair> p) { f.pairs = std::move(p); }

// Numeric bounds read the leading number of a value but the evidence shows the text as it stands:
// 4x counts as 4, is below 5, and is given as 4x. With X first 1 and then 9, equals 9 does not
// hold, since the later pair is not looked at.
const model_case kConfigCases[] = {
    {"above is a strict bound", "{config: {name: MAX_LOGSIZE, above: 5}}", "{name}={value} in {file}",
     [](archive_model& m) { pairs(m.configuration.tolumad_cfg, {{"MAX_LOGSIZE", "9"}}); }, "MAX_LOGSIZE=9 in tolumad.cfg"},
    {"a value at the bound is not above it", "{config: {name: MAX_LOGSIZE, above: 5}}", "{value}",
     [](archive_model& m) { pairs(m.configuration.tolumad_cfg, {{"MAX_LOGSIZE", "5"}}); }, nullptr},
    {"below is a strict bound", "{config: {name: MAX_LOGSIZE, below: 5}}", "{value}",
     [](archive_model& m) { pairs(m.configuration.tolumad_cfg, {{"MAX_LOGSIZE", "4x"}}); }, "4x"},
    {"the first pair of a name is the one read", "{config: {name: X, equals: '9'}}", "{value}",
     [](archive_model& m) { pairs(m.configuration.tolumad_cfg, {{"X", "1"}, {"X", "9"}}); }, nullptr},
    {"a pair not there, asked absent", "{config: {name: X, present: false}}", "{name} in {file}",
     [](archive_model& m) { pairs(m.configuration.tolumad_cfg, {{"Y", "1"}}); }, "X in tolumad.cfg"},
    {"a pair there, asked absent", "{config: {name: X, present: false}}", "{name}",
     [](archive_model& m) { pairs(m.configuration.tolumad_cfg, {{"X", "1"}}); }, nullptr},
    {"a preference file's pair", "{config: {file: preference, name: P, matches: '^a'}}", "{name} {value} {file}",
     [](archive_model& m) {
       // The first file has a matching value under another name, the second has the name asked
       // for. The search must pass over the first file and give the member path of the second.
       m.configuration.preference_files = {{"tolinfo/tolc.tar:tolc/a.prf", true, {{"Q", "abc"}}, {}},
                                           {"tolinfo/tolc.tar:tolc/b.prf", true, {{"P", "abc"}}, {}}};
     },
     "P abc tolinfo/tolc.tar:tolc/b.prf"},
    {"tolumad.cfg not in the archive", "{config: {present: false}}", "{file}",
     [](archive_model& m) { m.configuration.tolumad_cfg.present = false; }, "tolumad.cfg"},
    {"tolumad.cfg in the archive, asked absent", "{config: {present: false}}", "{file}", [](archive_model&) {},
     nullptr},
    {"a syntax error and the pairs lost after it", "{config_error: {}}", "{line}|{text}|{reason}|{lost}|{lost_count}",
     [](archive_model& m) { m.configuration.tolumad_cfg.error = config_syntax_error{3, "X", "m", "why", {{"A", "1"}, {"B", "2"}}}; },
     "3|X|why|A '1', B '2'|2"},
    {"no syntax error", "{config_error: {}}", "{line}", [](archive_model&) {}, nullptr},
};

// The pair from tolumad.cfg is set whatever the flag says, so the two cases that use this differ
// in overrides alone: the condition must go by the flag and not by a pair being there. The
// evidence's {value} is the shown form, other:80, not the bare host.
void admin_from_node_file(archive_model& m, bool overrides) {
  node_setting& s = m.configuration.node.admin_server;
  s.value = "other";
  s.has_value = true;
  s.port = 80;
  s.shown = "other:80";
  s.source = "admin.cfg";
  s.pair = config_pair{"ADMINSERVER", "adm"};
  s.overrides = overrides;
}

// {name} repeats the rule's spelling, TOLUMAD5.exe, although the two processes counted are written
// otherwise. An absent process needs a list to be absent from: with one unrelated process the
// condition holds with count 0, with an empty list it does not hold at all.
const model_case kNodeCases[] = {
    {"a node file overrides tolumad.cfg", "{node: {setting: admin_server, overrides: true}}",
     "{setting} {value} {source} {pair} {pair_value}", [](archive_model& m) { admin_from_node_file(m, true); },
     "admin_server other:80 admin.cfg ADMINSERVER adm"},
    {"a node file that says the same", "{node: {setting: admin_server, overrides: true}}", "{value}",
     [](archive_model& m) { admin_from_node_file(m, false); }, nullptr},
    {"the source asked for", "{node: {setting: port, source: portnum.cfg, equals: '7000'}}", "{value} {source}",
     [](archive_model& m) { m.configuration.node.port_setting = {"7000", true, {}, "7000", "portnum.cfg", {}, false}; },
     "7000 portnum.cfg"},
    {"another source", "{node: {setting: port, source: portnum.cfg}}", "{value}",
     [](archive_model& m) { m.configuration.node.port_setting = {"7000", true, {}, "7000", "default", {}, false}; },
     nullptr},
    {"the daemon's own setting", "{node: {setting: no_daemon, equals: '1'}}", "{setting} {value} {source}",
     [](archive_model& m) { m.configuration.node.no_daemon_setting = {"1", true, {}, "1", "tolumad.cfg", {}, false}; },
     "no_daemon 1 tolumad.cfg"},
    {"processes of a name, without regard to case", "{process: {name: TOLUMAD5.exe}}", "{name} {count}",
     [](archive_model& m) { m.processes.list = {{1, 0, 1, "tolumad5.exe", {}}, {2, 0, 1, "Tolumad5.EXE", {}}, {3, 0, 1, "x", {}}}; },
     "TOLUMAD5.exe 2"},
    {"no process of a name, asked absent", "{process: {name: tolumad5.exe, absent: true}}", "{count}",
     [](archive_model& m) { m.processes.list = {{3, 0, 1, "x", {}}}; }, "0"},
    {"no process list at all", "{process: {name: tolumad5.exe, absent: true}}", "{count}", [](archive_model&) {},
     nullptr},
};

// nearly_full is set apart from used_percent, so at 93.5 percent the volume still counts as not
// full when the flag is false. The c: volume has no figures, which is why its {used_percent} comes
// out empty. The trace test also relies on c: and e: being the only drives known.
void two_volumes(archive_model& m, bool second_full) {
  volume_facts c, e;
  c.root = "c:\\";
  c.installation = true;
  e.root = "e:\\";
  e.label = "Data";
  e.used_percent = 93.5;
  e.free_gib = 12.0;
  e.nearly_full = second_full;
  m.disks = {c, e};
}

// Both build bounds are inclusive: 17763 lies within 17763 to 17763, and 17764 is past the
// maximum. A system that is present but has no build fails even a minimum of 0, so an unknown
// build is not treated as a low number.
const model_case kSystemCases[] = {
    {"a full volume", "{volume: {full: true}}", "{volume} {used_percent} {free_gib} {label}",
     [](archive_model& m) { two_volumes(m, true); }, "e:\\ 93.5 12.0 Data"},
    {"no full volume", "{volume: {full: true}}", "{volume}", [](archive_model& m) { two_volumes(m, false); }, nullptr},
    {"the installation's volume, not full", "{volume: {full: false, installation: true}}", "{volume}|{used_percent}",
     [](archive_model& m) { two_volumes(m, true); }, "c:\\|"},
    {"a build at both bounds", "{windows: {build_min: 17763, build_max: 17763}}", "{build} {release} {text}",
     [](archive_model& m) { m.system = {true, "Windows 10", 17763, "1809", {}}; }, "17763 1809 Windows 10"},
    {"a build past the upper bound", "{windows: {build_max: 17763}}", "{build}",
     [](archive_model& m) { m.system = {true, "Windows 10", 17764, "1809", {}}; }, nullptr},
    {"no build known", "{windows: {build_min: 0}}", "{build}", [](archive_model& m) { m.system.present = true; },
     nullptr},
};

// Replaces the list with this single step, leaving its status as the only difference between the
// cases that call it.
void network_steps(archive_model& m, const char* status) { m.run.steps = {{"network_check", status, false, false, {}}}; }

// A step condition that names no status asks for a failed one. Conditions on a setting need the
// record to have it: a missing setting does not fire, not even without a bound. The bound is
// strict here too, so 30 is below 60 but 60 is not.
const model_case kRunCases[] = {
    {"no run record", "{run: {record: absent}}", "{record}", [](archive_model&) {}, "absent"},
    {"a run record, asked absent", "{run: {record: absent}}", "{record}",
     [](archive_model& m) { m.run.record = record_state::present; }, nullptr},
    {"a failed step", "{run: {step: network_check}}", "{step} {status}",
     [](archive_model& m) { network_steps(m, "failed"); }, "network_check failed"},
    {"a step done, asked failed", "{run: {step: network_check}}", "{step}",
     [](archive_model& m) { network_steps(m, "done"); }, nullptr},
    {"the notes of any kind but one", "{run: {note: any, note_not: [skipped, moved]}}", "{count}: {note}",
     [](archive_model& m) {
       // Leaving out skipped and moved keeps two of the four notes, the hole and the one with an
       // empty kind. {count} covers both, while {note} gives the first that is left, with its byte
       // count worded out.
       m.run.notes = {{"skipped", "a", {}}, {"hole", "b", "4096"}, {"", "c", {}}, {"moved", "d", {}}};
     },
     "2: hole b, 4096 bytes filled with zeros"},
    {"only notes left out", "{run: {note: any, note_not: skipped}}", "{count}",
     [](archive_model& m) { m.run.notes = {{"skipped", "a", {}}}; }, nullptr},
    {"a setting below a number", "{run: {setting: network_check_time_limit, below: 60}}", "{value} {source}",
     [](archive_model& m) { m.run.settings = {{"network_check_time_limit", 30, "30", "answer"}}; }, "30 answer"},
    {"a setting at the number", "{run: {setting: network_check_time_limit, below: 60}}", "{value}",
     [](archive_model& m) { m.run.settings = {{"network_check_time_limit", 60, "60", "answer"}}; }, nullptr},
    {"a setting of the source left out", "{run: {setting: network_check_time_limit, source_not: default}}", "{value}",
     [](archive_model& m) { m.run.settings = {{"network_check_time_limit", 60, "60", "default"}}; }, nullptr},
    {"a setting the record does not have", "{run: {setting: network_check_time_limit}}", "{value}",
     [](archive_model&) {}, nullptr},
    {"a network check stopped at its limit", "{network_check: {stopped: true}}",
     "{last_line}|{output}|{limit}|{limit_source}",
     [](archive_model& m) {
       // present is not set, so stopped alone must be enough for the condition. {limit} and
       // {limit_source} are taken from time_limit, which the cases below leave unset.
       m.network_check.stopped = true;
       m.network_check.last_line = "stopped";
       m.network_check.output = "nothing";
       m.network_check.time_limit = run_setting{"network_check_time_limit", 30, "30", "default"};
     },
     "stopped|nothing|30|default"},
    {"a network check not stopped", "{network_check: {stopped: true, present: true}}", "{output}",
     [](archive_model& m) {
       // present holds and stopped does not. Both are asked for, so the rule must not fire on the
       // one that matches.
       m.network_check.present = true;
       m.network_check.output = "host unknown";
     },
     nullptr},
    {"the network check's own output", "{network_check: {present: true}}", "{output}|{limit}",
     [](archive_model& m) {
       // Without a time limit in the model, {limit} becomes empty text and the rule still fires.
       m.network_check.present = true;
       m.network_check.output = "host unknown";
     },
     "host unknown|"},
};

// The given count goes to one warning group and to two error groups, so a case can ask for a
// threshold by count or for a place by rank.
void groups(archive_model& m, int64_t count) {
  trace_group g{"toltar_write", 5400, 100, count, {"2026/12/15 10:00:00", ""}, {"2026/12/15 11:00:00", ""}, "Cannot write",
                "log/tolumad5.lg1"};
  // The group is copied here, before its function is renamed: the warning group keeps
  // toltar_write, and both error groups are called other. The evidence thus tells which list a
  // condition read.
  m.traces.warning_groups = {g};
  g.function = "other";
  m.traces.error_groups = {g, g};
}

// Ranks count from 1, so of two error groups rank 2 is the last and rank 3 finds nothing. With
// any, the placeholders come from the member that held: no process a is listed, so {name} is b.
// The evidence of the not case is fixed text, as a condition that fails has no match to describe.
const model_case kTraceFactCases[] = {
    {"unparsed lines, as many as asked", "{unparsed: {at_least: 2}}", "{count} {example}",
     [](archive_model& m) {
       // The number of unparsed lines is kept apart from the lines shown, so {count} is 2 with one
       // example at hand. {example} joins member and text and leaves out the line number 3.
       m.traces.unparsed = 2;
       m.traces.unparsed_shown = {{"log/a.lg1", 3, "junk", false}};
     },
     "2 log/a.lg1: junk"},
    {"fewer unparsed lines", "{unparsed: {at_least: 2}}", "{count}", [](archive_model& m) { m.traces.unparsed = 1; },
     nullptr},
    {"the most frequent warning group", "{error_group: {level: warning, at_least: 2}}",
     "{function} {module} {site} {count} {first} {last} {example} {member}", [](archive_model& m) { groups(m, 2); },
     "toltar_write 5400 100 2 2026/12/15 10:00:00 2026/12/15 11:00:00 Cannot write log/tolumad5.lg1"},
    {"a group with fewer lines", "{error_group: {level: warning, at_least: 2}}", "{count}",
     [](archive_model& m) { groups(m, 1); }, nullptr},
    {"an error group by its rank", "{error_group: {rank: 2}}", "{function}", [](archive_model& m) { groups(m, 1); },
     "other"},
    {"a rank beyond the groups", "{error_group: {rank: 3}}", "{function}", [](archive_model& m) { groups(m, 1); },
     nullptr},
    {"any: the first that holds gives", "{any: [{process: {name: a}}, {process: {name: b}}]}", "{name}",
     [](archive_model& m) { m.processes.list = {{1, 0, 1, "b", {}}}; }, "b"},
    {"not: what it negates does not hold", "{not: {process: {name: a}}}", "none of a",
     [](archive_model& m) { m.processes.list = {{1, 0, 1, "b", {}}}; }, "none of a"},
    {"not: what it negates holds", "{not: {process: {name: a}}}", "x",
     [](archive_model& m) { m.processes.list = {{1, 0, 1, "a", {}}}; }, nullptr},
    {"several kinds in one mapping: all of them", "{process: {name: a}, windows: {build_min: 2}}", "{name} {build}",
     [](archive_model& m) {
       // The process matches and build 1 misses the minimum of 2, so the rule would fire only if
       // one matching kind were enough.
       m.processes.list = {{1, 0, 1, "a", {}}};
       m.system.build = 1;
     },
     nullptr},
};

// Each case starts from a new collected() model, so nothing a setup changes can reach the next
// case and the order within a table has no effect.
void check_cases(const char* group, const model_case* begin, const model_case* end) {
  for (const model_case* c = begin; c != end; ++c) {
    archive_model m = collected();
    c->setup(m);
    std::optional<std::string> got = fired(c->when, c->evidence, m);
    // The message after EXPECT_FALSE is built only when the expectation fails, which is when got
    // holds a value, so *got is not read from an empty optional. In the other branch a missing
    // finding is compared as a readable text.
    if (c->gives == nullptr)
      EXPECT_FALSE(got) << group << ": " << c->name << " fired: " << *got;
    else
      EXPECT_EQ(got.value_or("(did not fire)"), c->gives) << group << ": " << c->name;
  }
}

// In this and the tests below, the bounds come from the arrays themselves, so a case added to a
// table is run without any change here.
TEST(Evaluate, Configuration) { check_cases("config", std::begin(kConfigCases), std::end(kConfigCases)); }
TEST(Evaluate, NodeAndProcesses) { check_cases("node", std::begin(kNodeCases), std::end(kNodeCases)); }
TEST(Evaluate, VolumesAndSystem) { check_cases("system", std::begin(kSystemCases), std::end(kSystemCases)); }
TEST(Evaluate, RunAndNetworkCheck) { check_cases("run", std::begin(kRunCases), std::end(kRunCases)); }
TEST(Evaluate, TraceFactsAndCombinations) {
  check_cases("traces", std::begin(kTraceFactCases), std::end(kTraceFactCases));
}

// The evidence without the lines shown below it.
std::string evidence_of(const std::optional<std::string>& shown) {
  // Without a line break find gives npos, and substr then returns the whole text. A rule that did
  // not fire gives the same words as in check_cases, so a comparison fails with a clear message.
  return shown ? shown->substr(0, shown->find('\n')) : "(did not fire)";
}

// A trace line kept by a selector's tally, with the system error ending its
// message.
line_tally::example kept(const char* stamp, int64_t seq, const std::string& message,
                         std::optional<trace_system_error> error = std::nullopt) {
  // The message is the last part of the line, so the line's length less the message's is where it
  // starts: 19 characters of stamp and 40 of header put it at offset 59. Text added after the
  // message would break this.
  std::string line = std::string(stamp) + " E54000100 tolumad5 (412) toltar_write: " + message;
  return {stamp_seconds(stamp), seq, "log/tolumad5.lg1", line, line.size() - message.size(), error};
}

// The tally of one selector: a line just before an hour's window, two at its
// start, one at the collection's end, four after it.
archive_model traced() {
  // The minutes hold the counts and latest holds a few whole lines: eight lines are counted and
  // four kept. Counts and times in the evidence can therefore come from the minutes, while codes,
  // captures and shown lines need the kept examples.
  archive_model m = collected();
  line_tally t;
  t.minutes = {{minute_of("2026/12/15 15:59:00"), 1},
               {minute_of("2026/12/15 16:00:00"), 2},
               {minute_of("2026/12/15 17:10:00"), 1},
               {minute_of("2026/12/15 17:11:00"), 4}};
  // The first two are out of time order, 16:00:30 before 16:00:10, and seq has them the other way
  // round. The test expects the shown lines by time, so the evaluation cannot rely on the order of
  // this list.
  t.latest = {kept("2026/12/15 16:00:30", 1, "Cannot write F:\\b.tar (5: Access is denied.)",
                   trace_system_error{5, "Access is denied."}),
              kept("2026/12/15 16:00:10", 0, "Cannot write E:\\a.tar"),
              kept("2026/12/15 17:10:00", 2, "Cannot write E:\\c.tar (112: There is not enough space on the disk.)",
                   trace_system_error{112, "There is not enough space on the disk."}),
              kept("2026/12/15 17:11:00", 3, "Cannot write G:\\d.tar (11001)", trace_system_error{11001, ""})};
  // The sum of the minutes above: 1 + 2 + 1 + 4.
  t.seen = 8;
  // One tally, for the one trace condition that each rule run on this model has.
  m.traces.selections = {t};
  two_volumes(m, false);
  return m;
}

TEST(Evaluate, TraceLinesInTheirWindow) {
  archive_model m = traced();
  const std::string line = "\nlog/tolumad5.lg1: 2026/12/15 ";
  // The window reaches from 60 minutes before the start, 16:00, to the collection's end at 17:10
  // inclusive: 2 + 1 = 3 lines. {code} is 112, from the latest kept line inside the window, and
  // not 5 from an earlier one or 11001 from after the end.
  EXPECT_EQ(fired("{trace: {window: 60m, at_least: 3}}", "{count} {first} {last} {window} {code} {error_text}", m),
            "3 2026/12/15 16:00 2026/12/15 17:10 2026/12/15 16:00 112 There is not enough space on the disk." + line +
                "16:00:10 E54000100 tolumad5 (412) toltar_write: Cannot write E:\\a.tar" + line +
                "16:00:30 E54000100 tolumad5 (412) toltar_write: Cannot write F:\\b.tar (5: Access is denied.)" + line +
                "17:10:00 E54000100 tolumad5 (412) toltar_write: Cannot write E:\\c.tar (112: There is not enough "
                "space on the disk.)");
  // The lines at 15:59 and 17:11 must not help to reach the threshold.
  EXPECT_FALSE(fired("{trace: {window: 60m, at_least: 4}}", "{count}", m));
  // Without a window there is no lower limit, so 15:59 counts as well: 1 + 2 + 1 = 4. The end of
  // the collection still cuts off the four later lines.
  EXPECT_EQ(evidence_of(fired("{trace: {at_least: 4}}", "{count} {first}", m)), "4 2026/12/15 15:59");
  // Turns the choice round: only the four lines of 17:11, past the end, are counted.
  EXPECT_EQ(evidence_of(fired("{trace: {after_collection: true}}", "{count} {first} {code}", m)),
            "4 2026/12/15 17:11 11001");
  // The captures of the kept lines, the latest first, then the drives they
  // name that the disk report does not have.
  EXPECT_EQ(evidence_of(fired("{trace: {window: 60m, message: 'Cannot write (?P<drive>[A-Z]:)'}, volume: {capture: drive}}",
                              "{drive} / {volume}", m)),
            "E:, F: / f:\\");
  // The start time is still set, so a missing end alone is enough to keep the condition from
  // holding.
  m.run.collection.end_seconds = -1;  // no collection time: no window
  EXPECT_FALSE(fired("{trace: {}}", "{count}", m));
}

TEST(Evaluate, TraceLinesWithoutATally) {
  // An archive without trace files has no tallies.
  EXPECT_FALSE(fired("{trace: {level: error}}", "{count}", collected()));
}

// The rules are added as a, b, c and come out as b, a, c: the failure first, then the info, then
// the rule that is ok. The order must therefore come from the status and not from the text.
TEST(Evaluate, FindingsCausesFirstAndOnlyTheRuleAsked) {
  rule_set rules;
  rule_error error;
  // One text can hold a list of rules. The model has no run record, so a and b fire; c asks for a
  // record and does not, but its ok text still earns it a finding.
  ASSERT_TRUE(rules.add_text("r.yaml",
                             "- {id: a, title: A, severity: info, when: {run: {record: absent}}, evidence: e, remedy: r}\n"
                             "- {id: b, title: B, severity: fail, when: {run: {record: absent}}, evidence: e, remedy: r,"
                             " kb: 'https://kb/b'}\n"
                             "- {id: c, title: C, severity: warn, when: {run: {record: present}}, evidence: e, remedy: r,"
                             " ok: 'fine at {collected}'}\n",
                             error))
      << error.text();
  ASSERT_TRUE(rules.compile(error));
  std::vector<finding> found = evaluate_rules(rules, collected());
  ASSERT_EQ(found.size(), 3u);
  // Id, status and link are joined so that one comparison checks all three.
  EXPECT_EQ(found[0].check + found[0].status + found[0].kb, "bfailhttps://kb/b");
  EXPECT_EQ(found[1].check + found[1].status, "ainfo");
  // {collected} is the collection's start without its offset. The remedy is left empty for a rule
  // that is ok, although c defines one.
  EXPECT_EQ(found[2].check + found[2].status + " " + found[2].evidence, "cok fine at 2026/12/15 17:00:00");
  EXPECT_EQ(found[2].remedy, "");
  // With an id given, the other rules leave no finding at all, neither b's failure nor c's ok.
  found = evaluate_rules(rules, collected(), "a");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].check, "a");
}

}  // namespace
