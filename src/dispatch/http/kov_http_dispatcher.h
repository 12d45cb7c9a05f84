#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/stream/stream.h"
#include "core/text/string_list.h"

// The six interfaces through which every handler of the portal sees a
// request and its reply, so that handlers never touch the web server's own
// objects. Strings are UTF-8; date-times are days since 1899-12-30.
namespace kov::dispatch {

enum TKovHttpMethod { hmNone, hmGet, hmPut, hmPost, hmHead, hmDelete };

class IKovHttpRequestFile {
 public:
  virtual ~IKovHttpRequestFile() = default;
  virtual std::string GetFieldName() = 0;
  virtual std::string GetFileName() = 0;
  // The file's bytes, copied on the first call and then the same stream,
  // left positioned after the bytes; it lives as long as this object.
  virtual core::TMemoryStream& GetStream() = 0;
  virtual std::string GetContentType() = 0;
};

class IKovHttpRequestFiles {
 public:
  virtual ~IKovHttpRequestFiles() = default;
  virtual int32_t GetCount() = 0;
  // A new adapter on every call; the index is not checked here (an index
  // outside the list raises the list's own error).
  virtual std::shared_ptr<IKovHttpRequestFile> GetItem(int32_t index) = 0;
};

class IKovCookie {
 public:
  virtual ~IKovCookie() = default;
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& value) = 0;
  virtual std::string GetValue() = 0;
  virtual void SetValue(const std::string& value) = 0;
  virtual std::string GetPath() = 0;
  virtual void SetPath(const std::string& value) = 0;
  virtual std::string GetDomain() = 0;
  virtual void SetDomain(const std::string& value) = 0;
  virtual double GetExpires() = 0;
  virtual void SetExpires(double value) = 0;
};

class IKovCookieList {
 public:
  virtual ~IKovCookieList() = default;
  virtual void Add(const std::string& name, const std::string& value, const std::string& path,
                   const std::string& domain, double expires) = 0;
  // Replaces the cookie at the index; the list keeps its length.
  virtual void Insert(int32_t index, const std::string& name, const std::string& value,
                      const std::string& path, const std::string& domain, double expires) = 0;
  virtual void Delete(int32_t index) = 0;
  virtual std::shared_ptr<IKovCookie> Get(int32_t index) = 0;
  virtual int32_t Count() = 0;
};

class IKovHttpRequest {
 public:
  virtual ~IKovHttpRequest() = default;
  virtual std::string GetCookieValue(const std::string& name) = 0;
  virtual std::string GetRawHeaderValue(const std::string& name) = 0;
  virtual std::string GetUserAgent() = 0;
  virtual std::string GetReferer() = 0;
  virtual std::string GetScriptName() = 0;
  virtual std::string GetHost() = 0;
  virtual std::string GetAuthorization() = 0;
  virtual std::string GetURL() = 0;
  virtual std::string GetPathInfo() = 0;
  virtual std::string GetRemoteAddr() = 0;
  virtual int32_t GetServerPort() = 0;
  virtual std::string GetQuery() = 0;
  virtual TKovHttpMethod GetHttpMethod() = 0;
  virtual std::string GetIfModifiedSince() = 0;
  virtual std::string GetForwardedFor() = 0;
  virtual std::string GetHttpClientIP() = 0;
  virtual std::string GetAuthUser() = 0;
  virtual std::string GetAuthPass() = 0;
  virtual std::string GetAcceptLanguage() = 0;
  virtual std::string GetHttpsHeader() = 0;
  // The request's own lists, not copies.
  virtual core::TStringList& GetRawHeaders() = 0;
  virtual core::TStringList& GetContentFields() = 0;
  virtual core::TStringList& GetCookieFields() = 0;
  virtual core::TStringList& GetQueryFields() = 0;
  virtual std::string GetContent() = 0;
  virtual std::shared_ptr<IKovHttpRequestFiles> GetFiles() = 0;
};

class IKovHttpResponse {
 public:
  virtual ~IKovHttpResponse() = default;
  virtual void WriteString(const std::string& value) = 0;
  virtual void SendStream(std::string bytes) = 0;
  virtual void SendFile(const std::string& pathName) = 0;
  virtual void SendRedirect(const std::string& url) = 0;
  virtual void SendTempFile(const std::string& pathName) = 0;
  virtual void ResetReplyType() = 0;
  virtual bool GetAllowCaching() = 0;
  virtual void SetAllowCaching(bool value) = 0;
  virtual std::string GetAuthRealm() = 0;
  virtual void SetAuthRealm(const std::string& value) = 0;
  virtual int32_t GetCode() = 0;
  virtual void SetCode(int32_t value) = 0;
  virtual std::string GetCodeText() = 0;
  virtual void SetCodeText(const std::string& value) = 0;
  virtual std::string GetContentType() = 0;
  virtual void SetContentType(const std::string& value) = 0;
  virtual core::TStringList& GetHeaders() = 0;
  virtual void SetHeaders(const core::TStringList& value) = 0;
  virtual double GetLastModified() = 0;
  virtual void SetLastModified(double value) = 0;
  virtual double GetExpires() = 0;
  virtual void SetExpires(double value) = 0;
  virtual std::shared_ptr<IKovCookieList> GetCookies() = 0;
};

}  // namespace kov::dispatch
