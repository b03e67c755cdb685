// The walk's visitor: what one pass over the archive keeps of its members.
#include "inspect/facts/gather.h"

#include <archive_entry.h>
#include <xxhash.h>

#include <algorithm>

#include "inspect/common/text.h"
#include "inspect/facts/summary.h"

namespace {

constexpr std::size_t kTextLimit = 4 * 1024 * 1024;    // larger text members are cut and noted
constexpr std::size_t kTextBudget = 16 * 1024 * 1024;  // all kept texts together
constexpr std::size_t kMaxPrefs = 100;                 // preference files kept
constexpr std::size_t kDuplicatesShown = 20;           // member names met twice that are named
constexpr const char* kInfo = "tolinfo/";
constexpr const char* kDaemonArchive = "tolinfo/tolumad.tar";

// Outer members kept as text, by their name under tolinfo/.
constexpr std::array kOuterTexts = {"sysversion.txt", "process.txt", "diskinfo.txt",
                                    "TOLUMA_DIR",     "chkqmx.txt",  "runinfo.json"};

// Daemon directory files kept from tolumad.tar.
constexpr std::array kDaemonFiles = {"tolumad/tolumad.cfg", "tolumad/admin.cfg", "tolumad/portnum.cfg"};

template <typename List>
bool listed(const List& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

const std::string* text_of(const kept_texts& texts, const std::string& key) {
  auto it = texts.find(key);
  return it == texts.end() ? nullptr : &it->second.text;
}

gatherer::gatherer(const line_query* query, file_listing* listing) : traces(query), listing_(listing) {}

void gatherer::member(const walk_member& m, walk_data& data) {
  if (m.name.size() > kMaxNameKept || m.container.size() > kMaxNameKept) {
    ++names_not_kept;
    return;
  }
  if (!m.container.empty() && inners.count(m.container) == 0) return;  // an inner archive not kept
  note_name(m);
  if (m.container.empty()) outer_member(m, data);
  else inner_member(m, data);
}

void gatherer::outer_member(const walk_member& m, walk_data& data) {
  bool info = m.name.rfind(kInfo, 0) == 0;
  any_info = any_info || info;
  min_mtime = std::min(min_mtime, m.mtime);
  max_mtime = std::max(max_mtime, m.mtime);
  std::string base = info ? m.name.substr(8) : "";
  for (std::size_t i = 0; i < kExpected.size(); ++i)
    if (base == kExpected[i]) expected_found[i] = true;
  if (m.inner_archive) {
    if (inners.size() >= kMaxInners && inners.count(m.name) == 0) ++inners_not_kept;
    else forget_copy(m.name);
    return;
  }
  if (m.type == AE_IFREG && listed(kOuterTexts, base)) keep(data, outer[base]);
}

void gatherer::inner_member(const walk_member& m, walk_data& data) {
  inner_archive_facts& inner = inners[m.container];
  ++inner.members;
  if (m.type != AE_IFREG) return;
  inner.bytes += m.size;
  if (m.container == kDaemonArchive && listed(kDaemonFiles, m.name)) {
    keep(data, daemon[m.name]);
  } else if (ends_with(m.name, ".prf")) {
    std::string key = m.container + ":" + m.name;
    if (prefs.size() < kMaxPrefs || prefs.count(key)) keep(data, prefs[key]);
  } else if (m.container == "tolinfo/log.tar" && trace_reader::is_trace_file(m.name)) {
    read_trace(m.name, data);
  }
}

void gatherer::read_trace(const std::string& member, walk_data& data) {
  feed_.begin_file(member);
  // A run of zeros longer than a line is the same to the trace reader
  // whatever its length, so a hole is passed as at most that.
  data.pass(trace_reader::kMaxLine + 1, [this](const char* bytes, std::size_t size) {
    feed_.feed(bytes, size);
    return true;
  });
  feed_.end_file();
}

void gatherer::inner_end(const walk_member& outer_member, const std::string& error) {
  auto it = inners.find(outer_member.name);
  if (it != inners.end()) it->second.error = error;
}

void gatherer::not_listed(const std::string& inner) {
  ++listing_->not_listed;
  ++not_listed_[inner];
}

void gatherer::digest(const walk_member& m, uint64_t digest, digest_cover cover) {
  if (m.name.size() > kMaxNameKept || inners.count(m.container) == 0) return not_listed(m.container);
  auto& files = listing_->dirs[m.container];
  auto it = files.find(m.name);
  if (it == files.end()) {
    if (listing_->listed >= file_listing::kMaxListed ||
        listing_->name_bytes + m.name.size() > file_listing::kMaxNameBytes)
      return not_listed(m.container);
    ++listing_->listed;
    listing_->name_bytes += m.name.size();
    it = files.emplace(m.name, listed_file{}).first;
  }
  it->second = listed_file{m.size, m.mtime, digest, cover == digest_cover::whole, cover == digest_cover::hole_bound};
}

// An inner archive begins: what an earlier copy of it gave is forgotten
// (its counts, texts, files and names), so that the last copy counts
// alone, as tar extracts it. Its trace lines stay counted: they were
// given to the trace reader as they went by.
void gatherer::forget_copy(const std::string& inner) {
  inners[inner] = inner_archive_facts{};
  auto forget_texts = [this](kept_texts& texts, auto first, auto last) {
    for (auto it = first; it != last; it = texts.erase(it)) kept_bytes_ -= it->second.text.size();
  };
  if (inner == kDaemonArchive) forget_texts(daemon, daemon.begin(), daemon.end());
  // The keys "<inner>:<member>" sort from "<inner>:" to before "<inner>;".
  forget_texts(prefs, prefs.lower_bound(inner + ":"), prefs.lower_bound(inner + ";"));
  auto names = names_.find(inner);
  if (names != names_.end()) {
    names_kept_ -= names->second.size();
    names_.erase(names);
  }
  if (listing_ == nullptr) return;
  auto files = listing_->dirs.find(inner);
  if (files != listing_->dirs.end()) {
    listing_->listed -= files->second.size();
    for (const auto& [name, f] : files->second) listing_->name_bytes -= name.size();
    listing_->dirs.erase(files);
  }
  listing_->not_listed -= not_listed_[inner];
  not_listed_[inner] = 0;
}

void gatherer::note_name(const walk_member& m) {
  auto& names = names_[m.container];
  uint64_t digest = XXH3_64bits(m.name.data(), m.name.size());
  auto it = names.find(digest);
  if (it == names.end()) {
    if (names_kept_ < kNamesChecked) {
      names.emplace(digest, false);
      ++names_kept_;
    } else {
      ++names_not_checked;
    }
    return;
  }
  if (it->second) return;
  it->second = true;
  if (duplicate_count++ < kDuplicatesShown)
    duplicates.push_back(m.container.empty() ? m.name : m.container + ":" + m.name);
}

// Keeps up to kTextLimit bytes of the member's data, within what is left
// of kTextBudget; the rest is not read. Of two members of one name the
// later one is kept, as tar extracts them.
void gatherer::keep(walk_data& data, kept_text& into) {
  kept_bytes_ -= into.text.size();
  into = kept_text{};
  data.pass(kTextLimit, [this, &into](const char* bytes, std::size_t size) {
    std::size_t room = std::min(kTextLimit - into.text.size(), kTextBudget - kept_bytes_);
    std::size_t take = std::min(room, size);
    into.text.append(bytes, take);
    kept_bytes_ += take;
    into.cut = take < size;
    return !into.cut;
  });
}
