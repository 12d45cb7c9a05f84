/*
 * Turns a received HTTP request into field lists and files, and collects a handler's reply until
 * Commit copies it into the outgoing response. The request decodes its path, cookies, query and
 * Basic credentials at construction, but its body only on demand, and remembers a failure to raise
 * it again. It refers to the received data without copying it, so that data must outlive it. The
 * reply tracks one kind of body at a time, and Commit chooses between file and text by it.
 */
#include "server/web/web_request.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>

#include "core/text/ascii_case.h"
#include "core/text/form_parser.h"
#include "platform/http/multipart.h"
#include "platform/http/static_files.h"
#include "platform/web_broker_exception.h"
#include "server/web/cleansers.h"

namespace kov::server {

namespace {

// Accepts only padded text in whole groups of four, up to 8192 characters; other input gives an
// empty string, which the caller sees as having no colon.
std::string Base64Decode(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0 || text.size() > 8192) return {};
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return {};
  size_t length = static_cast<size_t>(n);
  // EVP_DecodeBlock counts padding as decoded zero bytes, so each "=" takes one off: "YTo="
  // reports 3 bytes, and the result is the 2 of "a:".
  if (text.back() == '=') --length;
  if (text.size() >= 2 && text[text.size() - 2] == '=') --length;
  out.resize(length);
  return out;
}

}  // namespace

TKovWebRequest::TKovWebRequest(const platform::HttpRequestData& data, int32_t maxFormFields)
    : data_(data), remoteAddr_(data.remoteAddress), maxFormFields_(maxFormFields) {
  pathInfo_ = platform::DecodeUrlPath(data.path).value_or(data.path);
  for (const platform::HttpHeader& h : data.headers) rawHeaders_.Add(h.name + ": " + h.value);
  for (const auto& [name, value] : platform::ParseCookieHeader(data.Header("Cookie")))
    cookieFields_.Add(name + "=" + value);
  core::ExtractHeaderFields(data.query, queryFields_);
  const std::string authorization = data.Header("Authorization");
  if (core::StartsWithNoCase(authorization, "Basic ")) {
    const std::string decoded = Base64Decode(std::string_view(authorization).substr(6));
    // Only the first colon splits, so a password may contain more: "a:b:c" gives user "a" and
    // password "b:c".
    const size_t colon = decoded.find(':');
    if (colon != std::string::npos) {
      authUser_ = decoded.substr(0, colon);
      authPass_ = decoded.substr(colon + 1);
    }
  }
}

const platform::WebRequestFiles& TKovWebRequest::Files() {
  if (!platform::MultipartBoundary(data_.Header("Content-Type")).empty()) DecodeBody();
  return files_;
}

void TKovWebRequest::DecodeBody() {
  // A half-decoded form must not pass for the whole one later on.
  if (bodyError_) std::rethrow_exception(bodyError_);
  if (bodyDecoded_) return;
  // Set before parsing, so the body is parsed at most once and changes callers make to the lists
  // are not overwritten by a later call.
  bodyDecoded_ = true;
  if (data_.body.empty()) return;
  const std::string contentType = data_.Header("Content-Type");
  try {
    if (core::StartsWithNoCase(contentType, "application/x-www-form-urlencoded")) {
      // A negative limit becomes 0, which means no cap.
      core::ExtractHeaderFields(data_.body, contentFields_,
                                static_cast<size_t>(std::max(0, maxFormFields_)));
    } else if (const std::string boundary = platform::MultipartBoundary(contentType);
               !boundary.empty()) {
      platform::MultipartForm form = platform::ParseMultipartFormData(boundary, data_.body);
      for (auto& [name, value] : form.fields) contentFields_.Add(name + "=" + value);
      files_ = std::move(form.files);
    } else {
      // A script's XML or JSON text: the one content field without a name.
      contentFields_.Add("=" + data_.body);
    }
  } catch (const EFormFieldLimit&) {
    // Kept with its own type, so callers can tell too many fields from a malformed body; other
    // standard exceptions become EMalformedForm below.
    bodyError_ = std::current_exception();
  } catch (const std::exception& e) {
    bodyError_ = std::make_exception_ptr(EMalformedForm(e.what()));
  }
  if (bodyError_) {
    contentFields_.Clear();
    files_.clear();
    std::rethrow_exception(bodyError_);
  }
}

// None and Status may give way to another kind, but Content, File and TempFile may not, not even
// to the same kind. So SetCode followed by WriteString works and keeps the code, while SetCode
// after WriteString raises until ResetReplyType is called.
void TKovWebReply::SetKind(TKovReplyKind kind) {
  if (kind_ != TKovReplyKind::None && kind_ != TKovReplyKind::Status)
    throw EWebBrokerException("Reply type already set.");
  kind_ = kind;
}

void TKovWebReply::WriteString(std::string_view text) {
  // Skipping SetKind on later writes lets text accumulate, since SetKind refuses Content twice.
  if (kind_ != TKovReplyKind::Content) SetKind(TKovReplyKind::Content);
  body_.append(text);
}

void TKovWebReply::SendStream(std::string bytes) {
  // ResetReplyType clears only the kind, so text written before a reset still makes this call do
  // nothing. With a file chosen and no text, SetKind raises instead.
  if (kind_ == TKovReplyKind::Content || !body_.empty()) return;
  SetKind(TKovReplyKind::Content);
  body_ = std::move(bytes);
}

void TKovWebReply::SendFile(const std::string& path) {
  SetKind(TKovReplyKind::File);
  filePath_ = path;
}

void TKovWebReply::SendTempFile(const std::string& path) {
  SetKind(TKovReplyKind::TempFile);
  filePath_ = path;
}

void TKovWebReply::SendRedirect(const std::string& url) {
  SetKind(TKovReplyKind::Status);
  code_ = 302;
  // The equals sign stands before any colon of the URL, so Commit splits the line there and leaves
  // the URL whole.
  headers_.Add("Location=" + url);
}

void TKovWebReply::SetCode(int32_t code) {
  SetKind(TKovReplyKind::Status);
  code_ = code;
}

std::string HttpDateOf(double dateTime) {
  // 25569 is the number of days from 1899-12-30 to 1970-01-01, so 25569.5 gives 43200 seconds,
  // noon of that day. Adding a half and flooring rounds to the nearest second, also before 1970,
  // where a plain cast would round towards zero.
  const double seconds = (dateTime - 25569.0) * 86400.0;
  return platform::HttpDate(static_cast<int64_t>(std::floor(seconds + 0.5)));
}

void TKovWebReply::Commit(platform::HttpResponseData& out) const {
  out.status = code_;
  out.reason = codeText_;
  const bool isFile = kind_ == TKovReplyKind::File || kind_ == TKovReplyKind::TempFile;
  if (isFile) {
    out.filePath = filePath_;
    out.deleteFileAfterSend = kind_ == TKovReplyKind::TempFile;
    out.SetHeader("Content-Type",
                  contentType_.empty() ? platform::ContentTypeForFile(filePath_) : contentType_);
  } else if (code_ == 304) {
    // "Not Modified" has no body, and so no type of one.
  } else {
    // Replies of kind None and Status come here too and send whatever body_ holds, including text
    // written before a reset.
    out.body = code_ != 404 && CleansersOn(contentType_) ? CleanseReplyBody(contentType_, body_)
                                                          : body_;
    out.SetHeader("Content-Type", contentType_.empty() ? kHtmlContentType : contentType_);
  }
  for (int32_t i = 0; i < headers_.Count(); ++i) {
    const std::string& line = headers_[i];
    const size_t colon = line.find(':');
    const size_t equals = line.find('=');
    // npos is the largest size_t, so min picks the separator that exists, or the earlier of two.
    // "X-A: b=c" splits at the colon and gives "b=c" once one leading space is dropped; a line
    // with no separator, or no name before it, is skipped.
    const size_t split = std::min(colon, equals);
    if (split == std::string::npos || split == 0) continue;
    std::string value = line.substr(split + 1);
    if (split == colon && !value.empty() && value[0] == ' ') value.erase(0, 1);
    out.AddHeader(line.substr(0, split), std::move(value));
  }
  // Checked after the handler's header lines are added, so a Cache-Control of its own wins.
  if (!allowCaching_ && out.Header("Cache-Control").empty())
    out.SetHeader("Cache-Control", "no-cache, no-store");
  // Zero, the default of both dates, means not set.
  if (lastModified_ > 0) out.SetHeader("Last-Modified", HttpDateOf(lastModified_));
  if (expires_ > 0) out.SetHeader("Expires", HttpDateOf(expires_));
  if (code_ == 401 && !authRealm_.empty())
    out.SetHeader("WWW-Authenticate", "Basic realm=\"" + authRealm_ + "\"");
  // Cookies cannot share one header line, so each is added as its own.
  for (const platform::HttpSetCookie& cookie : cookies_)
    out.AddHeader("Set-Cookie", platform::FormatSetCookie(cookie));
}

}  // namespace kov::server
