// The run record read back: a first pass counts the nesting without building
// anything, a second builds the value, then every field the summary knows is
// checked against the record's layout and left out when its type or its
// value is not one the layout allows.
#include "inspect/archive/record.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string_view>
#include <vector>

#include "inspect/facts/tracetime.h"

using nlohmann::json;

namespace {

constexpr std::size_t kIgnoredShown = 20;  // fields left out that are named
constexpr std::size_t kErrorShown = 200;   // characters of the parser's reason kept

enum class kind {
  text, number, integer, flag, object, list, text_or_null, number_or_null, integer_or_null, object_or_null, scalar,
  time,  // text: an ISO 8601 time of a real date (is_real_time)
};

// The record's layout: a field's path, "[]" for each element of a list and
// "*" for any key, and the type it must have. Fields not listed are kept as
// they are (a newer collector may add some); they are bounded by the depth.
// A required field's object is left out without it; an integer is refused
// outside low to high, a text that is none of values (blank-separated) when
// they are given.
struct field {
  std::string path;
  kind type;
  bool required = false;
  int64_t low = INT64_MIN, high = INT64_MAX;
  std::string_view values = {};
};

const std::vector<field>& layout() {
  static const std::vector<field> rows = [] {
    const zone_range offset = kZoneOffset;
    std::vector<field> r = {
        {"format", kind::number},
        {"tool", kind::object}, {"tool.title", kind::text}, {"tool.program", kind::text},
        {"started", kind::object}, {"started.utc", kind::time}, {"started.local", kind::time},
        {"started.time_zone", kind::text},
        {"ended", kind::object}, {"ended.utc", kind::time}, {"ended.local", kind::time},
        {"ended.time_zone", kind::text},
        {"time_zone", kind::object_or_null},
        {"time_zone.standard_offset_minutes", kind::integer, true, offset.low, offset.high},
        {"time_zone.daylight_offset_minutes", kind::integer_or_null, true, offset.low, offset.high},
        {"time_zone.daylight_begins", kind::object_or_null, true}, {"time_zone.daylight_ends", kind::object_or_null, true},
        {"host", kind::object}, {"host.name", kind::text}, {"host.file_name_part", kind::text},
        {"installation", kind::object}, {"installation.directory", kind::text, true},
        {"installation.source", kind::text, true},
        {"daemon_directory", kind::object}, {"daemon_directory.directory", kind::text, true},
        {"daemon_directory.source", kind::text, true},
        {"settings", kind::object}, {"settings.preference_file", kind::text_or_null},
        {"settings.*", kind::object}, {"settings.*.value", kind::number_or_null, true},
        {"settings.*.source", kind::text, true},
        {"settings.node", kind::object}, {"settings.node.*", kind::object_or_null},
        {"settings.node.*.value", kind::scalar, true}, {"settings.node.*.source", kind::text, true},
        {"settings.node.*.port", kind::number_or_null},
        {"answer", kind::text, false, INT64_MIN, INT64_MAX, "yes no end_of_input"},
        {"steps", kind::list}, {"steps[]", kind::object}, {"steps[].name", kind::text},
        {"steps[].status", kind::text, false, INT64_MIN, INT64_MAX, "done failed not_run"},
        {"steps[].duration_ms", kind::integer}, {"steps[].members", kind::integer}, {"steps[].bytes", kind::integer},
        {"steps[].exit_status", kind::number_or_null}, {"steps[].stopped_at_limit", kind::flag},
        {"steps[].program_missing", kind::flag},
        {"notes", kind::list}, {"notes[]", kind::object}, {"notes[].kind", kind::text},
        {"notes[].path", kind::text}, {"notes[].member", kind::text}, {"notes[].target", kind::text},
        {"notes[].figures", kind::object}, {"notes[].figures.*", kind::number},
        {"console", kind::list}, {"console[]", kind::text},
    };
    // Each daylight change: the fields of a SYSTEMTIME, each in its range.
    for (const char* change : {"time_zone.daylight_begins", "time_zone.daylight_ends"})
      for (const zone_field& f : kZoneChangeFields)
        r.push_back({std::string(change) + "." + std::string(f.key), kind::integer, true, f.range.low, f.range.high});
    return r;
  }();
  return rows;
}

const field* layout_of(std::string_view path) {
  for (const field& f : layout())
    if (f.path == path) return &f;
  return nullptr;
}

bool has_type(const json& v, kind k) {
  switch (k) {
    case kind::text: return v.is_string();
    case kind::number: return v.is_number();
    case kind::integer: return v.is_number_integer();
    case kind::flag: return v.is_boolean();
    case kind::object: return v.is_object();
    case kind::list: return v.is_array();
    case kind::text_or_null: return v.is_string() || v.is_null();
    case kind::number_or_null: return v.is_number() || v.is_null();
    case kind::integer_or_null: return v.is_number_integer() || v.is_null();
    case kind::object_or_null: return v.is_object() || v.is_null();
    case kind::scalar: return v.is_primitive();
    case kind::time: return v.is_string();
  }
  return false;
}

const char* type_name(const json& v) {
  switch (v.type()) {
    case json::value_t::string: return "text";
    case json::value_t::boolean: return "true or false";
    case json::value_t::object: return "an object";
    case json::value_t::array: return "a list";
    case json::value_t::null: return "null";
    default: return "a number";
  }
}

const char* wanted_name(kind k) {
  switch (k) {
    case kind::text: return "text";
    case kind::number: return "a number";
    case kind::integer: return "a whole number";
    case kind::flag: return "true or false";
    case kind::object: return "an object";
    case kind::list: return "a list";
    case kind::text_or_null: return "text or null";
    case kind::number_or_null: return "a number or null";
    case kind::integer_or_null: return "a whole number or null";
    case kind::object_or_null: return "an object or null";
    case kind::scalar: return "a text, number, true, false or null";
    case kind::time: return "text";
  }
  return "";
}

// Why a value of the right type is refused, or nothing.
std::string value_refused(const json& v, const field& f) {
  bool integer = f.type == kind::integer || f.type == kind::integer_or_null;
  if (integer && v.is_number_integer() && !integer_in(v, f.low, f.high))
    return v.dump() + " is outside " + std::to_string(f.low) + " to " + std::to_string(f.high);
  if (f.type == kind::time && !is_real_time(v.get_ref<const std::string&>()))
    return "not a real date and time from 1970 on";
  if (!f.values.empty() && v.is_string()) {
    std::string_view rest = f.values;
    while (!rest.empty()) {
      std::string_view one = rest.substr(0, rest.find(' '));
      if (v.get_ref<const std::string&>() == one) return "";
      rest.remove_prefix(std::min(rest.size(), one.size() + 1));
    }
    return "text other than " + std::string(f.values);
  }
  return "";
}

class checker {
 public:
  std::vector<std::string> shown;
  std::size_t count = 0;

  // Checks the fields of value (an object or a list whose layout is at
  // pattern) and removes those refused. Recursion follows the layout, which
  // is a few levels deep.
  void check(json& value, const std::string& pattern, const std::string& path) {
    if (value.is_array()) {
      std::string element = pattern + "[]";
      const field* f = layout_of(element);
      if (f == nullptr) return;
      json kept = json::array();
      for (std::size_t i = 0; i < value.size(); ++i) {
        std::string at = path + "[" + std::to_string(i) + "]";
        if (accept(value[i], *f, element, at)) kept.push_back(std::move(value[i]));
      }
      value = std::move(kept);
      return;
    }
    std::vector<std::string> wrong;
    for (auto& [key, child] : value.items()) {
      std::string exact = pattern.empty() ? key : pattern + "." + key;
      const field* f = layout_of(exact);
      std::string child_pattern = exact;
      if (f == nullptr && !pattern.empty()) {
        child_pattern = pattern + ".*";
        f = layout_of(child_pattern);
      }
      if (f != nullptr && !accept(child, *f, child_pattern, path.empty() ? key : path + "." + key))
        wrong.push_back(key);
    }
    for (const std::string& key : wrong) value.erase(key);
  }

  // Notes a field left out and why.
  void refuse(const std::string& path, const std::string& why) {
    if (shown.size() < kIgnoredShown) shown.push_back(path + ": " + why);
    ++count;
  }

 private:
  bool accept(json& value, const field& f, const std::string& pattern, const std::string& path) {
    if (!has_type(value, f.type)) {
      refuse(path, std::string(type_name(value)) + " where " + wanted_name(f.type) + " is expected");
      return false;
    }
    if (std::string why = value_refused(value, f); !why.empty()) {
      refuse(path, why);
      return false;
    }
    if (!value.is_structured()) return true;
    check(value, pattern, path);
    if (!value.is_object()) return true;
    // Its required fields, those refused above included.
    for (const field& child : layout()) {
      if (!child.required || child.path.size() <= pattern.size() + 1 || child.path.compare(0, pattern.size(), pattern) != 0 ||
          child.path[pattern.size()] != '.')
        continue;
      std::string key = child.path.substr(pattern.size() + 1);
      if (key.find_first_of(".[") != std::string::npos || value.contains(key)) continue;
      refuse(path, "left out without its " + key);
      return false;
    }
    return true;
  }
};

// Counts the nesting while the parser reads, and stops it past the bound;
// builds nothing.
class depth_gauge : public nlohmann::json_sax<json> {
 public:
  bool too_deep = false;
  std::string error;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    return false;
  }

 private:
  int depth_ = 0;
  bool enter() {
    too_deep = ++depth_ > kRecordMaxDepth;
    return !too_deep;
  }
  bool leave() {
    --depth_;
    return true;
  }
};

run_record unreadable(std::string why) {
  run_record r;
  if (why.size() > kErrorShown) why = why.substr(0, kErrorShown) + "...";
  r.error = std::move(why);
  r.record = nullptr;
  return r;
}

}  // namespace

run_record read_run_record(const std::string& text) {
  try {
    depth_gauge gauge;
    if (!json::sax_parse(text, &gauge)) {
      if (gauge.too_deep)
        return unreadable("nested deeper than " + std::to_string(kRecordMaxDepth) + " levels");
      // "[json.exception.parse_error.101] parse error at ...": the reason
      // without the library's tag.
      std::string why = gauge.error;
      std::size_t tag = why.find("] ");
      return unreadable(tag == std::string::npos ? why : why.substr(tag + 2));
    }
    run_record r;
    r.record = json::parse(text, nullptr, false);
    if (!r.record.is_object()) return unreadable(std::string("not an object but ") + type_name(r.record));
    checker c;
    c.check(r.record, "", "");
    // Time zone rules whose fields are each in range but that give no
    // offset as a whole: half a rule is no rule.
    const json& zone = r.record.value("time_zone", json());
    if (zone.is_object() && !zone_rules_of(zone)) {
      c.refuse("time_zone", "one daylight change without the other, or without the daylight offset");
      r.record.erase("time_zone");
    }
    r.ignored = std::move(c.shown);
    if (c.count > r.ignored.size())
      r.ignored.push_back("and " + std::to_string(c.count - r.ignored.size()) + " more");
    r.readable = true;
    return r;
  } catch (const std::exception& e) {
    return unreadable(e.what());
  }
}
