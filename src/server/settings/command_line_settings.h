#pragma once

#include <string>
#include <vector>

#include "platform/exception.h"

namespace kov::server {

class TSettingsProblems;

// An argument of a program that is not a configuration key, or a key whose
// value the settings readers could not take.
class ECommandLineError : public Exception {
 public:
  KOV_ERROR_NAME("ECommandLineError")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using Exception::Exception;
};

// One configuration key given on the command line.
struct TCommandLineSetting {
  std::string argument;  // as given
  std::string section;   // upper-cased, as the layered configuration reads it
  std::string key;       // upper-cased
  std::string value;
};

// The program arguments as configuration keys: "Section.Key=Value", or
// "Key=Value" for the section "Global", each with an optional leading "-D"
// (the form the layered configuration reads). Raises ECommandLineError
// naming the first argument that is none: an option ("-" other than "-D"),
// no "=", an empty section or an empty key.
std::vector<TCommandLineSetting> ParseCommandLineSettings(const std::vector<std::string>& arguments);

// Raises ECommandLineError naming the argument of the first error in
// problems that a command-line value caused; a portal must not start on a
// value the operator gave and the readers replaced by a default. The
// settings are those of ParseCommandLineSettings; a later argument for the
// same key wins, as it does in the reads.
void RefuseBadCommandLineValues(const TSettingsProblems& problems,
                                const std::vector<TCommandLineSetting>& settings);

}  // namespace kov::server
