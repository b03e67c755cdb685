// Trace times: the collecting machine's local time as the trace files write
// it ("2026/12/15 17:31:15"), counted in seconds and shown as ISO 8601 with
// the offset from UTC that the machine's time zone rules give for the moment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// A change between standard and daylight time: the weekday (0: Sunday) of
// the week of the month (5: the last), at a local time.
struct zone_change {
  int month = 0, week = 0, day_of_week = 0, hour = 0, minute = 0, second = 0;
};

// A run record's "time_zone": offsets in minutes east of UTC; daylight time
// begins at a local standard time and ends at a local daylight time.
struct zone_rules {
  int standard_offset = 0;
  int daylight_offset = 0;
  std::optional<zone_change> begins, ends;  // both, or neither for no daylight time
};

// The values a run record's "time_zone" may hold: those a Windows
// TIME_ZONE_INFORMATION describes. Offsets (the negated sums of its biases)
// stay within a day of UTC; each change's fields are those of a SYSTEMTIME
// in the "weekday of the week of the month" form (wDay the week, 5 the last).
struct zone_range {
  int low, high;
};
constexpr zone_range kZoneOffset = {-24 * 60, 24 * 60};
struct zone_field {
  std::string_view key;
  zone_range range;
  int zone_change::*member;
};
constexpr zone_field kZoneChangeFields[] = {
    {"month", {1, 12}, &zone_change::month},   {"week", {1, 5}, &zone_change::week},
    {"day_of_week", {0, 6}, &zone_change::day_of_week}, {"hour", {0, 23}, &zone_change::hour},
    {"minute", {0, 59}, &zone_change::minute}, {"second", {0, 59}, &zone_change::second},
};

// True for an integer from low to high; a number beyond the 64-bit signed
// range (held unsigned) is in none.
bool integer_in(const nlohmann::json& v, int64_t low, int64_t high);

// The rules of a run record's "time_zone": its four fields all there, every
// value in range, and either both daylight changes with the daylight offset
// or neither change. None otherwise, or when it is missing or null.
std::optional<zone_rules> zone_rules_of(const nlohmann::json& v);

// Days since 1970-01-01 of a date (proleptic Gregorian), and the date of
// such a count.
int64_t days_from_civil(int64_t year, int month, int day);
void civil_from_days(int64_t days, int64_t& year, int& month, int& day);

// Seconds since 1970 of "YYYY/MM/DD HH:MM:SS" (or the same digits as ISO
// 8601) read as if UTC: trace times are local, so only differences and the
// wall clock count; -1 when malformed, not a real date and time, or before
// 1970 (earlier than any clock of the collector, which counts from 1970).
int64_t stamp_seconds(std::string_view text);

// "YYYY/MM/DD HH:MM:SS" as "YYYY-MM-DDTHH:MM:SS+hh:mm", with the offset the
// rules give; without rules, or for a time that stamp_seconds does not
// count, without an offset. A text that is not a trace time is returned as it is.
std::string iso_local(std::string_view stamp, const zone_rules* zone);

// True for "YYYY-MM-DDTHH:MM:SS" followed by "Z", "+hh:mm", "-hh:mm" or
// nothing, with digits where they belong.
bool is_iso_time(std::string_view text);

// True for an ISO 8601 time (is_iso_time) that stamp_seconds counts, with
// "Z" or an offset of at most a day whose minutes are 0 to 59: a time the
// collector can have written.
bool is_real_time(std::string_view text);

// An ISO 8601 time as the trace files write it, "YYYY/MM/DD HH:MM:SS"; the
// text as it is when it is not one.
std::string stamp_text(std::string_view iso);
