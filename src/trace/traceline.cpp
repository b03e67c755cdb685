// Trace lines read back into their fields: the prefix that log_print writes
// ("%s%c%04d%04d %s %s: " in shared mode, "%s%c%04d%04d %s: " in private
// mode, each with " [L%d]" after the function when a failure was pending),
// the start banner and the reset line.
#include "trace/traceline.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kStampSize = 19;  // "2005/01/17 22:38:42"
constexpr const char* kBannerStart = "********* ";
constexpr const char* kBannerMark = " START OF APPLICATION \"";
constexpr const char* kResetStart = ">>>>>>>>> LOG VARS RESET USING PREF, ";

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

int digits_value(const char* text, std::size_t count) {
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// "YYYY/MM/DD HH:MM:SS": digits where the date formatter puts them, of a
// date and time that exist, as the formatter writes them from the clock.
bool is_stamp(const char* text, std::size_t size) {
  if (size < kStampSize) return false;
  // Every place but the separators' holds a digit.
  static constexpr uint32_t kSeparators = 1u << 4 | 1u << 7 | 1u << 10 | 1u << 13 | 1u << 16;
  for (std::size_t i = 0; i < kStampSize; ++i)
    if (!(kSeparators >> i & 1) && !is_digit(text[i])) return false;
  if (text[4] != '/' || text[7] != '/' || text[10] != ' ' || text[13] != ':' || text[16] != ':') return false;
  return trace_real_time(digits_value(text, 4), digits_value(text + 5, 2), digits_value(text + 8, 2),
                         digits_value(text + 11, 2), digits_value(text + 14, 2), digits_value(text + 17, 2));
}

bool starts_with(const char* text, std::size_t size, const char* prefix) {
  // The first letter alone tells most lines apart.
  std::size_t n = std::strlen(prefix);
  return size >= n && text[0] == prefix[0] && std::memcmp(text, prefix, n) == 0;
}

// The part before ": " that follows the codes: "[tag ]fn[ [L%d]]".
bool split_head(const char* head, std::size_t size, trace_fields& out) {
  if (size >= 4 && head[size - 1] == ']') {
    // " [L<digits>]" at the end
    std::size_t open = size - 1;
    while (open > 0 && head[open] != '[') --open;
    if (open >= 2 && head[open - 1] == ' ' && head[open + 1] == 'L' && open + 2 < size - 1) {
      std::size_t ndigits = size - 1 - (open + 2);
      bool all = ndigits <= 9;
      for (std::size_t i = open + 2; all && i < size - 1; ++i) all = is_digit(head[i]);
      if (all) {
        out.errloc = digits_value(head + open + 2, ndigits);
        size = open - 1;
      }
    }
  }
  if (size == 0) return false;
  // The function name is the last word; the process tag, when there is one,
  // is everything before it.
  std::size_t space = size;
  while (space > 0 && head[space - 1] != ' ') --space;
  out.fn = {head + space, size - space};
  if (out.fn.size == 0) return false;
  if (space > 0) out.tag = {head, space - 1};
  return true;
}

}  // namespace

int trace_days_in_month(long long year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

bool trace_real_time(long long year, int month, int day, int hour, int minute, int second) {
  return day >= 1 && day <= trace_days_in_month(year, month) && hour >= 0 && hour <= 23 && minute >= 0 &&
         minute <= 59 && second >= 0 && second <= 59;
}

trace_fields trace_parse_line(const char* line, std::size_t size) {
  trace_fields out;
  if (size > 0 && line[size - 1] == '\r') --size;
  if (size == 0) {
    out.kind = trace_kind::blank;
    return out;
  }
  if (starts_with(line, size, kResetStart)) {
    out.kind = trace_kind::reset;
    out.message = {line, size};
    return out;
  }
  if (starts_with(line, size, kBannerStart)) {
    const char* stamp = line + std::strlen(kBannerStart);
    std::size_t rest = size - std::strlen(kBannerStart);
    std::size_t mark = std::strlen(kBannerMark);
    if (is_stamp(stamp, rest) && rest >= kStampSize + mark &&
        std::memcmp(stamp + kStampSize, kBannerMark, mark) == 0) {
      out.kind = trace_kind::banner;
      out.stamp = {stamp, kStampSize};
      const char* label = stamp + kStampSize + mark;
      const char* end = line + size;
      const char* quote = static_cast<const char*>(std::memchr(label, '"', end - label));
      out.program = {label, static_cast<std::size_t>((quote ? quote : end) - label)};
      out.message = {line, size};
      return out;
    }
    return out;
  }
  // stamp, blank, letter, 8 digits, blank
  constexpr std::size_t kCodes = kStampSize + 1 + 1 + 8 + 1;
  if (!is_stamp(line, size) || size < kCodes || line[kStampSize] != ' ' ||
      line[kCodes - 1] != ' ')
    return out;
  for (std::size_t i = kStampSize + 2; i < kCodes - 1; ++i)
    if (!is_digit(line[i])) return out;
  const char* head = line + kCodes;
  const char* end = line + size;
  const char* colon = nullptr;
  for (const char* p = head; p < end; ++p) {
    if (*p == ':' && (p + 1 == end || p[1] == ' ')) {
      colon = p;
      break;
    }
  }
  if (colon == nullptr || !split_head(head, colon - head, out)) return trace_fields{};
  out.kind = trace_kind::line;
  out.stamp = {line, kStampSize};
  out.letter = line[kStampSize + 1];
  out.module = digits_value(line + kStampSize + 2, 4);
  out.site = digits_value(line + kStampSize + 6, 4);
  const char* message = colon + 1 < end ? colon + 2 : end;
  out.message = {message, static_cast<std::size_t>(end - message)};
  return out;
}
