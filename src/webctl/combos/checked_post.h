#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "webctl/combos/type_ahead_rows.h"

namespace kov::webctl {

// What a control's Accepts found for a posted text through the session's
// gateway, kept for the SetValue of the same post-back, which takes the
// value as the server has it rather than as it was posted.
template <class T>
class TCheckedPost {
 public:
  // Runs check(gateway) with the request's session gateway made current;
  // false when it finds nothing, raises, or the session is not logged on.
  template <class Lookup>
  bool Check(std::string_view posted, Lookup&& check) {
    checked_.reset();
    std::optional<T> found;
    try {
      WithSessionGateway([&](gateway::TGetDbData& gateway) { found = check(gateway); });
    } catch (const std::exception&) {
      return false;
    }
    if (!found) return false;
    checked_.emplace(std::string(posted), std::move(*found));
    return true;
  }
  // The value found for this very text, handed over once; none for any
  // other text (a value a program set without a post-back).
  std::optional<T> Take(std::string_view posted) {
    std::optional<T> value;
    if (checked_ && checked_->first == posted) value = std::move(checked_->second);
    checked_.reset();
    return value;
  }

 private:
  std::optional<std::pair<std::string, T>> checked_;
};

}  // namespace kov::webctl
