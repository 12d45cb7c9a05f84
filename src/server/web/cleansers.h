#pragma once

#include <string>
#include <string_view>

#include "platform/exception.h"

// The checks every reply body passes just before it is sent, chosen by the
// reply's content type: XML must be well-formed and start with the portal's
// declaration, JSON must be valid, and in HTML only the scripts the server
// wrote for this request (tags named by the request GUID and "script", or
// plain script tags before the "<NOMORESCRIPT>" marker) may run.
namespace kov::server {

class TSettingsProblems;

class EStreamCleanserException : public Exception {
 public:
  KOV_ERROR_NAME("EStreamCleanserException")
  using Exception::Exception;
};

// Section "Cleansers" of "WebHardening.Ini".
struct TCleanserSettings {
  bool SilentMode = true;
  // Read and kept; no operation consults it (the start-up warns when it is
  // set).
  bool TurnOff = false;
};

// The settings read from "WebHardening.Ini" (found like every global
// settings file) at start-up; the defaults when there is no such file.
// Requires: set at start-up (SetCleanserSettings), read-only afterwards.
const TCleanserSettings& CleanserSettings();
// Start-up and tests: returns the previous settings.
TCleanserSettings SetCleanserSettings(TCleanserSettings settings);
// Reads the "Cleansers" section of the named file as every settings file is
// read (under the command line's keys, so "Cleansers.TurnOff=1" counts); the
// defaults for a missing file. Values that cannot be read go to problems
// when it is given.
TCleanserSettings ReadCleanserSettings(const std::string& webHardeningIni,
                                       TSettingsProblems* problems = nullptr);

inline constexpr const char* kXmlContentType = "text/xml; charset=utf-8";
inline constexpr const char* kJsonContentType = "application/json; charset=utf-8";
inline constexpr const char* kHtmlContentType = "text/html; charset=utf-8";

// True when a reply of that content type is cleansed: always when silent
// mode is off; in silent mode only HTML and replies without a content type.
bool CleansersOn(std::string_view contentType);

// The body as it is sent: checked and rewritten by the cleanser of the
// content type (matched whole, without regard to case; no content type is
// HTML; any other passes unchanged). Uses the calling thread's request GUID
// and text. Raises EStreamCleanserException for a body that fails its check.
std::string CleanseReplyBody(std::string_view contentType, std::string_view body);

// The HTML cleanser on its own, for a page of the request with that GUID.
std::string CleanseHtml(std::string_view page, const std::string& requestGuid, bool silentMode);

}  // namespace kov::server
