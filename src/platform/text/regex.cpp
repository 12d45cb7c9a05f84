// Compiles a pattern once in the constructor and runs it in Find, which reports byte offsets into
// the subject. The code-unit width has to be defined before pcre2.h is included, as it selects the
// 8-bit functions. Matching only reads the compiled code and each Find allocates its own match
// data, so calls on one Regex share no writable state.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "platform/text/regex.h"

#include <pcre2.h>

namespace kov::platform {

struct Regex::Impl {
  struct CodeFree {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
  };
  std::unique_ptr<pcre2_code, CodeFree> code;
};

namespace {

struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

std::string ErrorText(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return "unknown error";
  return reinterpret_cast<const char*>(buffer);
}

}  // namespace

Regex::Regex(std::string_view pattern) : impl_(std::make_unique<Impl>()) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  impl_->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                  PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset,
                                  nullptr));
  if (!impl_->code) {
    throw ERegExpr(ErrorText(error) + " (pos " + std::to_string(offset) + ")");
  }
}

Regex::~Regex() = default;

bool Regex::Find(std::string_view subject, size_t start, RegexMatch& match) const {
  std::unique_ptr<pcre2_match_data, MatchDataFree> data(
      pcre2_match_data_create_from_pattern(impl_->code.get(), nullptr));
  const int rc = pcre2_match(impl_->code.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()),
                             subject.size(), start, 0, data.get(), nullptr);
  if (rc <= 0) return false;  // no match, or a matching limit reached
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  const uint32_t count = pcre2_get_ovector_count(data.get());
  match.groups.clear();
  for (uint32_t i = 0; i < count; ++i) {
    const PCRE2_SIZE from = ovector[2 * i];
    // rc is one more than the highest group that took part. For (a)|(b)|(c) on "b", count is 4 and
    // rc is 3: group 1 is unset, group 2 is (0, 1) and group 3 lies past rc.
    if (i >= static_cast<uint32_t>(rc) || from == PCRE2_UNSET) {
      match.groups.emplace_back(std::string_view::npos, 0);
    } else {
      match.groups.emplace_back(from, ovector[2 * i + 1] - from);
    }
  }
  return true;
}

}  // namespace kov::platform
