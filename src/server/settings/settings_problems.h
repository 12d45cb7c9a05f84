#pragma once

#include <string>
#include <vector>

namespace kov::server {

// The file of a problem whose value came from the command line.
inline constexpr const char* kCommandLineSource = "the command line";

// One thing found wrong in a settings file: where it is, what it says, and
// why it is wrong. An error fails start-up or makes the reader fall back
// to a default the operator did not ask for; a note only informs.
struct TSettingsProblem {
  std::string file;
  std::string section;
  std::string key;
  std::string value;
  std::string why;
  bool isError = true;
};

// The problems the readers met, in the order they met them. The start-up
// keeps them for the operator's check; the check command prints them.
// Not thread-safe: one thread at a time.
class TSettingsProblems {
 public:
  void Add(TSettingsProblem problem) { items_.push_back(std::move(problem)); }
  const std::vector<TSettingsProblem>& Items() const { return items_; }
  bool HasErrors() const;
  // "file [section] key=value: why", one problem per line.
  static std::string Describe(const TSettingsProblem& problem);

 private:
  std::vector<TSettingsProblem> items_;
};

}  // namespace kov::server
