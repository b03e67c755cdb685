// tolinspect: reads a collection archive made by tolinfo and shows what it
// holds for a support engineer: a summary for the terminal, the same as
// JSON or as one HTML page, or the archive extracted as one flat tree. Its
// findings come from rules: the built-in ones and a team's own (--rules).
//
// Exit status: 0 done, 1 the archive cannot be read, is not a collection
// archive or was refused (or a rule's example failed), 2 a usage error or a
// rule file refused. Messages go to standard error.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "collector/version.h"
#include "inspect/diff/diff.h"
#include "inspect/archive/extract.h"
#include "inspect/views/render.h"
#include "inspect/rules/lines.h"
#include "inspect/rules/rules.h"
#include "inspect/facts/summary.h"
#include "inspect/views/json.h"

using nlohmann::json;

namespace {

constexpr const char* kVersion = "tolinspect 1.0 (" TOLINFO_PRODUCT_NAME " " TOLINFO_VERSION_TEXT ")";
constexpr int64_t kProgressFrom = 64 * 1024 * 1024;  // archives smaller than this show no progress
constexpr std::size_t kMessageText = 200;            // bytes of a name or reason shown in a message

constexpr const char* kUsage =
    "Usage: tolinspect [--rules DIR]... [--json | --html REPORT.html | --extract DIR] ARCHIVE\n"
    "       tolinspect [--rules DIR]... [--json | --html REPORT.html] --diff OLD NEW\n"
    "       tolinspect --test-rules [DIR]\n"
    "Reads an archive made by tolinfo (TOLINFO_<host>_<date>.tar) and shows what it holds.\n"
    "\n"
    "  (no option)          a summary for the terminal: findings, run, system, disks,\n"
    "                       processes, product configuration, trace logs, network check\n"
    "  --json               the same summary as one JSON document\n"
    "  --html REPORT.html   the same summary as one self-contained HTML page\n"
    "  --extract DIR        the archive as one tree in DIR (new or empty), each inner\n"
    "                       archive unpacked in place; unsafe names are refused\n"
    "  --diff OLD NEW       what changed from archive OLD to archive NEW: settings,\n"
    "                       configuration files, the packed directories' files,\n"
    "                       system, processes, volumes, error groups, findings\n"
    "  --rules DIR          adds the rules of DIR (*.yaml) to the built-in ones;\n"
    "                       may be given more than once\n"
    "  --test-rules [DIR]   runs every rule's examples: DIR's rules, else the\n"
    "                       built-in ones\n"
    "  --help               this text\n"
    "  --version            the version\n"
    "\n"
    "Exit status: 0 done, 1 the archive cannot be read or was refused (or an example\n"
    "failed), 2 a usage error or a rule file refused.\n";

int64_t g_archive_size = 0;
std::time_t g_last_progress = 0;
bool g_progress_shown = false;

void progress(int64_t bytes) {
  std::time_t now = std::time(nullptr);
  if (now == g_last_progress) return;
  g_last_progress = now;
  g_progress_shown = true;
  std::fprintf(stderr, "\rtolinspect: reading %lld of %lld MiB", static_cast<long long>(bytes >> 20),
               static_cast<long long>(g_archive_size >> 20));
}

void end_progress() {
  if (g_progress_shown) std::fprintf(stderr, "\r\033[K");
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "tolinspect: %s\nTry 'tolinspect --help'.\n", message.c_str());
  return 2;
}

// Loads the built-in rules (unless only directories are wanted) and those
// of each directory; false after naming the refused file on standard error.
bool load_rules(rule_set& rules, bool builtin, const std::vector<std::string>& dirs) {
  rule_error error;
  bool ok = !builtin || rules.add_builtin(error);
  for (const std::string& dir : dirs) ok = ok && rules.add_directory(dir, error);
  ok = ok && rules.compile(error);
  if (!ok) std::fprintf(stderr, "tolinspect: %s\n", terminal_text(error.text()).c_str());
  return ok;
}

// Says on standard error that path failed with the C library's error code
// error (taken before anything else can change errno); the path shown as
// text, as a member name is.
void path_error(const std::string& path, int error) {
  std::fprintf(stderr, "tolinspect: %s: %s\n", terminal_text(path, kMessageText).c_str(), std::strerror(error));
}

// False after saying why on standard error when path names nothing or a
// directory; st is then the file's status.
bool archive_file(const std::string& path, struct stat& st) {
  if (stat(path.c_str(), &st) != 0) {
    path_error(path, errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "tolinspect: %s: is a directory\n", terminal_text(path, kMessageText).c_str());
    return false;
  }
  return true;
}

// The model of the archive at path with the rules' findings (and, when
// list_files, its packed directories' files); false after saying on
// standard error why it could not be made.
bool summarise(const std::string& path, const rule_set& rules, bool list_files, archive_model& model) {
  struct stat st {};
  if (!archive_file(path, st)) return false;
  walk_source source;
  source.path = path.c_str();
  g_archive_size = st.st_size;
  line_query lines(rules);
  model_options options;
  options.progress = isatty(STDERR_FILENO) && st.st_size >= kProgressFrom ? progress : nullptr;
  options.lines = &lines;
  options.list_files = list_files;
  summary_result r = build_model(source, path, options);
  end_progress();
  if (r.status != summary_status::ok) {
    std::fprintf(stderr, "tolinspect: %s: %s\n", terminal_text(path, kMessageText).c_str(),
                 terminal_text(r.error, kMessageText).c_str());
    return false;
  }
  model = std::move(r.model);
  for (finding& f : evaluate_rules(rules, model)) model.findings.push_back(std::move(f));
  return true;
}

// Writes the page REPORT.html with write; false after saying on standard
// error why it could not.
bool write_page(const std::string& target, const std::function<void(const page_meta&, FILE*)>& write) {
  FILE* out = std::fopen(target.c_str(), "wb");
  if (out == nullptr) {
    path_error(target, errno);
    return false;
  }
  write(page_meta{kVersion, iso_utc(std::time(nullptr))}, out);
  if (std::fclose(out) != 0) {
    path_error(target, errno);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  enum class mode { summary, json, html, extract } m = mode::summary;
  std::string target, archive_path, diff_old, diff_new;
  std::vector<std::string> rule_dirs;
  bool chosen = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("%s\n", kVersion);
      return 0;
    }
    if (arg == "--test-rules") {
      if (argc > i + 2) return usage_error("--test-rules takes at most one directory");
      rule_set rules;
      std::vector<std::string> dirs;
      if (i + 1 < argc) dirs.push_back(argv[i + 1]);
      if (!load_rules(rules, dirs.empty(), dirs)) return 2;
      return rules_test(rules, stdout) ? 0 : 1;
    }
    if (arg == "--rules") {
      if (i + 1 >= argc) return usage_error(arg + " needs an argument");
      rule_dirs.push_back(argv[++i]);
      continue;
    }
    if (arg == "--json" || arg == "--html" || arg == "--extract") {
      if (chosen) return usage_error("only one of --json, --html and --extract may be given");
      chosen = true;
      m = arg == "--json" ? mode::json : arg == "--html" ? mode::html : mode::extract;
      if (m != mode::json) {
        if (i + 1 >= argc) return usage_error(arg + " needs an argument");
        target = argv[++i];
      }
      continue;
    }
    if (arg == "--diff") {
      if (!diff_old.empty()) return usage_error("--diff may be given once");
      if (i + 2 >= argc) return usage_error("--diff needs two archives");
      diff_old = argv[++i];
      diff_new = argv[++i];
      continue;
    }
    if (arg.size() > 1 && arg[0] == '-' && arg != "--") return usage_error("unknown option " + arg);
    if (arg == "--") {
      if (i + 1 < argc) arg = argv[++i];
      else return usage_error("no archive given");
    }
    if (!archive_path.empty()) return usage_error("only one archive may be given");
    archive_path = arg;
  }
  if (!diff_old.empty()) {
    if (!archive_path.empty()) return usage_error("--diff compares its two archives and takes no other");
    if (m == mode::extract) return usage_error("--diff and --extract cannot be combined");
  } else if (archive_path.empty()) {
    return usage_error("no archive given");
  }

  if (m == mode::extract) {
    struct stat st {};
    if (!archive_file(archive_path, st)) return 1;
    walk_source source;
    source.path = archive_path.c_str();
    // Messages name the archive and its members as text, and within a line or two.
    std::string shown_path = terminal_text(archive_path, kMessageText);
    extract_result r = extract_archive(source, target);
    if (!r.ok) {
      std::string reason = terminal_text(r.reason, kMessageText);
      if (r.member.empty())
        std::fprintf(stderr, "tolinspect: %s: refused: %s\n", shown_path.c_str(), reason.c_str());
      else
        std::fprintf(stderr, "tolinspect: %s: refused: member %s %s\n", shown_path.c_str(),
                     terminal_text(r.member, kMessageText).c_str(), reason.c_str());
      return 1;
    }
    std::printf("%lld files, %lld bytes extracted into %s\n", static_cast<long long>(r.files),
                static_cast<long long>(r.bytes), terminal_text(target).c_str());
    return 0;
  }

  rule_set rules;
  if (!load_rules(rules, true, rule_dirs)) return 2;
  if (!diff_old.empty()) {
    archive_model models[2];
    for (int k = 0; k < 2; ++k)
      if (!summarise(k == 0 ? diff_old : diff_new, rules, true, models[k])) return 1;
    archive_diff diff = diff_summaries(models[0], models[1]);
    if (m == mode::html)
      return write_page(target, [&](const page_meta& meta, FILE* out) { render_diff_html(diff, meta, out); }) ? 0 : 1;
    if (m == mode::json) write_json(diff_json(diff), stdout);
    else render_diff_text(diff, stdout);
  } else {
    archive_model model;
    if (!summarise(archive_path, rules, false, model)) return 1;
    if (m == mode::html)
      return write_page(target, [&](const page_meta& meta, FILE* out) { render_html(model, meta, out); })
                 ? 0
                 : 1;
    if (m == mode::json) render_json(model, stdout);
    else render_text(model, stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
