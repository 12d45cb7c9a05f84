/*
 * Presents the web server's request and reply through the interfaces the dispatch layer works
 * with. The two factory functions at the end make the adapters, which in turn hand out smaller
 * adapters for uploaded files and cookies. These hold references rather than copies, so the
 * server's request and reply must outlive them, and changes to cookies, headers and field lists
 * act on the server's own objects. What the adapters keep themselves is the request body and the
 * streams of uploaded files.
 */
#include "dispatch/http/kov_http_adapters.h"

#include <cmath>

#include "server/web/web_request.h"

namespace kov::dispatch {

namespace {

bool SameText(std::string_view a, std::string_view b) { return platform::HttpNamesEqual(a, b); }

// Turns seconds into days with a fixed offset: 0 seconds gives 25569.0 and 43200 gives 25569.5. No
// value becomes 0.0, which ToSeconds turns back into no value.
double ToDateTime(const std::optional<int64_t>& seconds) {
  return seconds ? static_cast<double>(*seconds) / 86400.0 + 25569.0 : 0.0;
}

// The inverse of ToDateTime; zero and negative input mean no time.
std::optional<int64_t> ToSeconds(double dateTime) {
  if (dateTime <= 0) return std::nullopt;
  // Adding 0.5 before floor rounds to the nearest second, also below the offset. A plain cast
  // would lose a second whenever the product falls just short of a whole number.
  return static_cast<int64_t>(std::floor((dateTime - 25569.0) * 86400.0 + 0.5));
}

// Refers to the uploaded file inside the request, and copies its content only when a stream is
// asked for.
class TKovHttpRequestFileIntrawebImpl : public IKovHttpRequestFile {
 public:
  explicit TKovHttpRequestFileIntrawebImpl(const platform::WebRequestFile& file) : FFile(file) {}
  std::string GetFieldName() override { return FFile.field_name; }
  std::string GetFileName() override { return FFile.file_name; }
  // The first call copies the content into a stream and later calls return that same stream, so
  // its position and any changes carry over between callers. The adapter owns it: the reference
  // ends with the adapter.
  core::TMemoryStream& GetStream() override {
    if (!FStream) {
      FStream = std::make_unique<core::TMemoryStream>();
      FStream->WriteBuffer(FFile.content.data(), static_cast<int64_t>(FFile.content.size()));
    }
    return *FStream;
  }
  std::string GetContentType() override { return FFile.content_type; }

 private:
  const platform::WebRequestFile& FFile;
  std::unique_ptr<core::TMemoryStream> FStream;
};

class TKovHttpRequestFilesIntrawebImpl : public IKovHttpRequestFiles {
 public:
  explicit TKovHttpRequestFilesIntrawebImpl(const platform::WebRequestFiles& files) : FFiles(files) {}
  int32_t GetCount() override { return static_cast<int32_t>(FFiles.size()); }
  // Makes a new adapter at each call, so asking twice for one index gives two independent streams.
  // An index out of range, negative ones included, is refused by at().
  std::shared_ptr<IKovHttpRequestFile> GetItem(int32_t index) override {
    return std::make_shared<TKovHttpRequestFileIntrawebImpl>(FFiles.at(static_cast<size_t>(index)));
  }

 private:
  const platform::WebRequestFiles& FFiles;
};

// Setters write straight into the cookie held by the reply. The reference names an element of the
// reply's list, so get the cookie anew after cookies were added or deleted.
class TKovCookieIntrawebImpl : public IKovCookie {
 public:
  explicit TKovCookieIntrawebImpl(platform::HttpSetCookie& cookie) : FCookie(cookie) {}
  std::string GetName() override { return FCookie.name; }
  void SetName(const std::string& value) override { FCookie.name = value; }
  std::string GetValue() override { return FCookie.value; }
  void SetValue(const std::string& value) override { FCookie.value = value; }
  std::string GetPath() override { return FCookie.path; }
  void SetPath(const std::string& value) override { FCookie.path = value; }
  std::string GetDomain() override { return FCookie.domain; }
  void SetDomain(const std::string& value) override { FCookie.domain = value; }
  double GetExpires() override { return ToDateTime(FCookie.expires); }
  // A value of zero or less removes the expiry time, and GetExpires then answers 0.0.
  void SetExpires(double value) override { FCookie.expires = ToSeconds(value); }

 private:
  platform::HttpSetCookie& FCookie;
};

// Keeps no list of its own: it works on the reply's cookies, so several of these adapters on one
// reply see the same entries.
class TKovCookieListIntrawebImpl : public IKovCookieList {
 public:
  explicit TKovCookieListIntrawebImpl(server::TKovWebReply& reply) : FReply(reply) {}
  void Add(const std::string& name, const std::string& value, const std::string& path,
           const std::string& domain, double expires) override {
    FReply.Cookies().push_back(Make(name, value, path, domain, expires));
  }
  void Insert(int32_t index, const std::string& name, const std::string& value,
              const std::string& path, const std::string& domain, double expires) override {
    FReply.Cookies().at(static_cast<size_t>(index)) = Make(name, value, path, domain, expires);
  }
  void Delete(int32_t index) override {
    auto& list = FReply.Cookies();
    // Checked comes first because erase, unlike at(), does not test its position.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(Checked(index)));
  }
  std::shared_ptr<IKovCookie> Get(int32_t index) override {
    return std::make_shared<TKovCookieIntrawebImpl>(FReply.Cookies().at(static_cast<size_t>(index)));
  }
  int32_t Count() override { return static_cast<int32_t>(FReply.Cookies().size()); }

 private:
  // Valid positions run from 0 to Count() - 1: with two cookies, 1 passes while 2 and -1 raise. On
  // an empty list every index raises.
  size_t Checked(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= FReply.Cookies().size())
      throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return static_cast<size_t>(index);
  }
  platform::HttpSetCookie Make(const std::string& name, const std::string& value,
                               const std::string& path, const std::string& domain, double expires) {
    platform::HttpSetCookie cookie;
    cookie.name = name;
    cookie.value = value;
    cookie.path = path;
    cookie.domain = domain;
    // An expires of 0 leaves the cookie without an expiry time.
    cookie.expires = ToSeconds(expires);
    return cookie;
  }
  server::TKovWebReply& FReply;
};

class TKovHttpRequestIntrawebImpl : public IKovHttpRequest {
 public:
  // Takes the raw body out of the content fields, where it stands as an entry with an empty name:
  // "=abc" becomes the content "abc". The entry is removed from the request itself, so a second
  // adapter made for the same request would find no body and GetContent would answer empty.
  explicit TKovHttpRequestIntrawebImpl(server::TKovWebRequest& request) : FRequest(request) {
    core::TStringList& fields = FRequest.ContentFields();
    for (int32_t i = 0; i < fields.Count(); ++i) {
      if (fields[i].empty() || fields[i][0] != '=') continue;
      // Copied before Delete, which removes the entry the text comes from.
      FContent = fields[i].substr(1);
      fields.Delete(i);
      // One entry is taken; the loop must not go on with positions that Delete has shifted.
      break;
    }
  }
  // The first cookie of that name wins. A missing cookie and one with an empty value both answer
  // an empty string.
  std::string GetCookieValue(const std::string& name) override {
    core::TStringList& cookies = FRequest.CookieFields();
    for (int32_t i = 0; i < cookies.Count(); ++i)
      if (SameText(cookies.Names(i), name)) return cookies.ValueFromIndex(i);
    return {};
  }
  std::string GetRawHeaderValue(const std::string& name) override {
    // An empty name would otherwise match a line that starts with a colon.
    if (name.empty()) return {};
    core::TStringList& headers = FRequest.RawHeaders();
    // Searches from the end, so the last of several headers with the same name wins.
    for (int32_t i = headers.Count() - 1; i >= 0; --i) {
      const std::string& line = headers[i];
      // The length test comes first so that the character after the name exists. For "Host", the
      // line "Host: a" has its colon at position 4 and matches, while "Hostname: a" has an "n"
      // there and does not.
      if (line.size() > name.size() && line[name.size()] == ':' &&
          SameText(std::string_view(line).substr(0, name.size()), name)) {
        // The value after the colon, without the optional blanks before it
        // (a header written without a blank keeps its first character).
        size_t at = name.size() + 1;
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        // For a line that ends right after the colon, the position equals the length and substr
        // gives an empty string. Blanks at the end of the value are kept.
        return line.substr(at);
      }
    }
    return {};
  }
  std::string GetUserAgent() override { return FRequest.Header("User-Agent"); }
  std::string GetReferer() override { return FRequest.Header("Referer"); }
  // Answers empty for every request; the path is available from GetPathInfo.
  std::string GetScriptName() override { return {}; }
  std::string GetHost() override { return FRequest.Header("Host"); }
  std::string GetAuthorization() override { return FRequest.Header("Authorization"); }
  std::string GetURL() override { return FRequest.URL(); }
  std::string GetPathInfo() override { return FRequest.PathInfo(); }
  std::string GetRemoteAddr() override { return FRequest.RemoteAddr(); }
  int32_t GetServerPort() override { return FRequest.ServerPort(); }
  std::string GetQuery() override { return FRequest.Query(); }
  // Compares exactly, in upper case: "get" and methods not listed, such as "DELETE", give hmNone.
  TKovHttpMethod GetHttpMethod() override {
    const std::string& m = FRequest.Method();
    if (m == "GET") return hmGet;
    if (m == "PUT") return hmPut;
    if (m == "POST") return hmPost;
    if (m == "HEAD") return hmHead;
    return hmNone;
  }
  std::string GetIfModifiedSince() override { return FRequest.Header("If-Modified-Since"); }
  std::string GetForwardedFor() override { return FRequest.Header("X-Forwarded-For"); }
  std::string GetHttpClientIP() override { return FRequest.Header("Client-IP"); }
  std::string GetAuthUser() override { return FRequest.AuthUser(); }
  std::string GetAuthPass() override { return FRequest.AuthPass(); }
  std::string GetAcceptLanguage() override { return FRequest.Header("Accept-Language"); }
  // On a secure connection the answer is "on" whatever the request's own header says; otherwise
  // that header's value is passed on.
  std::string GetHttpsHeader() override {
    return FRequest.Secure() ? std::string("on") : FRequest.Header("HTTPS");
  }
  core::TStringList& GetRawHeaders() override { return FRequest.RawHeaders(); }
  // No longer holds the body entry that the constructor took out; that text comes from GetContent.
  core::TStringList& GetContentFields() override { return FRequest.ContentFields(); }
  core::TStringList& GetCookieFields() override { return FRequest.CookieFields(); }
  core::TStringList& GetQueryFields() override { return FRequest.QueryFields(); }
  std::string GetContent() override { return FContent; }
  std::shared_ptr<IKovHttpRequestFiles> GetFiles() override {
    return std::make_shared<TKovHttpRequestFilesIntrawebImpl>(FRequest.Files());
  }

 private:
  server::TKovWebRequest& FRequest;
  std::string FContent;
};

// Keeps no state beyond the reference to the reply, so a value set here is at once the reply's,
// and each getter asks the reply afresh.
class TKovHttpResponseIntrawebImpl : public IKovHttpResponse {
 public:
  explicit TKovHttpResponseIntrawebImpl(server::TKovWebReply& reply) : FResponse(reply) {}
  void WriteString(const std::string& value) override { FResponse.WriteString(value); }
  // The bytes arrive by value and are moved on, which spares a second copy of a large body.
  void SendStream(std::string bytes) override { FResponse.SendStream(std::move(bytes)); }
  void SendFile(const std::string& pathName) override { FResponse.SendFile(pathName); }
  void SendRedirect(const std::string& url) override { FResponse.SendRedirect(url); }
  void SendTempFile(const std::string& pathName) override { FResponse.SendTempFile(pathName); }
  void ResetReplyType() override { FResponse.ResetReplyType(); }
  bool GetAllowCaching() override { return FResponse.AllowCaching(); }
  void SetAllowCaching(bool value) override { FResponse.SetAllowCaching(value); }
  std::string GetAuthRealm() override { return FResponse.AuthRealm(); }
  void SetAuthRealm(const std::string& value) override { FResponse.SetAuthRealm(value); }
  int32_t GetCode() override { return FResponse.Code(); }
  void SetCode(int32_t value) override { FResponse.SetCode(value); }
  std::string GetCodeText() override { return FResponse.CodeText(); }
  void SetCodeText(const std::string& value) override { FResponse.SetCodeText(value); }
  std::string GetContentType() override { return FResponse.ContentType(); }
  void SetContentType(const std::string& value) override { FResponse.SetContentType(value); }
  core::TStringList& GetHeaders() override { return FResponse.Headers(); }
  // Assigns into the list the reply already has, so a reference obtained from GetHeaders keeps
  // naming the reply's headers.
  void SetHeaders(const core::TStringList& value) override { FResponse.Headers().Assign(value); }
  double GetLastModified() override { return FResponse.LastModified(); }
  void SetLastModified(double value) override { FResponse.SetLastModified(value); }
  // This time and the last-modified time pass through as they are, whereas a cookie's expiry is
  // converted to seconds.
  double GetExpires() override { return FResponse.Expires(); }
  void SetExpires(double value) override { FResponse.SetExpires(value); }
  std::shared_ptr<IKovCookieList> GetCookies() override {
    return std::make_shared<TKovCookieListIntrawebImpl>(FResponse);
  }

 private:
  server::TKovWebReply& FResponse;
};

}  // namespace

// Call it once for a request and share the result, since construction moves the body out of the
// request's fields.
std::shared_ptr<IKovHttpRequest> MakeKovHttpRequest(server::TKovWebRequest& request) {
  return std::make_shared<TKovHttpRequestIntrawebImpl>(request);
}

// Construction leaves the reply unchanged, so further adapters for the same reply show the same
// state.
std::shared_ptr<IKovHttpResponse> MakeKovHttpResponse(server::TKovWebReply& reply) {
  return std::make_shared<TKovHttpResponseIntrawebImpl>(reply);
}

}  // namespace kov::dispatch
