// The archive's integrity findings, over the model.
#include "inspect/facts/integrity.h"

#include <string>

#include "inspect/common/text.h"

namespace {

// Turns facts already held in the model into findings, without going back to the archive.
// integrity_findings runs the checks in a fixed order; each picks a status and words its evidence,
// and found joins these with the check's constant title and remedy. The model is only read, and no
// state is kept between calls.
struct integrity_check {
  const char* title;
  const char* remedy;
};

constexpr integrity_check kArchivesReadable = {
    "The archive and its inner archives read to their end",
    "Ask the customer for the archive again, copied whole (its size as tolinfo wrote it); what could be "
    "read is summarised."};
constexpr integrity_check kReportsPresent = {
    "Every report and inner archive",
    "Ask the customer for the console text of the run: the step that failed says why."};
constexpr integrity_check kDuplicateMembers = {
    "Members stored once",
    "The archive was changed after tolinfo wrote it: ask the customer for the archive as tolinfo left it "
    "in the installation's tmp directory."};
constexpr integrity_check kRunRecord = {
    "The run record",
    "Without a readable run record the facts of the run come from the reports and trace logs alone: a "
    "collector older than the run record writes none; an unreadable one was changed after the run."};

// A finding of the check; the remedy only when it is not ok.
finding found(const char* check, const integrity_check& c, const char* status, std::string evidence) {
  // Compared as a std::string because == on two const char* compares addresses, not text. A status
  // other than exactly "ok" carries the remedy.
  bool ok = std::string(status) == "ok";
  return finding{check, status, c.title, std::move(evidence), {}, ok ? "" : c.remedy, ""};
}

std::string and_more(std::size_t more) { return more > 0 ? " (and " + std::to_string(more) + " more)" : ""; }

finding archives_readable(const archive_facts& a) {
  std::vector<std::string> damaged;
  // The outer archive's error goes in first, so it is the one named in the evidence; with two
  // damaged inner archives besides, " (and 2 more)" follows it.
  if (!a.error.empty()) damaged.push_back("the archive itself: " + a.error);
  for (const inner_archive_facts& inner : a.inner_archives)
    if (!inner.error.empty()) damaged.push_back(inner.name + ": " + inner.error);
  if (damaged.empty())
    return found("archives_readable", kArchivesReadable, "ok",
                 std::to_string(a.inner_archives.size()) + " inner archives read to their end");
  return found("archives_readable", kArchivesReadable, "fail", damaged.front() + and_more(damaged.size() - 1));
}

finding duplicate_members(const archive_facts& a) {
  // duplicate_count must not be below duplicates.size(): the subtraction is unsigned and would
  // wrap to a huge number. The gatherer names at most 20, so 23 repeated names give 20 names and "
  // (and 3 more)".
  return found("duplicate_members", kDuplicateMembers, "warn",
               "stored more than once: " + join(a.duplicates) + and_more(a.duplicate_count - a.duplicates.size()) +
                   " (the last copy is read, as tar extracts it; a trace file is counted in every copy)");
}

finding reports_present(const archive_facts& a) {
  if (a.missing.empty()) return found("reports_present", kReportsPresent, "ok", "every report and inner archive is there");
  // Unlike the duplicates, the missing names are all written out, with no count of a remainder.
  return found("reports_present", kReportsPresent, "fail", "missing: " + join(a.missing));
}

finding run_record(const run_facts& run) {
  switch (run.record) {
    case record_state::unreadable:
      return found("run_record", kRunRecord, "warn", "tolinfo/runinfo.json cannot be read: " + run.record_error);
    case record_state::absent:
      return found("run_record", kRunRecord, "warn", "the archive has no run record (tolinfo/runinfo.json)");
    // Leaves the switch for the ok finding after it.
    case record_state::present:
      break;
  }
  return found("run_record", kRunRecord, "ok", "tolinfo/runinfo.json read");
}

}  // namespace

std::vector<finding> integrity_findings(const archive_model& model) {
  std::vector<finding> out = {archives_readable(model.archive)};
  // duplicate_members has no "ok" form, so it is called only when a name was repeated: the result
  // holds four findings then, three otherwise.
  if (model.archive.duplicate_count > 0) out.push_back(duplicate_members(model.archive));
  out.push_back(reports_present(model.archive));
  out.push_back(run_record(model.run));
  return out;
}
