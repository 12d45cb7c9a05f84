#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text/string_list.h"
#include "platform/http/cookie_header.h"
#include "platform/http/http_message.h"
#include "platform/web_broker_exception.h"
#include "platform/web_request.h"

// The web server's request and reply as the portal's handlers see them: the
// request's decoded query and form fields, cookies, raw header lines and
// uploaded files; the reply with its one reply kind at a time, header lines,
// cookies and body.
namespace kov::server {

// The fields of one URL-encoded body the portal decodes by default.
inline constexpr int32_t kDefaultMaxFormFields = 10000;

// A request body that claims to be a form and cannot be decoded as one.
class EMalformedForm : public EWebBrokerException {
 public:
  KOV_ERROR_NAME("EMalformedForm")
  KOV_ERROR_CATEGORY(kInvalidInput)
  using EWebBrokerException::EWebBrokerException;
};

// Not thread-safe: one thread at a time (the request's own).
class TKovWebRequest {
 public:
  // Decodes the query and the cookies; raises EWebBrokerException for a
  // query it cannot decode. The body (URL-encoded or multipart form; any
  // other body becomes one content field without a name) is decoded when
  // its fields or files are first asked for, so that a path that reads no
  // form never pays for one: a URL-encoded body of more than `maxFormFields`
  // fields (0: no cap) then raises EFormFieldLimit, a body that cannot be
  // decoded EMalformedForm, at that call and every later one.
  explicit TKovWebRequest(const platform::HttpRequestData& data,
                          int32_t maxFormFields = kDefaultMaxFormFields);

  const platform::HttpRequestData& Data() const { return data_; }
  const std::string& Method() const { return data_.method; }
  // The path, percent-decoded; the raw one when it cannot be decoded.
  const std::string& PathInfo() const { return pathInfo_; }
  const std::string& URL() const { return data_.target; }
  const std::string& Query() const { return data_.query; }
  std::string Header(std::string_view name) const { return data_.Header(name); }
  // The browser's address: the connection's, or the one a trusted proxy
  // forwarded (TKovWebServerConfig::trustedProxies).
  const std::string& RemoteAddr() const { return remoteAddr_; }
  void SetRemoteAddr(std::string address) { remoteAddr_ = std::move(address); }
  // The address of the connection's other end, whatever it forwarded.
  const std::string& PeerAddr() const { return data_.remoteAddress; }
  int32_t ServerPort() const { return data_.serverPort; }
  bool Secure() const { return data_.secure; }
  // HTTP Basic authentication's user and password; empty without one.
  const std::string& AuthUser() const { return authUser_; }
  const std::string& AuthPass() const { return authPass_; }

  // The framework's own lists (name=value lines; "Name: value" for the
  // headers); changes made through them are seen by later readers.
  core::TStringList& RawHeaders() { return rawHeaders_; }
  core::TStringList& ContentFields() {
    DecodeBody();
    return contentFields_;
  }
  core::TStringList& CookieFields() { return cookieFields_; }
  core::TStringList& QueryFields() { return queryFields_; }
  // Only a multipart body has files; any other is left undecoded here.
  const platform::WebRequestFiles& Files();

 private:
  void DecodeBody();

  const platform::HttpRequestData& data_;
  std::string pathInfo_;
  std::string remoteAddr_;
  std::string authUser_, authPass_;
  core::TStringList rawHeaders_, contentFields_, cookieFields_, queryFields_;
  platform::WebRequestFiles files_;
  int32_t maxFormFields_;
  bool bodyDecoded_ = false;
  std::exception_ptr bodyError_;
};

// The kinds of body a reply may have; one at a time.
enum class TKovReplyKind { None, Content, File, TempFile, Status };

// Not thread-safe: one thread at a time (the request's own).
class TKovWebReply {
 public:
  void WriteString(std::string_view text);
  // Ignored when the reply already has a body.
  void SendStream(std::string bytes);
  void SendFile(const std::string& path);
  void SendTempFile(const std::string& path);
  void SendRedirect(const std::string& url);
  void ResetReplyType() { kind_ = TKovReplyKind::None; }
  TKovReplyKind Kind() const { return kind_; }

  int32_t Code() const { return code_; }
  void SetCode(int32_t code);
  const std::string& CodeText() const { return codeText_; }
  void SetCodeText(std::string text) { codeText_ = std::move(text); }
  const std::string& ContentType() const { return contentType_; }
  void SetContentType(std::string type) { contentType_ = std::move(type); }
  bool AllowCaching() const { return allowCaching_; }
  void SetAllowCaching(bool value) { allowCaching_ = value; }
  const std::string& AuthRealm() const { return authRealm_; }
  void SetAuthRealm(std::string realm) { authRealm_ = std::move(realm); }
  double LastModified() const { return lastModified_; }
  void SetLastModified(double value) { lastModified_ = value; }
  double Expires() const { return expires_; }
  void SetExpires(double value) { expires_ = value; }
  // Extra header lines ("Name: value" or "Name=value").
  core::TStringList& Headers() { return headers_; }
  std::vector<platform::HttpSetCookie>& Cookies() { return cookies_; }
  const std::string& Body() const { return body_; }
  const std::string& FilePath() const { return filePath_; }

  // The reply as it goes out; the body passes the cleanser of its content
  // type unless the status is 404 or the body is a file.
  void Commit(platform::HttpResponseData& out) const;

 private:
  void SetKind(TKovReplyKind kind);

  TKovReplyKind kind_ = TKovReplyKind::None;
  int32_t code_ = 200;
  std::string codeText_;
  std::string contentType_;
  bool allowCaching_ = false;
  std::string authRealm_;
  double lastModified_ = 0, expires_ = 0;
  core::TStringList headers_;
  std::vector<platform::HttpSetCookie> cookies_;
  std::string body_;
  std::string filePath_;
};

// The HTTP date of a date-time (days since 1899-12-30, UTC).
std::string HttpDateOf(double dateTime);

}  // namespace kov::server
