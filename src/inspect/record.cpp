// The run record read back: a first pass counts the nesting without building
// anything, a second builds the value, then every field the summary knows is
// checked against the record's layout and left out when its type differs.
#include "inspect/record.h"

#include <array>
#include <exception>
#include <string_view>
#include <vector>

using nlohmann::json;

namespace {

// Bounds the entries named in run_record::ignored; misfits beyond it are still counted and told in
// one closing entry.
constexpr std::size_t kIgnoredShown = 20;  // fields left out that are named
constexpr std::size_t kErrorShown = 200;   // characters of the parser's reason kept

// The "_or_null" kinds accept a JSON null beside their plain kind; a field listed with the plain
// kind is dropped when it is null. A new kind needs a case in both has_type and wanted_name.
enum class kind { text, number, flag, object, list, text_or_null, number_or_null, object_or_null, scalar };

// The record's layout: a field's path, "[]" for each element of a list and
// "*" for any key, and the type it must have. Fields not listed are kept as
// they are (a newer collector may add some); they are bounded by the depth.
struct field {
  std::string_view path;
  kind type;
};
// Paths are compared as whole strings, so the order of the entries does not matter. A nested field
// is reached through its parents, which must be listed too: without "steps" and "steps[]", the
// entry "steps[].name" would not be consulted.
constexpr std::array kLayout = {
    field{"format", kind::number},
    field{"tool", kind::object}, field{"tool.title", kind::text}, field{"tool.program", kind::text},
    field{"started", kind::object}, field{"started.utc", kind::text}, field{"started.local", kind::text},
    field{"started.time_zone", kind::text},
    field{"ended", kind::object}, field{"ended.utc", kind::text}, field{"ended.local", kind::text},
    field{"ended.time_zone", kind::text},
    field{"time_zone", kind::object_or_null}, field{"time_zone.standard_offset_minutes", kind::number},
    field{"time_zone.daylight_offset_minutes", kind::number_or_null},
    field{"time_zone.daylight_begins", kind::object_or_null}, field{"time_zone.daylight_begins.*", kind::number},
    field{"time_zone.daylight_ends", kind::object_or_null}, field{"time_zone.daylight_ends.*", kind::number},
    field{"host", kind::object}, field{"host.name", kind::text}, field{"host.file_name_part", kind::text},
    field{"installation", kind::object}, field{"installation.directory", kind::text},
    field{"installation.source", kind::text},
    field{"daemon_directory", kind::object}, field{"daemon_directory.directory", kind::text},
    field{"daemon_directory.source", kind::text},
    field{"settings", kind::object}, field{"settings.preference_file", kind::text_or_null},
    field{"settings.*", kind::object}, field{"settings.*.value", kind::number_or_null},
    field{"settings.*.source", kind::text},
    field{"settings.node", kind::object}, field{"settings.node.*", kind::object_or_null},
    field{"settings.node.*.value", kind::scalar}, field{"settings.node.*.source", kind::text},
    field{"settings.node.*.port", kind::number_or_null},
    field{"answer", kind::text},
    field{"steps", kind::list}, field{"steps[]", kind::object}, field{"steps[].name", kind::text},
    field{"steps[].status", kind::text}, field{"steps[].duration_ms", kind::number},
    field{"steps[].members", kind::number}, field{"steps[].bytes", kind::number},
    field{"steps[].exit_status", kind::number_or_null}, field{"steps[].stopped_at_limit", kind::flag},
    field{"steps[].program_missing", kind::flag},
    field{"notes", kind::list}, field{"notes[]", kind::object}, field{"notes[].kind", kind::text},
    field{"notes[].path", kind::text}, field{"notes[].member", kind::text}, field{"notes[].target", kind::text},
    field{"notes[].figures", kind::object}, field{"notes[].figures.*", kind::number},
    field{"console", kind::list}, field{"console[]", kind::text},
};

// Returns null for a path that is not in the layout. The checker takes that as "try the wildcard"
// or, failing that, "keep the value unchecked".
const field* layout_of(std::string_view path) {
  for (const field& f : kLayout)
    if (f.path == path) return &f;
  return nullptr;
}

// A number passes whatever its size, sign or fraction, so code that needs a whole number or a
// range must still look for itself.
bool has_type(const json& v, kind k) {
  switch (k) {
    case kind::text: return v.is_string();
    case kind::number: return v.is_number();
    case kind::flag: return v.is_boolean();
    case kind::object: return v.is_object();
    case kind::list: return v.is_array();
    case kind::text_or_null: return v.is_string() || v.is_null();
    case kind::number_or_null: return v.is_number() || v.is_null();
    case kind::object_or_null: return v.is_object() || v.is_null();
    case kind::scalar: return v.is_primitive();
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
    // Signed, unsigned and floating-point values are separate types in the library; they share
    // this answer.
    default: return "a number";
  }
}

const char* wanted_name(kind k) {
  switch (k) {
    case kind::text: return "text";
    case kind::number: return "a number";
    case kind::flag: return "true or false";
    case kind::object: return "an object";
    case kind::list: return "a list";
    case kind::text_or_null: return "text or null";
    case kind::number_or_null: return "a number or null";
    case kind::object_or_null: return "an object or null";
    case kind::scalar: return "a text, number, true, false or null";
  }
  return "";
}

class checker {
 public:
  json shown = json::array();
  std::size_t count = 0;

  // Checks the fields of value (an object or a list whose layout is at
  // pattern) and removes those of the wrong type. Recursion follows the
  // layout, which is a few levels deep.
  void check(json& value, const std::string& pattern, const std::string& path) {
    // Accepted elements move to a new list while messages use the index in the record as read:
    // once steps[1] is dropped, the old steps[2] is second in the result, but a misfit inside it
    // is still reported under steps[2].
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
    // Keys are collected first and erased after the loop, because erasing a member while iterating
    // would invalidate the iterator in use.
    std::vector<std::string> wrong;
    for (auto& [key, child] : value.items()) {
      std::string exact = pattern.empty() ? key : pattern + "." + key;
      const field* f = layout_of(exact);
      // An exact entry wins over the wildcard. Inside "settings", the key "node" finds
      // "settings.node", while a key "x" falls back to "settings.*", and its "value" is then
      // looked up as "settings.*.value". At the top level there is no fallback, so an unknown
      // field there stays as it is.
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

 private:
  // Works in turns with check: false tells check to drop this value, while a misfit deeper down
  // removes the deeper field and leaves this one accepted. The pattern follows the layout with its
  // wildcards; the path carries the real keys and indexes for the message.
  bool accept(json& value, const field& f, const std::string& pattern, const std::string& path) {
    if (!has_type(value, f.type)) {
      if (shown.size() < kIgnoredShown)
        shown.push_back(path + ": " + type_name(value) + " where " + wanted_name(f.type) + " is expected");
      // Counted even when the message list is full, so that the closing entry can tell how many
      // were not named.
      ++count;
      return false;
    }
    // A null let through by an "_or_null" kind is not structured, so there is nothing below it to
    // check.
    if (value.is_structured()) check(value, pattern, path);
    return true;
  }
};

// Counts the nesting while the parser reads, and stops it past the bound;
// builds nothing.
class depth_gauge : public nlohmann::json_sax<json> {
 public:
  // Tells a stop at the bound from a syntax error, since sax_parse returns false for both; in the
  // first case the error text stays empty.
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
    // Level 64 still passes and level 65 sets the flag. Returning false ends the parse there, so
    // no later level can overwrite the flag.
    too_deep = ++depth_ > kRecordMaxDepth;
    return !too_deep;
  }
  bool leave() {
    --depth_;
    return true;
  }
};

// The ignored member stays null here, whereas a readable record has a list, possibly empty.
run_record unreadable(std::string why) {
  run_record r;
  // A reason of 250 bytes becomes its first 200 and three dots.
  if (why.size() > kErrorShown) why = why.substr(0, kErrorShown) + "...";
  r.error = std::move(why);
  r.record = nullptr;
  return r;
}

}  // namespace

run_record read_run_record(const std::string& text) {
  try {
    depth_gauge gauge;
    // The gauge has to run before the value is built. Fields outside the layout are kept whole, so
    // this bound is what limits the nesting met by later code that recurses over them.
    if (!json::sax_parse(text, &gauge)) {
      if (gauge.too_deep)
        return unreadable("nested deeper than " + std::to_string(kRecordMaxDepth) + " levels");
      // "[json.exception.parse_error.101] parse error at ...": the reason
      // without the library's tag.
      std::string why = gauge.error;
      std::size_t tag = why.find("] ");
      // Skips the two characters "] " as well, so the reason starts at "parse error at".
      return unreadable(tag == std::string::npos ? why : why.substr(tag + 2));
    }
    run_record r;
    // With exceptions switched off a failure would give a discarded value instead of a throw; the
    // first pass has already accepted the syntax.
    r.record = json::parse(text, nullptr, false);
    // Valid JSON of another type ends here: "[1]" gives "not an object but a list".
    if (!r.record.is_object()) return unreadable(std::string("not an object but ") + type_name(r.record));
    checker c;
    c.check(r.record, "", "");
    r.ignored = std::move(c.shown);
    // With 23 misfits the list holds 20 messages, then "and 3 more".
    if (c.count > r.ignored.size())
      r.ignored.push_back("and " + std::to_string(c.count - r.ignored.size()) + " more");
    r.readable = true;
    return r;
  } catch (const std::exception& e) {
    // An exception from the library or the standard containers becomes a reason, so the caller has
    // one way of learning about failure.
    return unreadable(e.what());
  }
}
