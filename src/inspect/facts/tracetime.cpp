// Trace times and the time zone rules of the run record.
#include "inspect/facts/tracetime.h"

#include <cstdio>

#include "trace/traceline.h"

using nlohmann::json;

namespace {

// The digits of "YYYY/MM/DD HH:MM:SS" at their places, whatever separates
// them; false when one is not a digit.
struct fields {
  int year, month, day, hour, minute, second;
};
bool read_fields(std::string_view s, fields& f) {
  if (s.size() < 19) return false;
  auto num = [&](std::size_t at, std::size_t len) {
    int v = 0;
    for (std::size_t i = at; i < at + len; ++i) {
      if (s[i] < '0' || s[i] > '9') return -1;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  f = {num(0, 4), num(5, 2), num(8, 2), num(11, 2), num(14, 2), num(17, 2)};
  return f.year >= 0 && f.month >= 0 && f.day >= 0 && f.hour >= 0 && f.minute >= 0 && f.second >= 0;
}

// The moment of a change in a year, in local seconds.
int64_t change_seconds(int64_t year, const zone_change& c) {
  int64_t first = days_from_civil(year, c.month, 1);
  int first_weekday = static_cast<int>(((first + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
  int day = 1 + (c.day_of_week - first_weekday + 7) % 7 + (c.week - 1) * 7;
  while (day > trace_days_in_month(year, c.month)) day -= 7;
  return (first + day - 1) * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
}

bool in_range(const json& v, const zone_range& range, int& out) {
  if (!integer_in(v, range.low, range.high)) return false;
  out = v.get<int>();
  return true;
}

std::optional<zone_change> change_of(const json& v) {
  if (!v.is_object()) return std::nullopt;
  zone_change c;
  for (const zone_field& f : kZoneChangeFields)
    if (!in_range(v.value(std::string(f.key), json()), f.range, c.*f.member)) return std::nullopt;
  return c;
}

// The offset from UTC in minutes of a local time counted as stamp_seconds
// counts. A time that occurs twice as daylight time ends is taken as its
// first occurrence (daylight time).
int offset_minutes(const zone_rules& zone, int64_t local_seconds) {
  if (!zone.begins || !zone.ends) return zone.standard_offset;
  int64_t days = local_seconds >= 0 ? local_seconds / 86400 : (local_seconds - 86399) / 86400;
  int64_t year;
  int month, day;
  civil_from_days(days, year, month, day);
  int64_t begins = change_seconds(year, *zone.begins), ends = change_seconds(year, *zone.ends);
  // Northern zones have daylight time inside the year, southern ones across its turn.
  bool daylight = begins < ends ? local_seconds >= begins && local_seconds < ends
                                : local_seconds >= begins || local_seconds < ends;
  return daylight ? zone.daylight_offset : zone.standard_offset;
}

}  // namespace

bool integer_in(const json& v, int64_t low, int64_t high) {
  if (!v.is_number_integer()) return false;
  // A number above INT64_MAX is held unsigned: out of every range, never
  // read as a negative one (2^64-1 is not -1).
  if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
  int64_t n = v.get<int64_t>();
  return n >= low && n <= high;
}

std::optional<zone_rules> zone_rules_of(const json& v) {
  zone_rules z;
  // Every field is there, null where there is no daylight time: a field
  // left out is not taken for "no daylight time".
  if (!v.is_object() || !v.contains("daylight_begins") || !v.contains("daylight_ends") ||
      !v.contains("daylight_offset_minutes") ||
      !in_range(v.value("standard_offset_minutes", json()), kZoneOffset, z.standard_offset))
    return std::nullopt;
  const json& begins = v["daylight_begins"];
  const json& ends = v["daylight_ends"];
  if (begins.is_null() && ends.is_null()) return z;
  // Both changes and the daylight offset, or no daylight time at all: no
  // offset is made up from half a rule.
  z.begins = change_of(begins);
  z.ends = change_of(ends);
  if (!z.begins || !z.ends || !in_range(v["daylight_offset_minutes"], kZoneOffset, z.daylight_offset))
    return std::nullopt;
  return z;
}

int64_t days_from_civil(int64_t year, int month, int day) {
  int64_t y = year - (month <= 2);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t days, int64_t& year, int& month, int& day) {
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = yoe + era * 400 + (month <= 2);
}

int64_t stamp_seconds(std::string_view text) {
  fields f;
  if (!read_fields(text, f) || f.year < 1970 || !trace_real_time(f.year, f.month, f.day, f.hour, f.minute, f.second))
    return -1;
  return days_from_civil(f.year, f.month, f.day) * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
}

std::string iso_local(std::string_view stamp, const zone_rules* zone) {
  fields f;
  if (!read_fields(stamp, f)) return std::string(stamp);
  char text[40];
  int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute,
                        f.second);
  int64_t seconds = stamp_seconds(stamp);
  if (zone != nullptr && seconds >= 0) {
    int offset = offset_minutes(*zone, seconds);
    int magnitude = offset < 0 ? -offset : offset;
    std::snprintf(text + n, sizeof text - n, "%c%02d:%02d", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  }
  return text;
}

bool is_iso_time(std::string_view text) {
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
  static constexpr std::string_view kOffset = "+dd:dd";
  auto fits = [&](std::string_view shape, std::size_t at) {
    for (std::size_t i = 0; i < shape.size(); ++i) {
      char c = text[at + i];
      if (shape[i] == 'd' ? c < '0' || c > '9' : shape[i] == '+' ? c != '+' && c != '-' : c != shape[i]) return false;
    }
    return true;
  };
  if (text.size() < kShape.size() || !fits(kShape, 0)) return false;
  std::string_view rest = text.substr(kShape.size());
  return rest.empty() || rest == "Z" || (rest.size() == kOffset.size() && fits(kOffset, kShape.size()));
}

bool is_real_time(std::string_view text) {
  if (!is_iso_time(text) || text.size() == 19 || stamp_seconds(text) < 0) return false;
  if (text.back() == 'Z') return true;
  int hours = (text[20] - '0') * 10 + (text[21] - '0'), minutes = (text[23] - '0') * 10 + (text[24] - '0');
  return minutes <= 59 && hours * 60 + minutes <= kZoneOffset.high;
}

std::string stamp_text(std::string_view iso) {
  if (!is_iso_time(iso)) return std::string(iso);
  std::string text(iso.substr(0, 19));
  text[4] = text[7] = '/';
  text[10] = ' ';
  return text;
}
