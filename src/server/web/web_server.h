#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/trusted_proxies.h"
#include "server/sessions/iw_sessions.h"
#include "server/web/request_context.h"
#include "server/web/web_request.h"

namespace kov::platform {
struct HttpRequestData;
struct HttpResponseData;
}  // namespace kov::platform

// The portal's web server: the HTTP and HTTPS listeners set up from the
// settings, the dispatch of each request (request identity, upload filter,
// entry-point info string, session look-up and lock, URL responders, static
// files, the sessions' temporary files, 404), the reply's cleansing, and the
// time-out sweep of the session list.
namespace kov::server {

class TKovServerGlobals;
class TKovWebRequest;
class TKovWebReply;

// The listeners' limits of [GLOBAL] of the layered configuration (0: no
// bound, for each): MaxConnections (1000) open connections, of them
// MaxConnectionsPerAddress (64) from one address (an IPv6 /64 counts as one);
// MaxRequestMBInFlight (256) megabytes of request bodies over 64 KiB being
// received or answered at once (half of them at most from one address);
// MaxFormFields (10000) fields of one
// URL-encoded body (a multipart one has its own bound of parts). More
// connections or bodies are answered with 503, more fields with 413.
// RequestMBPerSecondPerAddress (4): the megabytes a second at which one
// address's request bodies are read while other addresses are being served
// (platform::HttpServerOptions::bodyBytesPerSecondPerAddress).
struct TListenerLimits {
  int32_t maxConnections = 1000;
  int32_t maxConnectionsPerAddress = 64;
  uint64_t maxBodyBytesInFlight = 256u << 20;
  uint64_t bodyBytesPerSecondPerAddress = 4u << 20;
  int32_t maxFormFields = kDefaultMaxFormFields;
};

struct TKovWebServerConfig {
  std::string appPath;                  // the program folder
  std::string filesRoot;                // served under "/Files/" and "/FilesNC/"
  std::string cacheRoot;                // the sessions' cache folders
  std::vector<std::string> bindAddresses{"127.0.0.1"};
  int32_t port = 7002;                  // 0: any free port
  int32_t sslPort = 0;                  // 0: no HTTPS
  bool blockPlainHttp = false;          // NonSSLRequest nsBlock, once HTTPS is up
  std::string certificateFile, keyFile, rootFile, keyPassword;
  int32_t maxHeaderLines = 1023;
  int32_t maxLineLength = 16384;
  int32_t readTimeoutMs = 30000;
  uint64_t bodyLimit = 8u << 20;
  int32_t workerThreads = 32;
  TListenerLimits limits;               // per listener
  // Persistent connections ([GLOBAL] HttpKeepAlive); off closes each
  // connection after its reply.
  bool keepAlive = false;
  // The path every served path sits under ([Global] URLBase, normalised by
  // NormalisedUrlBase): with "/kw", "/kw/$/start" and "/kw/Files/..."; empty
  // for none.
  std::string urlBase;
  // gzip for the browsers that accept it ([Global] Compression), at this
  // level.
  bool compression = false;
  int compressionLevel = 6;
  // Gzipped static files kept for their next request, keyed by file and
  // entity tag: at most this many bytes of them (0: none kept).
  uint64_t compressedCacheBytes = 32u << 20;
  int32_t sessionTimeOutMinutes = 30;
  // How long a request waits for its session while an earlier request of
  // the same session is being answered; then it is answered 503 "busy" and
  // the session stays.
  // 0: TIWSessions::DefaultLaLTimeOut.
  uint32_t sessionLockTimeoutMs = 0;
  TIWSessionsSettings sessionSettings;
  // Paths besides "/$/start" where a request without a session starts one
  // and logs on (matched without regard to case).
  std::vector<std::string> sessionPaths;
  // The proxies whose X-Forwarded-For names the browser (none: the header
  // is ignored).
  platform::TrustedProxies trustedProxies;
};

// The listeners' limits as configured; EConfigValueError for a value that is not such a count.
TListenerLimits ReadListenerLimits(core::TCustomIniFile& ini);

// [GLOBAL] HttpKeepAlive of the layered configuration: 1 keeps connections
// open between requests, 0 (the default) closes each after its reply;
// EConfigValueError for any other value.
bool ReadHttpKeepAlive(core::TCustomIniFile& ini);

// [GLOBAL] WebWorkerThreads of the layered configuration: the threads that
// answer requests (all but the static files), from 1 to 1024, default 32;
// EConfigValueError for any other value.
int32_t ReadWebWorkerThreads(core::TCustomIniFile& ini);

// A URL base as the server routes by it: a leading "/" added, trailing ones
// removed ("" and "/" give ""); EConfigValueError naming [Global] URLBase
// for a character other than letters, digits, "-", ".", "_", "~" and "/", or
// an empty, "." or ".." segment, since the base is matched against paths as
// sent and written into redirects and pages.
std::string NormalisedUrlBase(const std::string& value);

// Where a request naming a session that has ended is sent: the URL base
// followed by "/Files/static/html/sesstme.html".
std::string SessionTimeoutUrl(const std::string& urlBase);

// The configuration the settings object gives: ports, BoundIP, the
// certificate files of the program folder, the limits (a read time-out of -1
// or less becomes 30 s; the body limit is MaxUploadSize plus 1 MiB for the
// form around it, at least 8 MiB), the session time-out and "WebHardening.Ini",
// and from [GLOBAL] of the layered configuration the session list settings
// and the listeners' limits (ReadListenerLimits) and HttpKeepAlive; the URL
// base (also written back to the settings normalised, for the pages written
// with it) and the compression switch.
// TrustedProxies of the settings that is not a list of addresses and networks
// raises EConfigValueError.
// Old SSLVersion values are logged as obsolete, and a "TurnOff" of the
// cleansers as having no effect, both as warnings. A layered-configuration
// value of the wrong kind raises EConfigValueError.
TKovWebServerConfig WebServerConfigFromSettings(TKovServerGlobals& globals);

// The file descriptors the portal may hold at its caps: each listener's
// connections (MaxConnections) and its refusals lingering at once, the two
// descriptors each session holds (MaxSessions), and a reserve for the log,
// the database and the files being served. A cap of 0 (none) adds nothing.
uint64_t OpenFilesNeeded(const TKovWebServerConfig& config);

// False for the paths that never carry a session: "/$/start", "/", "/$",
// and those beginning with "/Files/", "/FilesNC/", "/$/js/" or
// "/$/Cache/Files/" (the static files as the cache pages link them; without
// regard to case); `path` is the request's decoded path (PathInfo).
bool PathNeedsSession(std::string_view path);

// The session id a request names: the cookie `cookieName` (name without
// regard to case), else the query field "sesID", else the form field
// "sesID"; an empty value counts as absent.
std::string RequestSessionId(TKovWebRequest& request, const std::string& cookieName);
// The session id of the cookie `cookieName` alone; empty without one.
std::string CookieSessionId(TKovWebRequest& request, const std::string& cookieName);

// Answers a request whose path begins with a registered prefix; `session` is
// the request's session, locked for it (null without one).
using TKovResponder =
    std::function<void(TKovWebRequest& request, TKovWebReply& reply, const TIWApplicationPtr& session)>;
// A responder handed the request's whole context (request_context.h): its
// request, reply and session, and its identity.
using TKovContextResponder = std::function<void(TKovRequestContext& context)>;
// Starts a browser session for "/$/start" and the like: fills the new,
// locked session (its data, cookies) and the reply. `endPrevious` ends the
// session the browser's cookie named (nothing without one): the handler
// calls it once the new session's log-on has succeeded, and not when it
// fails.
using TKovNewSessionHandler =
    std::function<void(TKovWebRequest& request, TKovWebReply& reply, const TIWApplicationPtr& session,
                       const std::function<void()>& endPrevious)>;

// Thread-safe once started; registration is start-up only.
class TKovWebServer {
 public:
  explicit TKovWebServer(TKovWebServerConfig config);
  ~TKovWebServer();
  TKovWebServer(const TKovWebServer&) = delete;
  TKovWebServer& operator=(const TKovWebServer&) = delete;

  // Start-up: paths beginning with `prefix` (compared without regard to
  // case) go to the responder.
  void RegisterResponder(std::string prefix, TKovResponder responder);
  void RegisterResponder(std::string prefix, TKovContextResponder responder);
  // Start-up: replaces the default handling of "/$/start".
  void SetNewSessionHandler(TKovNewSessionHandler handler);

  // Listens; raises kov::Exception when a port cannot be bound or HTTPS
  // cannot be set up.
  void Start();
  // While the application server cannot be reached at start, the portal
  // listens and answers every request but the static files with 503, this
  // text and "Retry-After: <retryAfterSeconds>", touching no session and no
  // responder; Serve ends that. Thread-safe.
  void Unavailable(std::string text, int32_t retryAfterSeconds);
  void Serve();
  void Stop();
  uint16_t HttpPort() const;   // 0 when plain HTTP is off
  uint16_t HttpsPort() const;  // 0 without HTTPS

  TIWSessions& Sessions();
  // The name of the session cookie: "IW_CustomTrackID_" and the port.
  std::string SessionCookieName() const;
  // A new session, listed and locked for the caller.
  TIWApplicationPtr NewSession();
  // One time-out sweep now (the sweeper thread runs one every 60 s); the
  // sessions it ended.
  size_t SweepSessions();

  // Answers one request as the listeners do (also for tests). With a URL
  // base, a path outside it is 404 and one inside it is served without it;
  // a static file carries its ETag and Last-Modified and answers a
  // conditional GET with 304; a request naming a session that has ended
  // (gone or idle past its time-out) on a path no responder takes is sent
  // to SessionTimeoutUrl; with compression on, replies go out with gzip
  // (CompressReply); a request with a session sees itself and its reply as
  // CurrentRequest and CurrentResponse.
  void Handle(const platform::HttpRequestData& request, platform::HttpResponseData& response);
  // What the listeners' network threads answer themselves, without a hop
  // to a worker and back: a GET or HEAD without a body of a file under
  // "/Files/" or "/FilesNC/" (the prefix as sent), answered exactly as
  // Handle would; false, leaving the reply alone, for anything else (a
  // missing file, a malformed query, a file the compression would read),
  // which Handle then answers.
  bool HandleOnNetworkThread(const platform::HttpRequestData& request,
                             platform::HttpResponseData& response);

 private:
  // Handle and HandleOnNetworkThread for a path with the URL base cut off.
  void HandleRouted(const platform::HttpRequestData& request, platform::HttpResponseData& response);
  bool HandleRoutedOnNetworkThread(const platform::HttpRequestData& request,
                                   platform::HttpResponseData& response);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kov::server
