#pragma once

// The page at "/ViewAsHTML/": an HTML attribute value of a resource (a CV or
// a note kept as a file) written to a new ".html" file in the session's
// cache folder, and a page that sends the browser there. The value is read
// through the user's own connection and only when the user's rights allow
// that resource's skills or CV.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/print/print_page_responder.h"

namespace kov::server {

// The text shown, and logged, when the page fails.
// The documents "/ViewAsHTML/" keeps written per session: the latest ones.
inline constexpr size_t kBlobFilesKept = 8;

inline constexpr const char* kBlobViewError =
    "An error occurred when viewing document. Details of the error has been written to the log "
    "file.";

// The query fields that name the value.
struct TBlobViewFields {
  int32_t TBLID = 0;
  int32_t SETID = 0;
  int32_t AttrID = 0;
  int32_t FieldID = 0;
  std::string Markup;
};

// Builds the download link of a value for "__DOWNLOAD__" (the resource
// pages' layer registers it); without one the placeholder becomes empty.
using TBlobDownloadLinkBuilder =
    std::function<std::string(const TBlobViewFields& fields, const std::string& sessionId)>;
// Start-up; returns the builder it replaces.
TBlobDownloadLinkBuilder SetBlobDownloadLinkBuilder(TBlobDownloadLinkBuilder builder);

// Reads the four ids (whole decimal numbers, all required) and "Markup".
// Raises when an id is missing or not a number.
TBlobViewFields ReadBlobViewFields(TKovWebRequest& request);

// Replaces every "__BASEURL__", "__SESSIONID__" and (when `download` gives
// one) "__DOWNLOAD__", letter case counting; `download` is asked only when
// the word occurs.
std::string ReplaceBlobPlaceholders(std::string html, const std::string& baseUrl,
                                    const std::string& sessionId,
                                    const std::function<std::string()>& download);

// The form; not thread-safe (one per request).
class THTMLBlobForm : public TKovPrintForm {
 public:
  std::string Render(TKovWebRequest& request, TIWUserSession& user,
                     TIWApplication& session) override;

 private:
  // The URL of the written file.
  std::string WriteBlobFile(TKovWebRequest& request, TIWUserSession& user,
                            TIWApplication& session);
};

// The form class of "/ViewAsHTML/".
std::unique_ptr<TKovPrintForm> NewHTMLBlobForm();
// Start-up: registers "/ViewAsHTML/" with NewHTMLBlobForm.
void RegisterHTMLBlobForm();

}  // namespace kov::server
