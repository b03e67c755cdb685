// The tar archiver: ustar header encoding, the file access layer under it,
// the pull-style archive reader that turns files and directory trees into a
// stream of 512-byte blocks, and the packer that writes such a stream to a file.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "tar/tarheader.h"

// ---------------------------------------------------------------------------
// File access
// ---------------------------------------------------------------------------

// The system calls the file layer reads and the packer writes through.
// Tests replace them to produce failures the system does not give on demand
// (a short write reported as success, a read error in the middle of a file).
using toltar_read_fn = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
using toltar_write_fn = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
extern toltar_read_fn toltar_sys_read;    // ReadFile unless replaced
extern toltar_write_fn toltar_sys_write;  // WriteFile unless replaced

// Opens path for reading (shared for reading only, sequential, backup
// semantics so that directories open too). -1 with *handle set on success;
// 0 with *handle invalid, errno the system error code, log_errloc 132 on
// failure; 0 with log_errloc 121 when handle is null.
int myopen(const char* path, HANDLE* handle);

// Reads up to count bytes: the number read (0 at the end of the file), or -1
// with errno the system error code.
int myread(HANDLE handle, void* buffer, int count);

// Closes handle. -1 on success; 0 with log_errloc 151 on failure.
int myclose(HANDLE handle);

// Fills *st for the file or directory at path through one open handle.
// -1 on success; 0 on failure with log_errloc 173 (null argument), 183 (cannot
// open, errno the system code) or 187 (no file information, errno set).
int mystat(const char* path, tol_stat* st);

// mystat that keeps the handle it described the file through: the file is
// opened once, as myopen opens it, so nobody can change it between its
// description and its reading. -1 with *st filled and *handle open (the
// caller closes it); 0 on failure as mystat, with *handle invalid, or 173
// when handle is null.
int mystat_open(const char* path, tol_stat* st, HANDLE* handle);

// Fills *st for the file or directory at path from its name alone, without
// opening it: the type, size and times as mystat gives them, the link count
// 1. For estimates that must cost little; what is packed is described by
// mystat_open. -1 on success; 0 on failure with log_errloc 173 (null
// argument) or 183 (no such file, errno the system error code).
int mystat_name(const char* path, tol_stat* st);

// True for the system's "file not found" and "path not found": a name that
// no longer exists.
inline bool gone_error(unsigned long error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Where a file or directory lies: its volume's serial number and its index
// on that volume. Two paths that reach the same directory (one through a link
// or junction) give the same identity.
struct tol_file_id {
  DWORD volume;
  std::uint64_t index;  // 0: the system gave none
};

// True when a and b are known and name the same file or directory.
inline bool same_file(const tol_file_id& a, const tol_file_id& b) {
  return a.index != 0 && a.volume == b.volume && a.index == b.index;
}

// Fills *id for the file or directory open as handle. Asks the system for
// the volume, which is slow on some systems: meant for directories, not for
// every file. -1 on success; 0 with *id zero and errno the system error code.
int myfileid(HANDLE handle, tol_file_id* id);

// myfileid for a path, opened as myopen opens it. -1 on success; 0 with *id
// zero and errno the system error code.
int myfileid_path(const char* path, tol_file_id* id);

// myfileid for a path that another handle may hold without sharing it (an
// archive being written): opened for its attributes only, which no share
// mode refuses. -1 on success; 0 with *id zero and errno the system error
// code.
int myfileid_held(const char* path, tol_file_id* id);

// Fills *st from the system's per-handle file information; returns the
// attribute word.
DWORD by_handle_information_to_stat(tol_stat* st, const BY_HANDLE_FILE_INFORMATION* info);

// Converts a file time into seconds since 1970-01-01 00:00:00 UTC; times
// before 1970, or that cannot be converted, give 0.
void filetime_to_time(const FILETIME* ft, std::int32_t* seconds);

// ---------------------------------------------------------------------------
// Archive reader
// ---------------------------------------------------------------------------

struct dir_listing;

// One directory being listed: its member path, its listing, and where it
// lies, to recognise a link back to it.
struct toltar_frame {
  char path[PATH_BYTES_MAX];
  dir_listing* listing;
  tol_file_id id;
};

struct toltar_node {
  toltar_frame* item;
  toltar_node* next;
};

// Opaque reader record.
struct toltar;

// Opens a reader on count source names (files or directories, relative to the
// working directory or absolute), given as further const char* arguments.
// -1 with *reader set on success; 0 with nothing stored on failure
// (log_errloc 54 bad arguments, 60 no first name, 70/73/79 allocation,
// 75 a source name too long for a member path).
int toltar_init(toltar** reader, int option, int count, ...);

// Fills buffer with the next length bytes of the tar stream. Returns length
// while the stream lasts, a smaller count (possibly 0) for the final piece
// and every call after it, -1 on failure (log_errloc tells where). Every
// member carries exactly as many data bytes as its header announces, however
// the file changes while it is read. An entry of a listing that no longer
// exists when it is opened, and a directory that is one of its own
// ancestors, are left out and noted (toltar_take_notes). After -1 the reader
// is only good for toltar_free.
int toltar_read(toltar* reader, void* buffer, int length);

// Releases the reader and everything it holds. Always -1.
int toltar_free(toltar* reader);

// Leaves the file or directory id out of the stream wherever the walk meets
// it below a source (through a link or junction): it is noted, with nothing
// of it or under it read. For the tool's own output, which must never be
// packed into itself. At most TOLTAR_LEFT_OUT_MAX identities are kept; -1,
// or 0 when they are all taken or id is unknown.
constexpr int TOLTAR_LEFT_OUT_MAX = 2;
int toltar_leave_out(toltar* reader, const tol_file_id& id);

// A regular file that held fewer bytes, once read, than its header announced:
// zeros stand for the rest in the stream.
struct toltar_shrunk {
  toltar_shrunk* next;
  char path[PATH_BYTES_MAX];  // member path
  std::int64_t expected;      // size in the header
  std::int64_t read;          // bytes the file still held
};

// An entry of a directory's listing that no longer existed when it was
// opened (file or path not found): left out of the stream.
struct toltar_removed {
  toltar_removed* next;
  char path[PATH_BYTES_MAX];  // member path
};

// A directory that is one of its own ancestors in the walk (reached through
// a link or junction): left out of the stream, with what is under it.
struct toltar_loop {
  toltar_loop* next;
  char path[PATH_BYTES_MAX];    // member path of the entry that leads back
  char target[PATH_BYTES_MAX];  // member path of the ancestor it leads to
};

// An entry that is, or leads to, what toltar_leave_out named: left out of
// the stream, with what is under it.
struct toltar_left_out {
  toltar_left_out* next;
  char path[PATH_BYTES_MAX];  // member path of the entry
};

// What a reader met that the user should hear of. Each list is in stream
// order and owned by the notes.
struct toltar_notes {
  toltar_shrunk* shrunk;        // files filled with zeros
  toltar_removed* removed;      // entries removed while their directory was read
  toltar_loop* loops;           // links back to an ancestor, not read again
  toltar_left_out* left_out;    // the tool's own output, met through a link
  char failed[PATH_BYTES_MAX];  // member path that could not be described, listed,
                                // opened or read; empty when none
  unsigned long failed_error;   // the system's error code for it
};

// Moves what the reader noted into *notes, replacing what they held (which
// must have been released); the reader keeps nothing of it.
void toltar_take_notes(toltar* reader, toltar_notes* notes);

// Releases the lists of the notes and empties them.
void toltar_notes_free(toltar_notes* notes);

// Members whose header the reader has produced so far.
std::uint64_t toltar_members(const toltar* reader);

// Directory stack of the reader.
int toltar_stack_init(toltar_node** stack);                    // -1; 0 when stack is null
int toltar_stack_push(toltar_node** stack, toltar_frame* f);   // -1; 0 on failure
int toltar_stack_pop(toltar_node** stack, toltar_frame** f);   // -1 popped, -2 empty, 0 bad args
int toltar_stack_free(toltar_node* top);                       // releases the nodes only; -1

// ---------------------------------------------------------------------------
// Packer
// ---------------------------------------------------------------------------

// Writes a tar archive of source (relative to the working directory) into the
// file archive, created or truncated. Neither the archive nor the directory
// it is written into is packed, wherever a link below source leads to them
// (noted as left out): the tool's output is never packed into itself. -1 when the whole archive was written;
// 0 after one message on standard output on any failure, the file then
// emptied (a failed run leaves no partial archive behind; the empty file
// stays). When notes is given, it receives what the reader noted (release it
// with toltar_notes_free), on success and on failure alike.
int tar_dir(const char* archive, const char* source, toltar_notes* notes = nullptr);

// As tar_dir, but the archive is written to a new file of a temporary name in
// the same directory, created so that it cannot be an existing file or link,
// and moved over the name archive only once it is complete and closed. On any
// failure the temporary file is deleted and a file of the name archive is
// left as it was. The temporary name is archive followed by at most
// TAR_REPLACE_SUFFIX_MAX characters (".<process id>-<n>.tmp").
constexpr std::size_t TAR_REPLACE_SUFFIX_MAX = 18;
int tar_dir_replace(const char* archive, const char* source, toltar_notes* notes = nullptr);

// Progress of tar_dir, for a display: called after each piece pulled from the
// reader with the source, the members begun and the bytes so far (done false),
// and with done true before tar_dir prints a message or returns. Null (the
// default): nothing is reported.
using tar_progress_fn = void (*)(const char* source, std::uint64_t members, std::uint64_t bytes,
                                 bool done);
extern tar_progress_fn tar_dir_progress;
