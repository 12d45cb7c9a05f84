/*
 * Turns a stored HTML attribute value into a file the browser can open, and answers with a small
 * page whose script goes to that file. Render calls WriteBlobFile, which reads the query fields,
 * checks the user's rights, fetches the value, fills in the placeholders and writes the result to
 * the session's cache folder. Failures on that path are thrown as exceptions and end in Render,
 * which logs them and returns an error page instead. The link builder is shared by the whole
 * process and guarded by one mutex.
 */
#include "server/print/html_blob_form.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/text/string_utils.h"
#include "core/text/web_encoding.h"
#include "database/attributes/html_markup.h"
#include "platform/exception.h"
#include "security/user_security.h"
#include "server/logon/user_session.h"
#include "server/settings/server_globals.h"
#include "server/web/temp_files.h"
#include "server/web/web_request.h"

namespace kov::server {

namespace {

constexpr const char* kBlobFilePrefix = "BLOB";

std::mutex& BuilderMutex() {
  static std::mutex mutex;
  return mutex;
}

TBlobDownloadLinkBuilder& Builder() {
  static TBlobDownloadLinkBuilder builder;
  return builder;
}

// from_chars stops at the first character that is no digit, so the end pointer must be compared as
// well: "12" gives 12, "12x" stops after two characters and raises, and "3000000000" raises
// because it does not fit an int32_t. A leading minus is accepted, a leading space or plus is not.
int32_t IdField(TKovWebRequest& request, const char* name) {
  const std::string text = request.QueryFields().Values(name);
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    throw Exception(std::string("The query field \"") + name +
                    "\" is missing or not a whole number");
  return value;
}

// The search goes on after the inserted text, so a replacement that contains the word is not
// replaced again: "ab" by "abab" in "xab" matches at 1, gives "xabab" and continues at 5. The word
// must not be empty, or the loop would not end.
void ReplaceEvery(std::string& text, const std::string& word, const std::string& by) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + by.size()))
    text.replace(at, word.size(), by);
}

// A colour of the settings (blue in the high byte, red in the low) as CSS.
std::string CssColour(int32_t colour) {
  // Seven characters and the terminating zero. The masks keep each part to two digits and drop the
  // top byte: 16448250 is 0xFAFAFA and gives "#FAFAFA", while 0x0000FF, red alone, gives
  // "#FF0000".
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF,
                (colour >> 16) & 0xFF);
  return text;
}

// The body text is encoded here but the script goes in as it stands, so the caller must escape
// what it puts there.
std::string Page(int32_t background, const std::string& bodyText, const std::string& script) {
  std::string page =
      "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"></head><body style=\"background-color:" +
      CssColour(background) + "\">";
  page += bodyText.empty() ? "<span id=\"BodyText\" style=\"display:none\"></span>"
                           : "<span id=\"BodyText\">" + core::HTMLEncode(bodyText) + "</span>";
  page += "<script>" + script + "</script></body></html>";
  return page;
}

// The user may see skills or CV documents of that resource: their own by
// the "own" rights, anyone's by the "all" rights.
void CheckBlobRights(TIWUserSession& user, int32_t resId) {
  security::TUserSecurity* rights = user.UserSecurity();
  const bool own = resId == user.FResID;
  const bool allowed =
      rights != nullptr && (own ? rights->AllowMySkills() || rights->AllowMyCV()
                                : rights->AllowAllSkills() || rights->AllowAllCV());
  if (!allowed)
    throw Exception("You do not have the rights to view the documents of resource " +
                    std::to_string(resId));
}

}  // namespace

TBlobDownloadLinkBuilder SetBlobDownloadLinkBuilder(TBlobDownloadLinkBuilder builder) {
  std::lock_guard<std::mutex> lock(BuilderMutex());
  std::swap(Builder(), builder);
  return builder;
}

TBlobViewFields ReadBlobViewFields(TKovWebRequest& request) {
  TBlobViewFields f;
  f.TBLID = IdField(request, "TBLID");
  f.SETID = IdField(request, "SETID");
  f.AttrID = IdField(request, "AttrID");
  f.FieldID = IdField(request, "FieldID");
  f.Markup = request.QueryFields().Values("Markup");
  return f;
}

std::string ReplaceBlobPlaceholders(std::string html, const std::string& baseUrl,
                                    const std::string& sessionId,
                                    const std::function<std::string()>& download) {
  ReplaceEvery(html, "__BASEURL__", baseUrl);
  ReplaceEvery(html, "__SESSIONID__", sessionId);
  // Filled in last, so placeholders inside the link are left alone, whereas a base URL that holds
  // "__SESSIONID__" has it replaced. The link is built once for all its occurrences.
  if (html.find("__DOWNLOAD__") != std::string::npos) ReplaceEvery(html, "__DOWNLOAD__", download());
  return html;
}

std::string THTMLBlobForm::WriteBlobFile(TKovWebRequest& request, TIWUserSession& user,
                                         TIWApplication& session) {
  const TBlobViewFields f = ReadBlobViewFields(request);
  // TBLID serves as the resource id. The check comes before the connection is used, so a refused
  // request reads no document.
  CheckBlobRights(user, f.TBLID);
  TUserGatewayUse gateway = user.GetDbData();
  if (!gateway || gateway->Database() == nullptr) throw Exception("The session is not logged on");
  std::string html = database::GetHTMLBlobAttribute(*gateway->Database(), f.TBLID, f.SETID,
                                                    f.AttrID, f.FieldID, f.Markup);
  // A value that is not there (or not readable) leaves no file behind.
  if (html.empty()) throw Exception("The document does not exist");
  TKovServerGlobals* globals = ServerGlobals();
  html = ReplaceBlobPlaceholders(std::move(html), globals ? globals->FURLBase : std::string(),
                                 session.AppID(), [&] {
                                   // Copied under the lock but called after its release, so a slow
                                   // builder does not hold up other requests and one that calls
                                   // SetBlobDownloadLinkBuilder does not deadlock.
                                   TBlobDownloadLinkBuilder builder;
                                   {
                                     std::lock_guard<std::mutex> lock(BuilderMutex());
                                     builder = Builder();
                                   }
                                   return builder ? builder(f, session.AppID()) : std::string();
                                 });
  const std::string path = NewCacheFile(&session, ProcessCacheFolder(), kBlobFilePrefix, ".html");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(html.data(), static_cast<std::streamsize>(html.size()));
  // Closing flushes the buffer, so the test that follows also catches a write that fails only now,
  // as on a full disk.
  out.close();
  if (!out) {
    // The error code keeps a failed removal from throwing in place of the exception below.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    throw Exception("Could not write the document to the cache folder");
  }
  // Each call writes a file of its own (a page still open keeps its own);
  // only the latest few stay, however often the page is asked for.
  KeepLatestCacheFiles(path.substr(0, path.rfind('/')), kBlobFilePrefix, ".html",
                       kBlobFilesKept, path);
  // With session id "A1", a path ending in "/BLOB7.html" becomes "/$/Cache/user/A1/BLOB7.html".
  return "/$/Cache/user/" + session.AppID() + "/" + path.substr(path.rfind('/') + 1);
}

std::string THTMLBlobForm::Render(TKovWebRequest& request, TIWUserSession& user,
                                  TIWApplication& session) {
  TKovServerGlobals* globals = ServerGlobals();
  const int32_t background = globals ? globals->FBGColour : 16448250;
  try {
    // Restarts the idle time that TimedOut measures, even if the document then fails.
    session.SetLastAccess(TIWApplication::Clock::now());
    const std::string url = WriteBlobFile(request, user, session);
    return Page(background, std::string(),
                "\rdocument.location.href = \"" + core::JSStringEscape(url) + "\";\r");
  } catch (const std::exception& e) {
    LogErrorLine(std::string("Error viewing Blob: ") + e.what());
    return Page(background, kBlobViewError, "\ralert(\"Invalid URL parameters\");\r");
  }
}

std::unique_ptr<TKovPrintForm> NewHTMLBlobForm() { return std::make_unique<THTMLBlobForm>(); }

void RegisterHTMLBlobForm() { RegisterPrintForm("/ViewAsHTML/", &NewHTMLBlobForm); }

}  // namespace kov::server
