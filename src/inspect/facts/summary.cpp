// The model of an archive: one streaming pass gathers its members (the small
// texts kept, the trace files read as they go by), then one parser per
// member fills its section, and the facts that several members decide
// together (the collection window, the network check) are decided once.
#include "inspect/facts/summary.h"

#include <ctime>

#include "inspect/common/text.h"
#include "inspect/facts/config.h"
#include "inspect/facts/gather.h"
#include "inspect/facts/integrity.h"
#include "inspect/facts/network.h"
#include "inspect/facts/reports.h"
#include "inspect/facts/run.h"

namespace {

// Builds the model of an archive in two stages: a walk fills one gatherer, then compose turns its
// contents into sections. build_model returns early with a status and a message when the walk met
// no member or none that marks a collection. build_example_model fills a gatherer by hand and
// shares compose, so both ways give the same sections. compose uses up part of the gatherer,
// moving its duplicates out and finishing its traces, so it runs once for each gatherer.
constexpr const char* kDaemonDir = "tolumad/";

// Keeps an absent file apart from an empty one: nullopt for the first, an empty string for the
// second.
std::optional<std::string> optional_text(const kept_texts& texts, const std::string& key) {
  const std::string* t = text_of(texts, key);
  return t ? std::optional<std::string>(*t) : std::nullopt;
}

archive_facts archive_section(gatherer& g, const std::string& name, const walk_result& walked) {
  archive_facts a;
  std::size_t slash = name.find_last_of('/');
  a.name = slash == std::string::npos ? name : name.substr(slash + 1);
  a.path = name;
  a.members = walked.members;
  a.bytes_read = walked.bytes_read;
  a.error = walked.error;
  for (auto& [inner_name, inner] : g.inners) {
    inner.name = inner_name;
    a.inner_archives.push_back(inner);
  }
  for (const kept_texts* texts : {&g.outer, &g.daemon, &g.prefs})
    for (const auto& [key, t] : *texts)
      if (t.cut) a.texts_cut.push_back(key);
  a.names_not_kept = g.names_not_kept;
  a.names_not_checked = g.names_not_checked;
  a.inner_archives_not_kept = g.inners_not_kept;
  // kExpected and expected_found are matched by index alone, so both must keep the same order.
  for (std::size_t i = 0; i < kExpected.size(); ++i)
    if (!g.expected_found[i]) a.missing.push_back(kExpected[i]);
  a.duplicates = std::move(g.duplicates);
  a.duplicate_count = g.duplicate_count;
  return a;
}

config_facts configuration_section(const gatherer& g) {
  // The keys carry the directory, as in "tolumad/admin.cfg"; build_example_model has to store its
  // texts under the same keys to be found here.
  daemon_texts daemon{optional_text(g.daemon, std::string(kDaemonDir) + "tolumad.cfg"),
                      optional_text(g.daemon, std::string(kDaemonDir) + "admin.cfg"),
                      optional_text(g.daemon, std::string(kDaemonDir) + "portnum.cfg")};
  std::vector<std::pair<std::string, std::string>> prefs;
  for (const auto& [member, t] : g.prefs) prefs.emplace_back(member, t.text);
  return read_configuration(daemon, prefs);
}

// Every section from what the pass gathered, then the findings of the
// archive's integrity.
archive_model compose(gatherer& g, const std::string& name, const walk_result& walked) {
  archive_model m;
  m.archive = archive_section(g, name, walked);
  // Points into g.outer and serves both the run facts and the disks, so that map must not lose the
  // entry in between.
  const std::string* toluma_dir = text_of(g.outer, "TOLUMA_DIR");
  m.run = read_run({text_of(g.outer, "runinfo.json"), toluma_dir, name, g.min_mtime, g.max_mtime});
  const std::string* sys = text_of(g.outer, "sysversion.txt");
  m.system = read_system(sys ? *sys : "");
  // Set after the call, because assigning read_system's result replaces the whole section. An
  // absent report is parsed as an empty text, and only this flag tells the two apart.
  m.system.present = sys != nullptr;
  const std::string* disks = text_of(g.outer, "diskinfo.txt");
  m.disks = read_disks(disks ? *disks : "", toluma_dir ? *toluma_dir : "");
  const std::string* procs = text_of(g.outer, "process.txt");
  m.processes = read_processes(procs ? *procs : "");
  m.configuration = configuration_section(g);
  // Needs the record state and time zone that read_run has put into m.run, and falls back on the
  // traces when the record has no real start time.
  m.run.collection = collection_of(m.run, g.traces);
  m.traces = g.traces.finish(m.run.zone ? &*m.run.zone : nullptr);
  // Reads the steps and settings of m.run, so it too must follow read_run.
  m.network_check = read_network(text_of(g.outer, "chkqmx.txt"), m.run);
  // Comes last because it reads the finished model. The file listing is added only after compose
  // returns, so no finding can rest on it.
  m.findings = integrity_findings(m);
  return m;
}

}  // namespace

std::string iso_utc(int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  struct tm tm {};
  if (gmtime_r(&tt, &tm) == nullptr) return "";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

summary_result build_model(const walk_source& source, const std::string& name, const model_options& options) {
  summary_result result;
  // Declared before g, which is given its address, so that it is destroyed after g.
  file_listing listing;
  gatherer g(options.lines, options.list_files ? &listing : nullptr);
  walk_result walked = walk_archive(source, g, true, options.progress);
  // Must come before compose, which asks the trace reader for its stamps and results.
  g.wait_for_traces();
  // A walk error ends the work only when no member was read. Otherwise the model is built from
  // what was read, and the error goes into its archive section.
  if (walked.members == 0) {
    result.status = summary_status::unreadable;
    result.error = walked.error.empty() ? "the archive is empty" : walked.error;
    return result;
  }
  if (!g.any_info) {
    result.status = summary_status::not_a_collection;
    result.error = "no member under tolinfo/: not a collection archive";
    return result;
  }
  result.model = compose(g, name, walked);
  if (options.list_files) result.model.files = std::move(listing);
  return result;
}

summary_result build_example_model(const std::vector<std::pair<std::string, std::string>>& files,
                                   const model_options& options) {
  gatherer g(options.lines, nullptr);
  for (const auto& [place, text] : files) {
    if (trace_reader::is_trace_file(place)) {
      g.traces.begin_file(place);
      g.traces.feed(text.data(), text.size());
      g.traces.end_file();
    } else if (place == "tolumad.cfg" || place == "admin.cfg" || place == "portnum.cfg") {
      // Only the text is set here; the walk and its checks are not run for these entries.
      g.daemon[kDaemonDir + place].text = text;
    } else if (ends_with(place, ".prf")) {
      g.prefs["tolinfo/tolc.tar:" + place].text = text;
    } else {
      g.outer[place].text = text;
    }
  }
  walk_result walked;
  walked.members = 1;
  summary_result result;
  // The name has the form read_name takes apart, giving the host "example" and the date
  // "01-17-05".
  result.model = compose(g, "TOLINFO_example_01-17-05.tar", walked);
  return result;
}
