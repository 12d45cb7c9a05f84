#pragma once

// Runs the independent HTTP client tests/support/http_probe.py (Debian's
// Python) with a JSON request description and answers its JSON answer.

#include <nlohmann/json.hpp>
#include <string>

#include "support/run_command.h"
#include "support/temp_folder.h"

namespace kov::test_support {

inline nlohmann::json HttpProbe(const nlohmann::json& spec) {
  TempFolder folder("probe");
  const std::string file = folder / "spec.json";
  TempFolder::Write(file, spec.dump());
  const std::string out = RunCommand("/usr/bin/python3 " KOV_SOURCE_DIR
                                     "/tests/support/http_probe.py " + file);
  return nlohmann::json::parse(out, nullptr, false);
}

// The value of the first header of that name (any case) in a probe answer.
inline std::string ProbeHeader(const nlohmann::json& answer, const std::string& name) {
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (const auto& h : answer.value("headers", nlohmann::json::array()))
    if (lower(h[0].get<std::string>()) == lower(name)) return h[1].get<std::string>();
  return {};
}

}  // namespace kov::test_support
