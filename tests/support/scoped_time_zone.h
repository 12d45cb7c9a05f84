#pragma once

// Sets the process's time zone (TZ) for a scope and restores the one before
// (unset when there was none) when the scope ends. The zone is process-wide:
// use it only where no other thread reads local time meanwhile.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace kov::test_support {

class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone) {
    if (const char* before = std::getenv("TZ")) previous_ = before;
    ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (previous_)
      ::setenv("TZ", previous_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace kov::test_support
