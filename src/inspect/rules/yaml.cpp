// The rule file's YAML through libfyaml's event parser, which holds to the
// YAML test suite. Only the events' kinds, anchors and marks are used: the
// texts of scalars are yaml-cpp's to read (this parser's version gives some
// quoted and block scalars wrongly).
#include "inspect/rules/yaml.h"

#include <libfyaml.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "inspect/common/utf8.h"

namespace {

struct refusal {
  int line;
  std::string reason;
};

int line_of(const fy_mark* mark) { return mark ? mark->line + 1 : 0; }

std::string token_text(fy_token* token) {
  std::size_t size = 0;
  const char* text = token ? fy_token_get_text(token, &size) : nullptr;
  return text ? std::string(text, size) : std::string();
}

// Pulls events from the parser, one at a time, each released when the next
// is pulled; a parse error becomes a refusal with the parser's own line and
// reason.
class events {
 public:
  explicit events(const std::string& text) {
    fy_diag_cfg dcfg;
    fy_diag_cfg_default(&dcfg);
    dcfg.fp = nullptr;  // the errors are collected, never printed
    dcfg.output_fn = [](fy_diag*, void*, const char*, std::size_t) {};
    dcfg.level = FYET_ERROR;
    diag_.reset(fy_diag_create(&dcfg));
    if (diag_) fy_diag_set_collect_errors(diag_.get(), true);
    fy_parse_cfg cfg{};
    cfg.flags = FYPCF_QUIET;
    cfg.diag = diag_.get();
    if (diag_) parser_.reset(fy_parser_create(&cfg));
    if (!parser_ || fy_parser_set_string(parser_.get(), text.data(), text.size()) != 0)
      throw refusal{0, "the YAML parser could not be started"};
  }
  ~events() { release(); }
  events(const events&) = delete;
  events& operator=(const events&) = delete;

  // The next event; never null (the end of the stream is an event too).
  fy_event& next() {
    release();
    event_ = fy_parser_parse(parser_.get());
    if (event_ == nullptr || fy_parser_get_stream_error(parser_.get())) fail();
    return *event_;
  }

 private:
  struct diag_free {
    void operator()(fy_diag* d) const { fy_diag_destroy(d); }
  };
  struct parser_free {
    void operator()(fy_parser* p) const { fy_parser_destroy(p); }
  };
  std::unique_ptr<fy_diag, diag_free> diag_;
  std::unique_ptr<fy_parser, parser_free> parser_;  // after diag_: destroyed first
  fy_event* event_ = nullptr;

  void release() {
    if (event_) fy_parser_event_free(parser_.get(), event_);
    event_ = nullptr;
  }

  [[noreturn]] void fail() {
    void* at = nullptr;
    if (fy_diag_error* e = fy_diag_errors_iterate(diag_.get(), &at))  // its line counts from 1
      throw refusal{e->line, e->msg ? e->msg : "not YAML"};
    throw refusal{0, "not YAML"};
  }
};

// The parser takes UTF-8 and does not end on every text that is not (a
// directive holding such a byte makes it loop): such a text is refused
// before it is parsed.
void check_utf8(const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  int line = 1;
  for (std::size_t i = 0, n = text.size(); i < n;) {
    uint32_t cp = 0;
    std::size_t len = utf8_at(s + i, n - i, cp);
    if (len == 0) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", s[i]);
      throw refusal{line, std::string("not UTF-8 text (a byte ") + byte + ")"};
    }
    if (cp == '\n') ++line;
    i += len;
  }
}

// The line of an event.
int line_at(fy_event& e) { return line_of(fy_event_start_mark(&e)); }

void no_anchor(fy_event& e, fy_token* anchor) {
  if (anchor) throw refusal{line_at(e), "anchors (&" + token_text(anchor) + ") are not used in rule files"};
}

}  // namespace

bool yaml_check(const std::string& text, yaml_error& error) {
  try {
    check_utf8(text);
    events in(text);
    bool seen = false;
    int open = 0;  // mappings and lists open
    for (;;) {
      fy_event& e = in.next();
      switch (e.type) {
        case FYET_STREAM_END:
          return true;
        case FYET_DOCUMENT_START:
          if (seen) throw refusal{line_at(e), "a rule file holds one document; another begins here"};
          seen = true;
          break;
        case FYET_ALIAS:
          throw refusal{line_at(e), "aliases (*" + token_text(e.alias.anchor) + ") are not used in rule files"};
        case FYET_SCALAR:
          no_anchor(e, e.scalar.anchor);
          break;
        case FYET_SEQUENCE_START:
        case FYET_MAPPING_START:
          no_anchor(e, e.type == FYET_MAPPING_START ? e.mapping_start.anchor : e.sequence_start.anchor);
          if (++open > kYamlDepth)
            throw refusal{line_at(e),
                          "bad file: mappings and lists nested deeper than " + std::to_string(kYamlDepth) + " levels"};
          break;
        case FYET_SEQUENCE_END:
        case FYET_MAPPING_END:
          --open;
          break;
        default:
          break;
      }
    }
  } catch (const refusal& r) {
    error = {r.line, r.reason};
    return false;
  }
}
