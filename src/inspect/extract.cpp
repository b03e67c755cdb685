// Two passes over the archive: the first checks every name, type and size
// and adds up the bytes; the second, only when the first found nothing to
// refuse, writes the tree below a directory handle, one component at a
// time, never following a link.
#include "inspect/extract.h"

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
#include <vector>

namespace {

constexpr std::size_t kMaxName = 4096;
constexpr std::size_t kMaxPart = 255;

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
  if (!why.empty()) return "";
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
  void refuse(const walk_member& m, const std::string& why) {
    refused = m.container.empty() ? m.name : m.container + ": " + m.name;
    reason = why;
  }
};

// The plan of the tree: every path and its kind, parents included.
class planner : public extract_pass {
 public:
  int64_t bytes = 0;

  void member(const walk_member& m, archive*) override {
    if (!reason.empty()) return;
    std::string path;
    std::string why = member_refusal(m, path);
    if (why.empty()) why = add(path, m.inner_archive || m.type == AE_IFDIR ? kind::dir : kind::file);
    if (!why.empty()) {
      refuse(m, why);
      return;
    }
    if (m.type == AE_IFREG && !m.inner_archive) bytes += m.size;
  }

 private:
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
    return "";
  }
};

// Opens (creating when missing) each directory of path below base, without
// following links; the handle of the last one, or -1.
int open_dirs(int base, const std::vector<std::string>& parts, std::size_t count) {
  int fd = dup(base);
  for (std::size_t i = 0; fd >= 0 && i < count; ++i) {
    if (mkdirat(fd, parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      close(fd);
      return -1;
    }
    int next = openat(fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = next;
  }
  return fd;
}

class writer : public extract_pass {
 public:
  explicit writer(int root) : root_(root) {}
  int64_t files = 0, bytes = 0;

  void member(const walk_member& m, archive* a) override {
    if (!reason.empty()) return;
    // The check pass refused all of these already; one here means the
    // archive is not the one that was checked.
    std::string path;
    if (std::string why = member_refusal(m, path); !why.empty()) {
      refuse(m, why);
      return;
    }
    std::vector<std::string> parts = parts_of(path);
    bool is_dir = m.inner_archive || m.type == AE_IFDIR;
    int dir = open_dirs(root_, parts, is_dir ? parts.size() : parts.size() - 1);
    if (dir < 0) {
      refuse(m, std::string("cannot create its directory: ") + std::strerror(errno));
      return;
    }
    if (!is_dir) write_file(m, a, dir, parts.back());
    close(dir);
  }

 private:
  int root_;

  void write_file(const walk_member& m, archive* a, int dir, const std::string& name) {
    int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      refuse(m, std::string("cannot create the file: ") + std::strerror(errno));
      return;
    }
    std::array<char, 65536> buf;
    long n;
    while ((n = walk_read(a, buf.data(), buf.size())) > 0) {
      for (long done = 0; done < n;) {
        ssize_t w = write(fd, buf.data() + done, static_cast<std::size_t>(n - done));
        if (w < 0) {
          if (errno == EINTR) continue;
          refuse(m, std::string("cannot write the file: ") + std::strerror(errno));
          close(fd);
          return;
        }
        done += w;
      }
      bytes += n;
    }
    if (n < 0) refuse(m, "its data cannot be read");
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
  if (normal.empty()) return "names no file";
  return "";
}

extract_result extract_archive(const walk_source& source, const std::string& dir) {
  extract_result result;
  struct stat st {};
  bool exists = lstat(dir.c_str(), &st) == 0;
  if (exists && (!S_ISDIR(st.st_mode) || !is_empty_dir(dir))) {
    result.reason = dir + " is not a new or empty directory";
    return result;
  }
  planner plan;
  walk_result walked = walk_archive(source, plan, true);
  if (walked.members == 0) {
    result.reason = walked.error.empty() ? "the archive is empty" : "the archive cannot be read: " + walked.error;
    return result;
  }
  if (!plan.reason.empty()) {
    result.member = plan.refused;
    result.reason = plan.reason;
    return result;
  }
  if (!walked.error.empty()) {
    result.reason = "the archive is damaged: " + walked.error;
    return result;
  }
  std::string where = exists ? dir : dir.substr(0, dir.find_last_of('/') == std::string::npos ? 0 : dir.find_last_of('/'));
  struct statvfs vfs {};
  if (statvfs(where.empty() ? (dir[0] == '/' ? "/" : ".") : where.c_str(), &vfs) == 0) {
    uint64_t free = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    if (static_cast<uint64_t>(plan.bytes) > free) {
      result.reason = "the files need " + std::to_string(plan.bytes) + " bytes and only " +
                      std::to_string(free) + " are free";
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
    return result;
  }
  writer w(root);
  walk_result second = walk_archive(source, w, true);
  close(root);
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
  return result;
}
