// The directory packer: copies an archive reader's stream into a new file.
#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "base/xmalloc.h"
#include "tar/toltar.h"

namespace {

// Each pull asks for one byte short of 64 KiB, so pieces are not aligned to
// the 512-byte blocks.
constexpr int PIECE = 65535;
// Pulls gathered before one write: about 1 MiB, so that large files go out
// in few system calls.
constexpr int GATHERED_PULLS = 16;
constexpr int GATHER_SIZE = GATHERED_PULLS * PIECE;

// Writes count bytes; a write the system reports as successful but that
// took fewer bytes counts as failed. 0 on success, else the error code.
DWORD write_piece(HANDLE file, const unsigned char* data, int count) {
  DWORD written = 0;
  if (!toltar_sys_write(file, data, static_cast<DWORD>(count), &written, nullptr)) {
    return GetLastError();
  }
  // A short write on a file happens when the volume is full.
  return written == static_cast<DWORD>(count) ? 0 : ERROR_DISK_FULL;
}

// Creates the file an archive is written to, held exclusively until closed.
HANDLE create_archive_file(const char* path, DWORD disposition) {
  return CreateFileA(path, GENERIC_WRITE, 0, nullptr, disposition,
                     FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

void cannot_open(const char* archive, DWORD err) {
  con_printf("Cannot open the file '%s'(%lu)\n", archive, static_cast<unsigned long>(err));
}

// Empties the archive file of a failed packing: what it held is of no use
// and may be gigabytes. The file itself stays.
void empty_archive(HANDLE file) {
  LARGE_INTEGER start{};
  if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) SetEndOfFile(file);
}

// Tells the progress display, if there is one, how far the packing is.
void report_progress(const char* source, const toltar* reader, std::uint64_t bytes, bool done) {
  if (tar_dir_progress) tar_dir_progress(source, toltar_members(reader), bytes, done);
}

// Copies the reader's whole stream of source into file, reporting failures
// under the name archive. Pulls of PIECE bytes are gathered in buffer
// (GATHER_SIZE bytes) and written when it is full and at the end, so the
// file receives exactly the bytes pulled, as when each pull is written. The
// gathered bytes are written before a reader failure is reported: the file
// then holds every pull before the failing one; when that write fails, its
// failure is the one reported, as it came first in the stream, and
// *write_failed tells the caller so. The progress display is told of each
// pull and is done before any message. -1 when the stream was written to its
// end, 0 after the failure's message.
int copy_stream(toltar* reader, unsigned char* buffer, HANDLE file, const char* archive,
                const char* source, bool* write_failed) {
  std::uint64_t pulled = 0;
  int filled = 0;
  // Writes what is gathered; prints the failure's message and gives false.
  auto flush = [&] {
    DWORD err = filled > 0 ? write_piece(file, buffer, filled) : 0;
    filled = 0;
    if (err == 0) return true;
    *write_failed = true;
    report_progress(source, reader, pulled, true);
    con_printf("Cannot write to the file '%s'(%lu)\n", archive, static_cast<unsigned long>(err));
    return false;
  };
  for (;;) {
    int n = toltar_read(reader, buffer + filled, PIECE);
    if (n < 0) {
      if (!flush()) return 0;
      report_progress(source, reader, pulled, true);
      con_printf("toltar_read() error\n");
      return 0;
    }
    filled += n;
    pulled += static_cast<std::uint64_t>(n);
    if (n > 0) report_progress(source, reader, pulled, false);
    if (n < PIECE) {
      if (!flush()) return 0;
      report_progress(source, reader, pulled, true);
      return -1;
    }
    if (filled == GATHER_SIZE && !flush()) return 0;
  }
}

// Hands the reader's notes to the caller, if wanted, and releases the reader
// and the buffer. After a failed write the reader's own failure, if it met
// one in the pulls gathered since, is not the cause: the note is cleared.
void finish_reader(toltar* reader, unsigned char* buffer, bool write_failed, toltar_notes* notes) {
  xmfree(buffer);
  if (notes != nullptr) {
    toltar_take_notes(reader, notes);
    if (write_failed) {
      notes->failed[0] = '\0';
      notes->failed_error = 0;
    }
  }
  toltar_free(reader);
}

// Opens a reader on source with the buffer its pulls are gathered in. Without
// memory for either, prints the reader's failure message: false, nothing held.
bool open_reader(const char* source, toltar** reader, unsigned char** buffer) {
  *reader = nullptr;
  *buffer = nullptr;
  if (toltar_init(reader, 0, 1, source)) {
    *buffer = static_cast<unsigned char*>(xmalloc(GATHER_SIZE));
    if (*buffer != nullptr) return true;
    toltar_free(*reader);
  }
  con_printf("Cannot init the tarfile structure\n");
  return false;
}

// The reader is never to read the archive being written (created, and held,
// at the path archive), nor the directory it lies in: a link below the
// source that leads to them is left out. What cannot be identified is read
// as any other entry.
void leave_out_output(toltar* reader, const char* archive) {
  tol_file_id id;
  if (myfileid_held(archive, &id)) toltar_leave_out(reader, id);
  char dir[PATH_BYTES_MAX];
  std::snprintf(dir, sizeof dir, "%s", archive);
  char* slash = std::strrchr(dir, '\\');
  if (char* other = std::strrchr(dir, '/'); other != nullptr && (slash == nullptr || other > slash))
    slash = other;
  if (slash == nullptr)
    std::snprintf(dir, sizeof dir, ".");
  else if (slash == dir || slash[-1] == ':')
    slash[1] = '\0';  // the root keeps its separator
  else
    *slash = '\0';
  if (myfileid_path(dir, &id)) toltar_leave_out(reader, id);
}

// Creates a new file beside archive under a name of its own ("<archive>.<process
// id>-<n>.tmp"): CREATE_NEW fails on any existing name, a planted link
// included, and the next number is tried. The name goes to temp.
HANDLE create_temporary(const char* archive, char (&temp)[PATH_BYTES_MAX], DWORD* err) {
  // A process id has at most 10 digits, the attempt at most 2.
  static_assert(sizeof ".4294967295-99.tmp" - 1 == TAR_REPLACE_SUFFIX_MAX);
  unsigned long pid = GetCurrentProcessId();
  for (int attempt = 0; attempt < 100; ++attempt) {
    int n = std::snprintf(temp, sizeof temp, "%s.%lu-%d.tmp", archive, pid, attempt);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof temp) {
      *err = ERROR_FILENAME_EXCED_RANGE;
      return INVALID_HANDLE_VALUE;
    }
    HANDLE file = create_archive_file(temp, CREATE_NEW);
    if (file != INVALID_HANDLE_VALUE) return file;
    *err = GetLastError();
    if (*err != ERROR_FILE_EXISTS && *err != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

tar_progress_fn tar_dir_progress = nullptr;

int tar_dir(const char* archive, const char* source, toltar_notes* notes) {
  toltar* reader;
  unsigned char* buffer;
  if (!open_reader(source, &reader, &buffer)) return 0;
  int result = 0;
  bool write_failed = false;
  HANDLE file = create_archive_file(archive, CREATE_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) {
    cannot_open(archive, GetLastError());
  } else {
    leave_out_output(reader, archive);
    result = copy_stream(reader, buffer, file, archive, source, &write_failed);
    if (!result) empty_archive(file);
    CloseHandle(file);
  }
  finish_reader(reader, buffer, write_failed, notes);
  return result;
}

int tar_dir_replace(const char* archive, const char* source, toltar_notes* notes) {
  toltar* reader;
  unsigned char* buffer;
  if (!open_reader(source, &reader, &buffer)) return 0;
  char temp[PATH_BYTES_MAX];
  DWORD err = 0;
  HANDLE file = create_temporary(archive, temp, &err);
  if (file == INVALID_HANDLE_VALUE) {
    cannot_open(archive, err);
    finish_reader(reader, buffer, false, notes);
    return 0;
  }
  leave_out_output(reader, temp);
  bool write_failed = false;
  int result = copy_stream(reader, buffer, file, archive, source, &write_failed);
  finish_reader(reader, buffer, write_failed, notes);
  // Closed before the move: the rename replaces whatever the name archive
  // is (a file, a link, a hard link) without writing through it.
  if (!CloseHandle(file) && result) {
    con_printf("Cannot write to the file '%s'(%lu)\n", archive,
                static_cast<unsigned long>(GetLastError()));
    result = 0;
  }
  if (result && !MoveFileExA(temp, archive, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    con_printf("Cannot write to the file '%s'(%lu)\n", archive,
                static_cast<unsigned long>(GetLastError()));
    result = 0;
  }
  if (!result) DeleteFileA(temp);
  return result;
}
