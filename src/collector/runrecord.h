// The run record: what the run did and where its settings came from, kept
// while it goes and written as tolinfo\runinfo.json just before the
// information directory is packed, so that the archive explains itself.
// Nothing here stops the run: a record that cannot be kept or written is
// traced and the run goes on.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "collector/netcheck.h"

// Takes the start time, the product title and the program name.
void record_start(const char* title, const char* program);

// Takes what the start-up found: the installation and daemon directories
// and their sources, the trace settings ("<prefix>LOGLEVEL", "<prefix>MASK",
// MAX_LOGSIZE) and the network check's time limit ("<prefix>CHKTIMEOUT")
// with where each came from (a refused time limit, not a whole number or out
// of range, is recorded with its text, source and reason, beside the default
// in effect), the preference file read and the node settings.
void record_startup(const char* prefix);

// The user's answer to the question.
enum class run_answer { yes, no, end_of_input };
void record_answer(run_answer answer);

// The tick count in milliseconds that steps are timed with: the system's
// 64-bit count unless a test replaces it. (The 32-bit count wraps every
// 49.7 days.)
extern std::uint64_t (*record_clock)();

// One step of the run, named after the member of the archive it makes.
struct run_step {
  const char* name;
  std::uint64_t begun_ms;  // tick count when it began
};
run_step step_begin(const char* name);
// The step ended: "done" when ok, else "failed".
void step_end(const run_step& step, bool ok);
// A directory's packing ended; its member and byte counts are those the
// packer reported last (see record_track_packing).
void step_packed(const run_step& step, bool ok);
// The network check ended as outcome tells.
void step_network(const run_step& step, const netcheck_outcome& outcome);
// A step the run did not take.
void step_not_run(const char* name);

// Makes the packer's progress reports reach the record (the members and
// bytes of each archive), passing them on to the display installed before,
// if any.
void record_track_packing();

// One figure of a note: a name and a number.
struct note_figure {
  const char* name;
  long long value;
};

// What one console note is about: the path it names on disk, the member
// path in the archive (or null), the place on disk it leads to (or null) and
// its figures.
struct note_subject {
  const char* path;
  const char* member;
  const char* target;
  std::initializer_list<note_figure> figures;
};

// Prints one console note (a printf pattern and its arguments, through
// con_printf) and records it with its kind and subject.
void record_note(const char* kind, const note_subject& subject, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The record as pretty-printed JSON (2-space indent, UTF-8), with the end
// time and the console transcript taken now; host_found is the local host
// name as found, host_part the part of it in the archive's name. False, with
// text empty, when it could not be composed.
bool record_text(std::string& text, const char* host_found, const char* host_part);

// Writes the record into the file path (created or truncated). False after
// a trace line at level 10 when it could not be written whole; no partial
// file is left.
bool record_write(const char* path, const char* host_found, const char* host_part);

// ISO 8601 texts of the moment utc (100-nanosecond intervals since
// 1601-01-01, as a FILETIME counts): "2005-01-17T22:38:42Z" in utc_text and
// the local time offset_minutes east of UTC with its offset,
// "2005-01-17T23:38:42+01:00", in local_text. False when the moment cannot
// be converted (the texts are then empty).
bool record_time_texts(std::uint64_t utc, int offset_minutes, char (&utc_text)[32],
                       char (&local_text)[40]);

// The record's "time_zone" for the zone's rules as the system gives them,
// as JSON text: offsets, and the weekday rules of daylight time's begin and
// end; "null" when they are fixed dates.
struct _TIME_ZONE_INFORMATION;
std::string record_zone_text(const _TIME_ZONE_INFORMATION& zone);
