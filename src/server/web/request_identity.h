#pragma once

#include <string>
#include <string_view>

#include "platform/guid.h"

// The identity of the request a thread serves (its GUID and text), the
// unpredictable GUIDs of session and request ids, and the whitelist of file
// types a request may upload.
namespace kov::server {

// 16 bytes from the cryptographic random generator, used as they come.
// Raises kov::Exception when the generator fails: an id that others could
// guess is never handed out.
platform::GuidBytes CreateSecureGUID();

// The 32 upper-case hexadecimal digits of a GUID's standard text form
// without braces and dashes.
std::string GuidHexText(const platform::GuidBytes& guid);

// Per thread: starts a new request with a new secure GUID and its text (the
// request-line target without its query).
void newRequestGUID(std::string_view requestText);
// The calling thread's request GUID as 32 upper-case hexadecimal digits.
std::string RequestGUIDASString();
// The calling thread's request text.
const std::string& RequestText();

// Puts a request's identity on the calling thread for the life of the scope
// and puts back what was there when it goes (the request context's bridge,
// request_context.h). Not thread-safe: made and ended on one thread.
class [[nodiscard]] TRequestIdentityScope {
 public:
  TRequestIdentityScope(const platform::GuidBytes& guid, std::string_view requestText);
  ~TRequestIdentityScope();
  TRequestIdentityScope(const TRequestIdentityScope&) = delete;
  TRequestIdentityScope& operator=(const TRequestIdentityScope&) = delete;

 private:
  platform::GuidBytes previousGuid_;
  std::string previousText_;
};

// The extensions an upload may have by default, each enclosed in "|".
inline constexpr const char* kDefaultAllowedFileTypes =
    "|.txt|.doc|.docx|.xls|.xlsx|.pdf|.jpg|.gif|.ppt|.pptx|.png|";
// True when the file name's extension, lower-cased, is one of the allowed
// list (by default ".txt", ".doc", ".docx", ".xls", ".xlsx", ".pdf", ".jpg",
// ".gif", ".ppt", ".pptx", ".png"); a name without an extension is not
// allowed. Thread-safe.
bool AllowedFile(std::string_view fileName);
// Replaces the allowed list (lower-case extensions each enclosed in "|",
// as "WebHardening.Ini" [Files] Extensions gives it). Thread-safe.
void SetAllowedFileTypes(const std::string& list);
std::string GetAllowedFileTypes();

// The framework's session id: a GUID's text followed by a secure GUID's
// text, both from the cryptographic generator.
std::string NewSessionID();

}  // namespace kov::server
