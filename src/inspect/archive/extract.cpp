// Two passes over the archive: the first checks every name, type and size
// and adds up the bytes; the second, only when the first found nothing to
// refuse, writes the tree below a directory handle, one component at a
// time, never following a link.
#include "inspect/archive/extract.h"

#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace {

constexpr std::size_t kMaxName = 4096;
constexpr std::size_t kMaxPart = 255;
constexpr const char* kNamesNoFile = "names no file";

enum class kind { dir, file };

std::vector<std::string> parts_of(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

const char* type_refusal(const walk_member& m) {
  if (m.hardlink) return "a hard link";
  switch (m.type) {
    case AE_IFREG:
    case AE_IFDIR: return nullptr;
    case AE_IFLNK: return "a symbolic link";
    case AE_IFCHR:
    case AE_IFBLK: return "a device";
    case AE_IFIFO: return "a named pipe";
    case AE_IFSOCK: return "a socket";
    default: return "not a regular file or directory";
  }
}

// Where a member goes, relative to the directory; empty with why set when
// its name is refused.
std::string target(const walk_member& m, std::string& why) {
  std::string normal;
  why = extract_check_name(m.name, normal);
  // "./" at the top of a tree packed again is the directory itself.
  if (why == kNamesNoFile && m.container.empty() && m.type == AE_IFDIR && m.name[0] == '.') why.clear();
  if (!why.empty() || normal.empty()) return "";
  if (m.container.empty()) return m.inner_archive ? normal.substr(0, normal.size() - 4) : normal;
  // An inner archive's members lie in its own directory: "log/..." of
  // "tolinfo/log.tar" becomes "tolinfo/log/...".
  std::string stem = m.container.substr(8, m.container.size() - 12);
  if (normal != stem && normal.rfind(stem + "/", 0) != 0) {
    why = "outside the directory " + stem + "/ of its inner archive";
    return "";
  }
  return m.container.substr(0, 8) + normal;
}

// Why a member is refused, empty when it is not, with path set to where it
// goes. Both passes ask this, so the check pass refuses every member the
// writer would and the writer never stops partway on a member it was told is
// sound. An inner archive is a regular file, so here only its name or holes
// can refuse it.
std::string member_refusal(const walk_member& m, std::string& path) {
  std::string why;
  path = target(m, why);
  if (!why.empty()) return why;
  if (const char* t = type_refusal(m)) return std::string("is ") + t;
  if (m.sparse) return "is a sparse member";
  return "";
}

// What both passes keep: the first member refused and why, and the refusal
// of an inner archive found damaged at its end.
class extract_pass : public walk_visitor {
 public:
  std::string refused, reason;

  void inner_end(const walk_member& outer, const std::string& error) override {
    if (reason.empty() && !error.empty()) refuse(outer, "the inner archive is damaged: " + error);
  }

 protected:
  // Inner archive (its outer name) -> the copies of it met so far: one
  // stored more than once (appended with tar -r) is extracted from its last
  // copy alone, as tar extracts it.
  std::map<std::string, int> copies_;

  // Counts m's copy when m is an inner archive.
  void count_copy(const walk_member& m) {
    if (m.inner_archive) ++copies_[m.name];
  }

  void refuse(const walk_member& m, const std::string& why) {
    refused = shown_name(m);
    reason = why;
  }

  static std::string shown_name(const walk_member& m) {
    return m.container.empty() ? m.name : m.container + ": " + m.name;
  }
};

// The plan of the tree: every path and its kind, parents included. Each
// member's name and type are checked as it goes by; where the members land
// is planned at the end, once it is known which copy of each inner archive
// is the last: only the last copy's members are planned (and written).
class planner : public extract_pass {
 public:
  // block is the file system's unit of allocation: each file takes its size
  // rounded up to it, each directory one.
  explicit planner(uint64_t block) : block_(block) {}
  uint64_t bytes = 0;  // the files' sizes
  uint64_t space = 0;  // what the tree takes on the volume
  uint64_t entries = 0;  // files and directories
  uint64_t files = 0;

  void member(const walk_member& m, walk_data&) override {
    if (!reason.empty()) return;
    count_copy(m);
    std::string path;
    if (std::string why = member_refusal(m, path); !why.empty()) {
      refuse(m, why);
      return;
    }
    if (path.empty()) return;  // the directory itself ("./")
    bool is_file = m.type == AE_IFREG && !m.inner_archive;
    placed_.push_back({std::move(path), shown_name(m), m.container, m.container.empty() ? 0 : copies_[m.container],
                       is_file, is_file ? static_cast<uint64_t>(std::max<int64_t>(m.size, 0)) : 0});
  }

  // The copies of each inner archive, as the walk met them.
  const std::map<std::string, int>& copies() const { return copies_; }

  // Plans where the members of the last copies land, in the archive's
  // order; false after refusing the first that collides.
  bool plan() {
    for (const placed& p : placed_) {
      if (!p.container.empty() && p.copy != copies_[p.container]) continue;
      if (std::string why = add(p.path, p.is_file ? kind::file : kind::dir); !why.empty()) {
        refused = p.shown;
        reason = why;
        return false;
      }
      if (!p.is_file) continue;
      ++files;
      bytes += p.size;
      space += (p.size + block_ - 1) / block_ * block_;
    }
    return true;
  }

 private:
  // A member that passed its checks, and where it goes.
  struct placed {
    std::string path, shown;
    std::string container;  // its inner archive, empty for an outer member
    int copy;               // which copy of the inner archive it is in
    bool is_file;
    uint64_t size;
  };
  uint64_t block_;
  std::vector<placed> placed_;
  std::map<std::string, kind> tree_;

  std::string add(const std::string& path, kind k) {
    std::vector<std::string> parts = parts_of(path);
    std::string prefix;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      prefix += (i ? "/" : "") + parts[i];
      auto [it, added] = tree_.emplace(prefix, kind::dir);
      if (!added && it->second == kind::file) return "would be written under the file " + prefix;
    }
    auto [it, added] = tree_.emplace(path, k);
    if (!added && (k == kind::file || it->second == kind::file)) return "collides with an earlier member";
    entries = tree_.size();
    return "";
  }
};

// Opens each of the first count directories of parts below base, without
// following links; the handle of the last one, or -1. With created set, a
// directory that is missing is made and its path added to created.
int open_dirs(int base, const std::vector<std::string>& parts, std::size_t count,
              std::vector<std::string>* created) {
  int fd = dup(base);
  std::string path;
  for (std::size_t i = 0; fd >= 0 && i < count; ++i) {
    path += (i ? "/" : "") + parts[i];
    if (created != nullptr) {
      if (mkdirat(fd, parts[i].c_str(), 0755) == 0) created->push_back(path);
      else if (errno != EEXIST) {
        close(fd);
        return -1;
      }
    }
    int next = openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  return fd;
}

class writer : public extract_pass {
 public:
  // last: the copies of each inner archive that the plan counted; the
  // members of the last one alone are written.
  writer(int root, const std::map<std::string, int>& last) : root_(root), last_(last) {}
  int64_t files = 0, bytes = 0;

  void member(const walk_member& m, walk_data& data) override {
    if (!reason.empty()) return;
    count_copy(m);
    if (!m.container.empty()) {
      auto last = last_.find(m.container);
      if (last == last_.end()) {
        refuse(m, "is in an inner archive the check pass did not meet");
        return;
      }
      if (copies_[m.container] != last->second) return;  // an earlier copy
    }
    // The check pass refused all of these already; one here means the
    // archive is not the one that was checked.
    std::string path;
    if (std::string why = member_refusal(m, path); !why.empty()) {
      refuse(m, why);
      return;
    }
    if (path.empty()) return;  // the directory itself ("./")
    std::vector<std::string> parts = parts_of(path);
    bool is_dir = m.inner_archive || m.type == AE_IFDIR;
    int dir = open_dirs(root_, parts, is_dir ? parts.size() : parts.size() - 1, &created_);
    if (dir < 0) {
      refuse(m, std::string("cannot create its directory: ") + std::strerror(errno));
      return;
    }
    if (!is_dir) write_file(m, data, dir, path, parts.back());
    close(dir);
  }

  // Removes what was written, the latest first, each entry from its own
  // directory opened without following a link.
  void remove_written() {
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
      std::vector<std::string> parts = parts_of(*it);
      int dir = open_dirs(root_, parts, parts.size() - 1, nullptr);
      if (dir < 0) continue;
      bool is_file = files_.count(*it) > 0;
      unlinkat(dir, parts.back().c_str(), is_file ? 0 : AT_REMOVEDIR);
      close(dir);
    }
  }

 private:
  int root_;
  const std::map<std::string, int>& last_;
  std::vector<std::string> created_;  // every directory and file made, in order
  std::set<std::string> files_;       // those of them that are files

  void write_file(const walk_member& m, walk_data& data, int dir, const std::string& path,
                  const std::string& name) {
    int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      refuse(m, std::string("cannot create the file: ") + std::strerror(errno));
      return;
    }
    created_.push_back(path);
    files_.insert(path);
    // Sparse members were refused: the data has no holes.
    bool read = data.pass(0, [&](const char* bytes, std::size_t size) {
      for (std::size_t done = 0; done < size;) {
        ssize_t w = write(fd, bytes + done, size - done);
        if (w < 0) {
          if (errno == EINTR) continue;
          refuse(m, std::string("cannot write the file: ") + std::strerror(errno));
          return false;
        }
        done += static_cast<std::size_t>(w);
      }
      this->bytes += static_cast<int64_t>(size);
      return true;
    });
    if (!read && reason.empty()) refuse(m, "its data cannot be read");
    struct timespec times[2] = {{static_cast<time_t>(m.mtime), 0}, {static_cast<time_t>(m.mtime), 0}};
    futimens(fd, times);
    if (close(fd) != 0 && reason.empty()) refuse(m, std::string("cannot write the file: ") + std::strerror(errno));
    ++files;
  }
};

bool is_empty_dir(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  bool empty = true;
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) empty = false;
  closedir(d);
  return empty;
}

// DIR as the directory itself: "DIR/", "DIR/." and "DIR/./" are DIR, so
// that a link at DIR is seen as the link (and refused), never opened as the
// directory it leads to.
std::string dir_itself(std::string dir) {
  for (;;) {
    if (dir.size() > 1 && dir.back() == '/')
      dir.pop_back();
    else if (dir.size() > 2 && dir.compare(dir.size() - 2, 2, "/.") == 0)
      dir.pop_back();  // the slash left goes next
    else if (dir == "/.")
      dir = "/";
    else
      return dir;
  }
}

}  // namespace

std::string extract_check_name(const std::string& name, std::string& normal) {
  normal.clear();
  if (name.empty()) return "has an empty name";
  if (name.size() > kMaxName) return "has a name too long";
  if (name[0] == '/') return "has an absolute name";
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
    return "has a drive letter";
  if (name.find('\\') != std::string::npos) return "has a backslash in its name";
  for (const std::string& part : parts_of(name)) {
    if (part == "..") return "has '..' in its name";
    if (part.empty() || part == ".") continue;
    if (part.size() > kMaxPart) return "has a name part too long";
    normal += (normal.empty() ? "" : "/") + part;
  }
  if (normal.empty()) return kNamesNoFile;
  return "";
}

extract_result extract_archive(const walk_source& source, const std::string& dir_given) {
  extract_result result;
  // The archive is read twice: a pipe or FIFO would be empty (or wait for
  // a writer) the second time.
  struct stat st {};
  if (source.path && (stat(source.path, &st) != 0 || !S_ISREG(st.st_mode))) {
    result.reason = "the archive is not a regular file; it is read twice, which a pipe or FIFO cannot be";
    return result;
  }
  std::string dir = dir_itself(dir_given);
  bool exists = lstat(dir.c_str(), &st) == 0;
  if (exists && (!S_ISDIR(st.st_mode) || !is_empty_dir(dir))) {
    result.reason = dir + " is not a new or empty directory";
    return result;
  }
  // The volume that will hold the tree: DIR's, or its parent's.
  std::size_t slash = dir.find_last_of('/');
  std::string volume = exists ? dir : slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  struct statvfs vfs {};
  bool known = statvfs(volume.c_str(), &vfs) == 0 && vfs.f_frsize > 0;
  planner plan(known ? vfs.f_frsize : 1);
  walk_result walked = walk_archive(source, plan, true);
  if (walked.members == 0) {
    result.reason = walked.error.empty() ? "the archive is empty" : "the archive cannot be read: " + walked.error;
    return result;
  }
  if (!plan.reason.empty() || !plan.plan()) {
    result.member = plan.refused;
    result.reason = plan.reason;
    return result;
  }
  if (!walked.error.empty()) {
    result.reason = "the archive is damaged: " + walked.error;
    return result;
  }
  if (known) {
    uint64_t free = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    uint64_t need = plan.space + (plan.entries - std::min(plan.entries, plan.files)) * vfs.f_frsize;
    if (need > free) {
      result.reason = "the files need " + std::to_string(need) + " bytes in blocks of " +
                      std::to_string(vfs.f_frsize) + " (" + std::to_string(plan.bytes) + " of data) and only " +
                      std::to_string(free) + " are free on the volume of " + volume;
      return result;
    }
    if (vfs.f_files > 0 && plan.entries > vfs.f_favail) {
      result.reason = "the tree needs " + std::to_string(plan.entries) + " files and directories and only " +
                      std::to_string(vfs.f_favail) + " more fit on the volume of " + volume;
      return result;
    }
  }
  if (!exists && mkdir(dir.c_str(), 0755) != 0) {
    result.reason = "cannot create " + dir + ": " + std::strerror(errno);
    return result;
  }
  int root = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root < 0) {
    result.reason = "cannot open " + dir + ": " + std::strerror(errno);
    if (!exists) rmdir(dir.c_str());
    return result;
  }
  writer w(root, plan.copies());
  walk_result second = walk_archive(source, w, true);
  result.files = w.files;
  result.bytes = w.bytes;
  if (!w.reason.empty()) {
    result.member = w.refused;
    result.reason = w.reason;
  } else if (!second.error.empty()) {
    result.reason = "the archive is damaged: " + second.error;
  } else {
    result.ok = true;
  }
  // After a failure nothing written stays: DIR is as it was found.
  if (!result.ok) {
    w.remove_written();
    if (!exists) rmdir(dir.c_str());
  }
  close(root);
  return result;
}
