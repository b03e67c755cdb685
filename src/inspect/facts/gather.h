// The one pass over a collection archive: the walk's visitor keeps the small
// text members (reports, run record, network check, daemon and preference
// files), counts the members of each inner archive, notes names stored more
// than once, feeds the trace files to the trace reader and, when asked,
// lists the packed directories' files. Everything it keeps is bounded; what
// it drops is counted, within the bounds that summary.h names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "inspect/archive/walk.h"
#include "inspect/facts/model.h"
#include "inspect/facts/tracefeed.h"
#include "inspect/facts/traces.h"

// The members every collection archive has (chkqmx.txt only after a yes,
// runinfo.json only from tools that write it), by their name under tolinfo/.
constexpr std::array kExpected = {"sysversion.txt", "process.txt", "diskinfo.txt", "log.tar",
                                  "TOLUMA_DIR",     "tolboot.tar", "tolc.tar",     "lang.tar",
                                  "tolumad.tar"};

struct kept_text {
  std::string text;
  bool cut = false;
};
using kept_texts = std::map<std::string, kept_text>;

// The text kept under key, or null.
const std::string* text_of(const kept_texts& texts, const std::string& key);

class gatherer : public walk_visitor {
 public:
  // line_query: the rules' line selectors the trace reader tallies; listing,
  // when given, receives the packed directories' files with their digests.
  gatherer(const line_query* query, file_listing* listing);

  kept_texts outer;   // name under tolinfo/ -> text
  kept_texts daemon;  // member of tolumad.tar -> text
  kept_texts prefs;   // "<inner>:<member>" -> text of a .prf file
  std::map<std::string, inner_archive_facts> inners;  // outer name -> counts (name filled at the end)
  std::array<bool, kExpected.size()> expected_found{};
  int64_t names_not_kept = 0, names_not_checked = 0, inners_not_kept = 0;
  trace_reader traces;
  int64_t min_mtime = INT64_MAX, max_mtime = INT64_MIN;  // of the outer members
  bool any_info = false;                                 // a member under tolinfo/ was met
  std::vector<std::string> duplicates;  // names met more than once (the first few)
  std::size_t duplicate_count = 0;      // all of them

  void member(const walk_member& m, walk_data& data) override;
  void inner_end(const walk_member& outer_member, const std::string& error) override;
  bool wants_digests() const override { return listing_ != nullptr; }
  void digest(const walk_member& m, uint64_t digest, digest_cover cover) override;
  // Returns once traces has read every trace file met so far: they are read
  // on a second thread while the walk goes on.
  void wait_for_traces() { feed_.wait(); }

 private:
  file_listing* listing_;
  std::size_t kept_bytes_ = 0;
  // The first kNamesChecked member names, by inner archive ("" for the
  // outer one) and the 64-bit xxHash (XXH3) digest of the name -> met again.
  std::map<std::string, std::unordered_map<uint64_t, bool>> names_;
  std::size_t names_kept_ = 0;
  std::map<std::string, int64_t> not_listed_;  // inner archive -> its files not listed
  trace_feed feed_{traces};

  void outer_member(const walk_member& m, walk_data& data);
  void inner_member(const walk_member& m, walk_data& data);
  void read_trace(const std::string& member, walk_data& data);
  void not_listed(const std::string& inner);
  void forget_copy(const std::string& inner);
  void note_name(const walk_member& m);
  void keep(walk_data& data, kept_text& into);
};
