#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exception.h"

// Perl-style regular expressions over UTF-8 text (PCRE2, 8-bit, UTF mode;
// \w, \d and \b know the letters and digits of every script),
// standing in for the platform's regular-expression engine. \A is the start of
// the text, \z its very end and \Z its end or just before a final line feed.
namespace kov {

// A pattern that does not compile; the message is the engine's, with the
// offset of the fault.
class ERegExpr : public Exception {
 public:
  KOV_ERROR_NAME("ERegExpr")
  using Exception::Exception;
};

}  // namespace kov

namespace kov::platform {

struct RegexMatch {
  // Byte offset and length of the whole match (group 0) and each group; a
  // group that did not take part has offset std::string_view::npos.
  std::vector<std::pair<size_t, size_t>> groups;
  size_t begin() const { return groups[0].first; }
  size_t end() const { return groups[0].first + groups[0].second; }
};

// Thread-safe. Find keeps its match state per call.
class Regex {
 public:
  // Compiles `pattern`; raises ERegExpr when it is not valid.
  explicit Regex(std::string_view pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // The first match in `subject` at or after byte offset `start`, with the
  // whole subject as context for \A and look-behind; false when none. Text that
  // is not valid UTF-8 is searched too (it simply never matches a character).
  bool Find(std::string_view subject, size_t start, RegexMatch& match) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kov::platform
