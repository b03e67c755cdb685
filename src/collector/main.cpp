// tolinfo: gathers what support needs to diagnose an installation of the
// product into one tar archive that the user attaches to a support ticket.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

#include "base/console.h"
#include "base/datefmt.h"
#include "base/textunits.h"
#include "collector/answer.h"
#include "collector/archivename.h"
#include "collector/consolecp.h"
#include "collector/netcheck.h"
#include "collector/progress.h"
#include "collector/runrecord.h"
#include "collector/spacecheck.h"
#include "collector/stopreason.h"
#include "collector/version.h"
#include "config/installdir.h"
#include "fsutil/cleandir.h"
#include "fsutil/dirs.h"
#include "net/hostname.h"
#include "probes/diskinfo.h"
#include "probes/osversion.h"
#include "probes/processes.h"
#include "startup/startup.h"
#include "tar/toltar.h"
#include "trace/tracelog.h"

namespace {

constexpr const char* PRODUCT_TITLE = TOLINFO_PRODUCT_NAME " " TOLINFO_VERSION_TEXT;
constexpr const char* SETTING_PREFIX = "TOLINFO5";
constexpr const char* PROGRAM_NAME = "tolinfo5";
constexpr const char* MAKER_NOTICE = "(c) " TOLINFO_COMPANY;
constexpr const char* SUPPORT_ADDRESS = "https://support.toluma.example/";
constexpr int kDirMode = 420;  // 0644, accepted and not applied on Windows

// A blank, a run of '=' and the line end (with a blank before it when asked).
void separator(int width, bool blank_before_end = false) {
  char line[80];
  std::memset(line, '=', static_cast<std::size_t>(width));
  line[width] = '\0';
  con_printf(" %s%s\n", line, blank_before_end ? " " : "");
}

// Formats a path into a fixed buffer. A path that would not fit is refused
// with a message rather than cut: false then.
template <std::size_t N>
__attribute__((format(printf, 2, 3))) bool make_path(char (&buf)[N], const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  int n = vsnprintf(buf, N, pattern, args);
  va_end(args);
  if (n >= 0 && static_cast<std::size_t>(n) < N) return true;
  buf[0] = '\0';
  con_printf("Bad end: path too long under %s\n", toluma_dir);
  return false;
}

// The archive's name "TOLINFO_<host>_<MM-DD-YY>.tar" from the host part and
// today's date. Relative to the installation directory it always fits the
// system's path limit, with the temporary name it is written under.
template <std::size_t N>
bool name_archive(char (&archive)[N], const char* host) {
  static_assert(sizeof "tmp\\TOLINFO__MM-DD-YY.tar" - 1 + ARCHIVE_HOST_UNITS_MAX +
                    TAR_REPLACE_SUFFIX_MAX < PATH_UNITS_MAX);
  time_t now = time(nullptr);
  struct tm no_time {};
  const struct tm* local = localtime(&now);
  return make_path(archive, "TOLINFO_%s_%s.tar", host,
                   mystrftime(local ? local : &no_time, "%m-%d-%Y"));
}

}  // namespace

// Asks the question until it gets an answer: yes for an answer whose first
// character is y or Y, no for any other first character. An empty answer
// asks again; the end of input or a read error counts as no. Input is read
// one line at a time and nothing of it is thrown away, so answers typed
// ahead or piped in are taken in order.
static run_answer ask_yes_no(const char* prompt) {
  answer_input input{stdin};
  for (;;) {
    con_printf("%s", prompt);
    fflush(stdout);
    switch (read_answer_line(&input)) {
      case answer_line::yes:
        return run_answer::yes;
      case answer_line::no:
        return run_answer::no;
      case answer_line::end:
        return run_answer::end_of_input;
      case answer_line::empty:
        break;
    }
  }
}

// Creates or truncates path and writes text into it, byte for byte, with no
// line end. Non-zero once the file could be opened (also after a write error),
// 0 when it could not be opened.
static int write_text_file(const char* path, const char* text) {
  FILE* file = fopen(path, "wb");
  if (!file) {
    con_printf("Unable to open the file '%s'", path);
    return 0;
  }
  fwrite(text, 1, strlen(text), file);
  if (ferror(file)) con_printf("There was an error while writing to the file '%s'\n", path);
  fclose(file);
  return 1;
}

// The place a member path of the archiver (relative to the installation
// directory, "/" between its parts) names on disk.
static void member_location(char (&out)[1024], const char* member) {
  int n = snprintf(out, sizeof out, "%s\\%s", toluma_dir, member);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof out) snprintf(out, sizeof out, "%s", member);
  for (char* c = out; *c; ++c)
    if (*c == '/') *c = '\\';
}

// One line for each thing the packing of a directory met and went on
// after: a file that shrank (the archive holds zeros in place of what it no
// longer had), an entry removed before it could be read, a link back to a
// directory being packed, a link to the tool's own output (the information
// directory or the archive being written), which is never packed into
// itself. Releases the notes.
static void report_notes(toltar_notes* notes) {
  char where[1024];
  for (const toltar_shrunk* s = notes->shrunk; s; s = s->next) {
    member_location(where, s->path);
    const long long filled = static_cast<long long>(s->expected - s->read);
    record_note("shrunk",
                {where, s->path, nullptr,
                 {{"expected_bytes", s->expected}, {"read_bytes", s->read}, {"filled_bytes", filled}}},
                "The file %s shrank while it was packed: %lld bytes filled with zeros\n", where,
                filled);
  }
  for (const toltar_removed* n = notes->removed; n; n = n->next) {
    member_location(where, n->path);
    record_note("removed", {where, n->path, nullptr, {}},
                "%s was removed while its directory was packed\n", where);
  }
  for (const toltar_loop* n = notes->loops; n; n = n->next) {
    char target[1024];
    member_location(where, n->path);
    member_location(target, n->target);
    record_note("loop", {where, n->path, target, {}}, "%s is a link back to %s; not packed again\n",
                where, target);
  }
  for (const toltar_left_out* n = notes->left_out; n; n = n->next) {
    member_location(where, n->path);
    record_note("own_output", {where, n->path, nullptr, {}},
                "%s leads to the tool's own output; not packed\n", where);
  }
  toltar_notes_free(notes);
}

// The system's text for an error code, or its number when it has none.
static void system_reason(unsigned long error, char (&reason)[256]) {
  if (!log_system_text(error, reason, sizeof reason))
    snprintf(reason, sizeof reason, "error %lu", error);
}

// A directory could not be packed: the run stops, and the information
// directory stays as it is for inspection. The entry that could not be read
// is named with the system's reason, so that the user can act on it.
static int tar_failed(const char* dir, toltar_notes* notes) {
  con_printf("Impossible to tar the directory %s\n", dir);
  if (notes->failed[0] != '\0') {
    char where[1024];
    char reason[256];
    member_location(where, notes->failed);
    system_reason(notes->failed_error, reason);
    record_note("unreadable",
                {where, notes->failed, nullptr,
                 {{"error", static_cast<long long>(notes->failed_error)}}},
                "Cannot read %s: %s\n", where, reason);
  }
  toltar_notes_free(notes);
  return 1;
}

// The final archive goes into path, the installation's tmp: it must be a
// directory (a link to one included), or be created as one. True when it is;
// otherwise a message names it and what is wrong, so that the run can stop
// before it clears or collects anything rather than fail at its very end.
static bool tmp_dir_ready(const char* path) {
  unsigned long error = 0;
  char reason[256];
  switch (examine_path(path, &error)) {
    case path_kind::directory:
      return true;
    case path_kind::missing:
      if (mymkdir(path, kDirMode) == 0) return true;
      system_reason(GetLastError(), reason);
      con_printf("Impossible to create the directory %s: %s\n", path, reason);
      return false;
    case path_kind::file:
      con_printf("Impossible to use the directory %s: it is a file, not a directory\n", path);
      return false;
    case path_kind::device:
      con_printf("Impossible to use the directory %s: it is a device, not a directory\n", path);
      return false;
    case path_kind::unknown:
      break;
  }
  system_reason(error, reason);
  con_printf("Impossible to use the directory %s: %s\n", path, reason);
  return false;
}

int main() {
  char full_path[PATH_BYTES_MAX];
  char text[1024];

  record_start(PRODUCT_TITLE, PROGRAM_NAME);
  console_utf8_for_run();
  separator(60);
  con_printf("\tTOLINFO Version %s %s\n", PRODUCT_TITLE, MAKER_NOTICE);
  separator(60);

  if (!qmx_inienv2(SETTING_PREFIX, PROGRAM_NAME, PROGRAM_NAME, PRODUCT_TITLE)) {
    con_printf("Bad end: Impossible to get TOLUMA_DIR\n");
    print_stop_reason(qmx_stop_location);
    return 1;
  }
  record_startup(SETTING_PREFIX);

  con_printf(" Toluma directory => %s\n", toluma_dir);
  con_printf(" Toluma tmp => %s\\tmp\n", toluma_dir);
  con_printf(" Toluma info directory => %s\\tolinfo\n", toluma_dir);
  con_printf(" The current machine IS NOT a backup server\n");
  con_printf(" Before using this script please: \n");
  con_printf("     - stop all backups running\n");
  con_printf("     - stop all restorations running\n");
  con_printf("     - and stop all libraries ( <Libraries Management><Stop> ) \n");
  con_printf("\n\n");

  // The final archive's name, formed before anything is collected, after the
  // host (without domain, cut to what always fits) and the date; the date is
  // taken again when the archive is written.
  char host[host_name_bytes(1024)];
  host[0] = '\0';
  mygethostname(host, 1024);
  char host_found[sizeof host];
  memcpy(host_found, host, sizeof host);
  archive_host_part(host);
  char archive[PATH_BYTES_MAX];
  if (!name_archive(archive, host)) return 1;

  if (!make_path(full_path, "%s\\tmp", toluma_dir) || !tmp_dir_ready(full_path)) return 1;

  // A fresh information directory, whatever an earlier run left in it.
  if (!make_path(full_path, "%s\\tolinfo", toluma_dir)) return 1;
  if (!clean_dir(full_path)) {
    con_printf("Impossible to delete the directory %s\n", full_path);
    return 1;
  }
  if (mymkdir(full_path, kDirMode) != 0) {
    con_printf("Impossible to create the directory %s\n", full_path);
    return 1;
  }
  separator(55, true);
  con_printf("\t    Retrieving general information \n");
  separator(55, true);
  con_printf("\n");
  con_printf(".... Retrieving operating system information\n");

  run_step step = step_begin("sysversion.txt");
  bool described = get_os_version(text, sizeof text);
  if (!described) con_printf("Impossible to get the system version\n");
  if (!make_path(full_path, "%s\\tolinfo\\sysversion.txt", toluma_dir)) return 1;
  bool written = write_text_file(full_path, text);
  step_end(step, described && written);

  step = step_begin("process.txt");
  if (!make_path(full_path, "%s\\tolinfo\\process.txt", toluma_dir)) return 1;
  bool listed = write_process_list(full_path);
  if (!listed) con_printf("Impossible to get the process list\n");
  step_end(step, listed);

  step = step_begin("diskinfo.txt");
  if (!make_path(full_path, "%s\\tolinfo\\diskinfo.txt", toluma_dir)) return 1;
  bool reported = write_disk_info(full_path);
  if (!reported) con_printf("Impossible to get the disk information\n");
  step_end(step, reported);

  con_printf("done ....\n");

  // The five product directories, packed from the installation directory.
  struct product_dir {
    const char* name;
    const char* archive;  // in the information directory
    const char* caption;  // null: the network heading
    bool done_after;
  };
  static constexpr product_dir product_dirs[] = {
      {"log", "log.tar", ".... Retrieving toluma information\n", true},
      {"tolboot", "tolboot.tar", ".... Retrieving tolboot information\n", true},
      {"tolc", "tolc.tar", ".... Retrieving tolc information\n", true},
      {"lang", "lang.tar", ".... Retrieving language information\n", true},
      {"tolumad", "tolumad.tar", nullptr, false},
  };
  // Nothing is packed unless the volume of tmp can take every archive.
  const char* packed[std::size(product_dirs)];
  for (std::size_t i = 0; i < std::size(product_dirs); ++i) packed[i] = product_dirs[i].name;
  mychdir(toluma_dir);
  if (!check_free_space(toluma_dir, packed, std::size(packed))) return 1;
  progress_on_console();
  record_track_packing();

  for (const product_dir& dir : product_dirs) {
    if (dir.caption) {
      con_printf("%s", dir.caption);
    } else {
      separator(55);
      con_printf("\t  Checking network .....\n");
      separator(55);
    }
    mychdir(toluma_dir);
    if (!make_path(full_path, "%s\\tolinfo\\%s", toluma_dir, dir.archive)) return 1;
    toltar_notes notes{};
    step = step_begin(dir.archive);
    bool packed_ok = tar_dir(full_path, dir.name, &notes);
    step_packed(step, packed_ok);
    if (!packed_ok) return tar_failed(dir.name, &notes);
    if (strcmp(dir.name, "log") == 0) {
      if (!make_path(full_path, "%s\\tolinfo\\TOLUMA_DIR", toluma_dir)) return 1;
      step = step_begin("TOLUMA_DIR");
      step_end(step, write_text_file(full_path, toluma_dir));
    }
    if (dir.done_after) con_printf("done ....\n");
    report_notes(&notes);
  }

  const run_answer answer = ask_yes_no("Do you have any network problem (y/N)? : ");
  record_answer(answer);
  if (answer == run_answer::yes) {
    con_printf(".... Starting Network check module. This operation may take time !!!\n");
    mychdir(toluma_dir);
    // The child writes to the same console: ours must be out first.
    fflush(stdout);
    step = step_begin("chkqmx.txt");
    step_network(step, run_network_check(toluma_dir));
    con_printf("done ....\n");
  } else {
    step_not_run("chkqmx.txt");
  }

  con_printf("\n\n\n");
  separator(55);
  con_printf("\t  Formating information .....\n");
  separator(55);
  con_printf("\n.... Packing all information\n");

  // The final archive.
  mychdir(toluma_dir);
  if (!name_archive(archive, host)) return 1;
  // The run record goes into the archive; without it the archive is still
  // what support needs, so a failure only shows in the trace.
  if (make_path(full_path, "%s\\tolinfo\\runinfo.json", toluma_dir))
    record_write(full_path, host_found, host);
  // By its full path when that and the packer's temporary name beside it
  // fit the system's path limit; under the longest installation directories
  // they do not, and the archive is named relative to the working directory,
  // the installation directory.
  int full_length = snprintf(full_path, sizeof full_path, "%s\\tmp\\%s", toluma_dir, archive);
  if ((full_length < 0 || static_cast<std::size_t>(full_length) >= sizeof full_path ||
       text_units(full_path) + TAR_REPLACE_SUFFIX_MAX >= PATH_UNITS_MAX) &&
      !make_path(full_path, "tmp\\%s", archive))
    return 1;
  // Written beside its final name and moved there once complete: an earlier
  // archive of the day stays whole until then, and a link planted at the
  // name is replaced, never written through.
  toltar_notes notes{};
  if (!tar_dir_replace(full_path, "tolinfo", &notes)) return tar_failed("tolinfo", &notes);

  if (make_path(full_path, "%s\\tolinfo", toluma_dir)) clean_dir(full_path);
  con_printf("done ....\n");
  report_notes(&notes);
  con_printf("\n\n\n");
  separator(63);
  con_printf("    Attach the file %s\\tmp\\%s to your \n", toluma_dir, archive);
  con_printf("    incident ticket at %s\n", SUPPORT_ADDRESS);
  con_printf("    with a complete description of your problem.\n");
  con_printf("\n\n\n");
  return 0;
}
