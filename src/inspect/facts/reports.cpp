// Reading back the reports that the collector's probes write.
#include "inspect/facts/reports.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

#include "inspect/common/text.h"

namespace {

// Turns three text reports into facts: a build number into a release name, a volume table into
// sizes and shares, and a process list into rows that carry their parents' names. The three
// readers keep no state between calls and do not depend on each other, so their order is free. The
// two table readers cut the text into lines and pass over the first one as a heading. Volumes go
// one line at a time through read_volume, and only the finished list goes to mark_installation,
// which may reorder it.
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
constexpr double kFullShare = 90.0;  // a volume this full (percent) is nearly full
constexpr int kDiskColumn = 15;      // width of each column of diskinfo.txt

// Public build numbers of the NT family: workstation and server releases.
struct release {
  int build;
  const char* workstation;
  const char* server;
};
// A null name means the table has no release of that kind for the build. read_system then takes
// the other column, so a row needs at least one of the two names.
constexpr release kReleases[] = {
    {2195, "Windows 2000", "Windows 2000 Server"},
    {2600, "Windows XP", nullptr},
    {3790, "Windows XP x64", "Windows Server 2003"},
    {6000, "Windows Vista", nullptr},
    {6001, "Windows Vista SP1", "Windows Server 2008"},
    {6002, "Windows Vista SP2", "Windows Server 2008 SP2"},
    {7600, "Windows 7", "Windows Server 2008 R2"},
    {7601, "Windows 7 SP1", "Windows Server 2008 R2 SP1"},
    {9200, "Windows 8", "Windows Server 2012"},
    {9600, "Windows 8.1", "Windows Server 2012 R2"},
    {10240, "Windows 10 1507", nullptr},
    {10586, "Windows 10 1511", nullptr},
    {14393, "Windows 10 1607", "Windows Server 2016"},
    {15063, "Windows 10 1703", nullptr},
    {16299, "Windows 10 1709", "Windows Server 1709"},
    {17134, "Windows 10 1803", "Windows Server 1803"},
    {17763, "Windows 10 1809", "Windows Server 2019"},
    {18362, "Windows 10 1903", "Windows Server 1903"},
    {18363, "Windows 10 1909", "Windows Server 1909"},
    {19041, "Windows 10 2004", "Windows Server 2004"},
    {19042, "Windows 10 20H2", "Windows Server 20H2"},
    {19043, "Windows 10 21H1", nullptr},
    {19044, "Windows 10 21H2", nullptr},
    {19045, "Windows 10 22H2", nullptr},
    {20348, nullptr, "Windows Server 2022"},
    {22000, "Windows 11 21H2", nullptr},
    {22621, "Windows 11 22H2", nullptr},
    {22631, "Windows 11 23H2", nullptr},
    {25398, nullptr, "Windows Server 23H2"},
    {26100, "Windows 11 24H2", "Windows Server 2025"},
};

std::string trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) {
    lines.emplace_back(without_cr(line));
  }
  return lines;
}

// The limit of 19 digits keeps strtoull from overflowing: the largest such number, just under
// 10^19, still fits in 64 unsigned bits.
bool all_digits(const std::string& s) {
  return !s.empty() && s.size() <= 19 &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Adds a half and cuts off the rest: 12.36 becomes 124.1, then 124, then 12.4. This rounds
// correctly only from zero up, which is what the callers pass.
double round1(double v) { return static_cast<double>(static_cast<long long>(v * 10.0 + 0.5)) / 10.0; }

}  // namespace

system_facts read_system(const std::string& text) {
  system_facts out;
  out.text = text;
  std::size_t at = text.rfind("(Build ");
  if (at == std::string::npos) return out;
  // 7 is the length of "(Build ". atoi stops at the first character that is no digit, so "(Build
  // 7601: Service Pack 1)" gives 7601.
  int build = std::atoi(text.c_str() + at + 7);
  out.build = build;
  bool server = text.find("Server") != std::string::npos;
  // With "Server" in the text, 7601 gives "Windows Server 2008 R2 SP1"; 20348 gives its server
  // name even without that word, having no other. A build not in the table leaves release unset.
  for (const release& r : kReleases)
    if (r.build == build) out.release = server && r.server ? r.server : (r.workstation ? r.workstation : r.server);
  if (build == 9200)
    out.flag =
        "build 9200 is also what a program without a compatibility manifest is told on "
        "Windows 8.1 and later: possibly an older tool on a newer Windows";
  return out;
}

namespace {

// One volume's line: root, then label and file system in 15-column fields,
// then the two sizes (or the capacity message); a long value shifts what
// follows, so the sizes are taken from the end and the file system before
// them.
volume_facts read_volume(const std::string& line) {
  volume_facts v;
  std::size_t root_end = line.find(' ');
  v.root = line.substr(0, root_end);
  // The fields start at column 15, or at the end of a root longer than that. The inner min keeps a
  // line shorter than 15 characters from making substr throw.
  std::string rest = root_end == std::string::npos
                         ? ""
                         : line.substr(std::max<std::size_t>(root_end, std::min<std::size_t>(kDiskColumn, line.size())));
  std::istringstream words(rest);
  std::vector<std::string> w;
  for (std::string word; words >> word;) w.push_back(word);
  std::size_t capacity = rest.find("Impossible to get the capacity");
  if (w.size() >= 2 && all_digits(w[w.size() - 1]) && all_digits(w[w.size() - 2])) {
    uint64_t total = std::strtoull(w[w.size() - 2].c_str(), nullptr, 10);
    uint64_t free = std::strtoull(w[w.size() - 1].c_str(), nullptr, 10);
    v.total_bytes = total;
    v.free_bytes = free;
    v.total_gib = round1(total / kGiB);
    v.free_gib = round1(free / kGiB);
    // A total of zero would divide by zero, and free space above the total would wrap the unsigned
    // subtraction; both cases give 0 percent used.
    double used = total ? 100.0 * static_cast<double>(total - std::min(free, total)) / total : 0.0;
    v.used_percent = round1(used);
    // Uses the share before rounding: 89.96 is shown as 90.0 but does not reach the limit. Less
    // than 1 GiB free is enough by itself, so a 2 GiB volume with 0.5 GiB free counts at 75
    // percent used.
    v.nearly_full = total > 0 && (used >= kFullShare || free < kGiB);
    w.resize(w.size() - 2);
  } else if (capacity != std::string::npos) {
    v.capacity_error = trim(rest.substr(capacity));
    // Only the words before the message are kept, or its last word would be taken for the file
    // system.
    std::istringstream head(rest.substr(0, capacity));
    w.clear();
    for (std::string word; head >> word;) w.push_back(word);
  }
  // The last word left is the file system and those before it the label: "My Disk NTFS" gives
  // "NTFS" and "My Disk".
  if (!w.empty()) {
    v.file_system = w.back();
    w.pop_back();
    v.label = join(w, " ");
  }
  return v;
}

// Moves the installation's volume first and marks it: the root or mount
// point that is the longest start of the installation directory, compared
// without regard to case.
void mark_installation(std::vector<volume_facts>& volumes, const std::string& install_dir) {
  std::string dir = lower(install_dir);
  std::size_t best = 0, best_len = 0;
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    std::vector<std::string> starts = {volumes[i].root};
    for (const std::string& mp : volumes[i].mount_points) starts.push_back(volumes[i].root + mp);
    for (const std::string& s : starts) {
      std::string l = lower(s);
      // For "D:\apps\toluma", a mount point "apps\" on "D:\" matches 8 characters and beats the
      // bare root's 3. On equal lengths the earlier volume stays.
      if (!l.empty() && dir.rfind(l, 0) == 0 && l.size() > best_len) {
        best = i;
        best_len = l.size();
      }
    }
  }
  if (best_len == 0) return;
  volumes[best].installation = true;
  // Rotating, unlike swapping, keeps the other volumes in report order: with best 2, A B C D
  // becomes C A B D.
  std::rotate(volumes.begin(), volumes.begin() + static_cast<long>(best), volumes.begin() + static_cast<long>(best) + 1);
}

}  // namespace

std::vector<volume_facts> read_disks(const std::string& text, const std::string& install_dir) {
  std::vector<volume_facts> volumes;
  std::vector<std::string> lines = lines_of(text);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty()) continue;
    if (line.rfind("Mount Point: ", 0) == 0) {
      // A mount point belongs to the volume line last read above it; one that comes before any
      // volume is dropped.
      if (!volumes.empty()) volumes.back().mount_points.push_back(line.substr(13));
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(line[0])) || line.rfind("This file system", 0) == 0 ||
        line.rfind("No volume mount", 0) == 0)
      continue;
    volumes.push_back(read_volume(line));
  }
  // Has to wait for the whole list, since mount points follow their volume's line and take part in
  // the match.
  mark_installation(volumes, install_dir);
  return volumes;
}

process_facts read_processes(const std::string& text) {
  process_facts out;
  std::vector<std::string> lines = lines_of(text);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const char* p = lines[i].c_str();
    if (trim(lines[i]).empty()) continue;
    char* end = nullptr;
    process_facts::process r;
    long* fields[] = {&r.pid, &r.ppid, &r.threads};
    bool ok = true;
    for (long* f : fields) {
      *f = std::strtol(p, &end, 10);
      // When no number is found, strtol leaves end at p, so the next field tries the same place
      // again and the line is refused after the loop.
      if (end == p) ok = false;
      p = end;
    }
    r.name = trim(p);
    if (!ok || r.name.empty()) {
      out.unread_lines.push_back(lines[i]);
      continue;
    }
    out.list.push_back(std::move(r));
  }
  std::map<long, std::string> names;
  // emplace keeps the first name when a process id occurs twice.
  for (const auto& r : out.list) names.emplace(r.pid, r.name);
  std::stable_sort(out.list.begin(), out.list.end(), [](const auto& a, const auto& b) {
    std::string la = lower(a.name), lb = lower(b.name);
    return la != lb ? la < lb : a.pid < b.pid;
  });
  for (auto& r : out.list) {
    auto parent = names.find(r.ppid);
    // A process that gives itself as parent gets no parent name, nor does one whose parent is not
    // in the list.
    if (parent != names.end() && r.ppid != r.pid) r.parent = parent->second;
  }
  out.count = static_cast<int64_t>(out.list.size());
  return out;
}
