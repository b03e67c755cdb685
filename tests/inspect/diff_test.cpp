// The comparison of two archives' models, on models made by hand: the run
// record's settings as it writes them (open to a newer collector's fields)
// and the pairs of a name met more than once.
#include "inspect/diff/diff.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using nlohmann::json;

namespace {

// Only the raw JSON of the settings section is filled, in run.record_sections; run.settings stays
// empty, so what the first test sees can come only from the record as written.
archive_model with_record(json settings) {
  archive_model m;
  m.run.record = record_state::present;
  m.run.record_sections["settings"] = std::move(settings);
  return m;
}

// Keeps the order in which the diff lists the changes, so a comparison with the result checks that
// order as well as the set of names.
std::vector<std::string> names(const std::vector<setting_change>& settings) {
  std::vector<std::string> out;
  for (const setting_change& s : settings) out.push_back(s.name);
  return out;
}

// A null port and an absent one count as equal, so nothing under node is reported. The extra unit
// field alone makes space_limit a change, though its value and source agree.
TEST(DiffSettings, ComparedAsTheRecordWritesThem) {
  archive_model old_model = with_record({
      {"node", {{"port", nullptr}, {"admin_server", {{"value", "a"}, {"source", "x"}}}}},
      {"space_limit", {{"value", 5}, {"source", "default"}}},
      {"preference_file", nullptr},
  });
  archive_model new_model = with_record({
      {"node", {{"admin_server", {{"value", "a"}, {"source", "x"}}}}},  // port: null before, absent now
      {"space_limit", {{"value", 5}, {"source", "default"}, {"unit", "MiB"}}},  // a newer collector's field
      {"preference_file", "p.prf"},
  });
  archive_diff d = diff_summaries(old_model, new_model);
  EXPECT_EQ(names(d.settings), (std::vector<std::string>{"settings.preference_file", "settings.space_limit"}));
  // A setting written as a bare null is given in the same shape as the others, an object with
  // value and source, both null.
  EXPECT_EQ(d.settings[0].old_value, (json{{"value", nullptr}, {"source", nullptr}}));
  EXPECT_EQ(d.settings[1].new_value["unit"], "MiB");
}

TEST(DiffSettings, TheRunsOnlyWhereBothArchivesHaveARecord) {
  archive_model old_model = with_record({{"space_limit", {{"value", 5}, {"source", "default"}}}});
  archive_model new_model;  // no record
  // This comes from the configuration and not from the record, so it is still compared. The old
  // record's space_limit must not appear as removed.
  new_model.configuration.node.port = 700;
  archive_diff d = diff_summaries(old_model, new_model);
  EXPECT_EQ(names(d.settings), std::vector<std::string>{"node.port"});
  EXPECT_EQ(d.notes, std::vector<std::string>{
                         "the new archive has no readable run record: the run's settings are not compared"});
}

TEST(DiffConfiguration, ANameMetAgainComparedByItsOccurrence) {
  archive_model old_model, new_model;
  old_model.configuration.tolumad_cfg = {"tolumad.cfg", true, {{"A", "1"}, {"A", "2"}, {"B", "x"}}, std::nullopt};
  new_model.configuration.tolumad_cfg = {"tolumad.cfg", true, {{"A", "1"}, {"A", "3"}, {"B", "x"}}, std::nullopt};
  archive_diff d = diff_summaries(old_model, new_model);
  // The second A is matched with the second A, and occurrences count from 1: 2 became 3 at
  // occurrence 2, while the first A and B agree and give no entry.
  ASSERT_EQ(d.configuration.size(), 1u);
  ASSERT_EQ(d.configuration[0].pairs.size(), 1u);
  const pair_change& p = d.configuration[0].pairs[0];
  EXPECT_EQ((std::tuple{p.name, p.occurrence, *p.old_value, *p.new_value}), (std::tuple{"A", 2, "2", "3"}));
  EXPECT_FALSE(d.configuration[0].error_changed);
}

}  // namespace
