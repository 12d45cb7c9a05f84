#include "server/web/web_server.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <filesystem>
#include <optional>
#include <thread>

#include "core/ini/config_ini.h"
#include "core/ini/ini_file.h"
#include "core/text/ascii_case.h"
#include "core/text/form_parser.h"
#include "core/text/string_list.h"
#include "core/thread/thread_state.h"
#include "database/request_scope.h"
#include "platform/exception.h"
#include "platform/http/cookie_header.h"
#include "platform/http/http_server.h"
#include "platform/http/static_files.h"
#include "platform/text/log_text.h"
#include "server/settings/layered_config.h"
#include "server/settings/server_globals.h"
#include "server/web/cleansers.h"
#include "server/web/compressed_file_cache.h"
#include "server/web/conditional_get.h"
#include "server/web/current_request.h"
#include "server/web/error_status.h"
#include "server/web/file_cache.h"
#include "server/web/reply_compression.h"
#include "server/web/request_identity.h"
#include "server/web/temp_files.h"
#include "server/web/web_request.h"

namespace kov::server {

namespace {

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && core::SameText(text.substr(0, prefix.size()), prefix);
}

// Every X-Forwarded-For line of the request, in order: a proxy may add its
// own line rather than extend the one it received.
std::vector<std::string> ForwardedFor(const platform::HttpRequestData& request) {
  std::vector<std::string> lines;
  for (const platform::HttpHeader& h : request.headers)
    if (core::SameText(h.name, "X-Forwarded-For")) lines.push_back(h.value);
  return lines;
}


std::vector<std::string> SplitAddresses(const std::string& list) {
  std::vector<std::string> addresses;
  core::TStringList parts;
  parts.SetCommaText(list);
  for (int32_t i = 0; i < parts.Count(); ++i)
    if (!parts[i].empty()) addresses.push_back(parts[i]);
  return addresses;
}

// The listener's events by weight: refusals of clients' requests are
// routine (information, which stays in the log file), reaching a cap is a
// warning, only the server's own faults are errors.
void LogListenerEvent(platform::HttpEventKind kind, const std::string& text) {
  TKovServerGlobals* globals = ServerGlobals();
  if (!globals) return;
  switch (kind) {
    case platform::HttpEventKind::Refused: return globals->LogInfo(text);
    case platform::HttpEventKind::Overloaded: return globals->LogWarning(text);
    case platform::HttpEventKind::Failed: return globals->LogError(text);
  }
}

// Every uploaded file of the request in the upload store under its form
// field's name for the length of the request, removed again on the way out,
// also when the request fails.
class TKovUploadScope {
 public:
  explicit TKovUploadScope(const platform::WebRequestFiles& files) {
    for (const platform::WebRequestFile& file : files) {
      TKovFileStorage::GetInstance().AddFileStream(
          file.field_name, file.file_name, std::make_shared<const std::string>(file.content));
      keys_.push_back(file.field_name);
    }
  }
  ~TKovUploadScope() {
    for (const std::string& key : keys_) TKovFileStorage::GetInstance().RemoveFileStream(key);
  }
  TKovUploadScope(const TKovUploadScope&) = delete;
  TKovUploadScope& operator=(const TKovUploadScope&) = delete;

 private:
  std::vector<std::string> keys_;
};

// The answer to a request whose session stays busy with an earlier one.
constexpr const char* kSessionBusyText =
    "Your session is still busy with an earlier request. Try again in a moment.";

void Answer(platform::HttpResponseData& out, int status, std::string text) {
  out = platform::HttpResponseData{};
  out.status = status;
  out.body = std::move(text);
  out.SetHeader("Content-Type", "text/plain; charset=utf-8");
}

}  // namespace

// Pages written into a session's cache folder ("/$/Cache/user/<id>/") link
// the static files as "../../Files/...", which lands here: the static files
// again, so those links resolve.
constexpr std::string_view kCacheFiles = "/$/Cache/Files/";

bool PathNeedsSession(std::string_view path) {
  if (path == "/$/start" || path == "/$" || path == "/") return false;
  // Only at the start of the path, as the dispatch matches them: a segment
  // of that name deeper in the path is no static path.
  static constexpr std::string_view kStaticPrefixes[] = {"/Files/", "/FilesNC/", "/$/js/",
                                                         kCacheFiles};
  for (std::string_view prefix : kStaticPrefixes)
    if (StartsNoCase(path, prefix)) return false;
  return true;
}

TListenerLimits ReadListenerLimits(core::TCustomIniFile& ini) {
  TListenerLimits l;
  l.maxConnections = ReadConfigInteger(ini, "GLOBAL", "MaxConnections", l.maxConnections, 0, INT32_MAX);
  l.maxConnectionsPerAddress = ReadConfigInteger(ini, "GLOBAL", "MaxConnectionsPerAddress",
                                                 l.maxConnectionsPerAddress, 0, INT32_MAX);
  const int32_t megabytes =
      ReadConfigInteger(ini, "GLOBAL", "MaxRequestMBInFlight",
                        static_cast<int32_t>(l.maxBodyBytesInFlight >> 20), 0, INT32_MAX);
  l.maxBodyBytesInFlight = static_cast<uint64_t>(megabytes) << 20;
  const int32_t perSecond = ReadConfigInteger(
      ini, "GLOBAL", "RequestMBPerSecondPerAddress",
      static_cast<int32_t>(l.bodyBytesPerSecondPerAddress >> 20), 0, INT32_MAX);
  l.bodyBytesPerSecondPerAddress = static_cast<uint64_t>(perSecond) << 20;
  l.maxFormFields = ReadConfigInteger(ini, "GLOBAL", "MaxFormFields", l.maxFormFields, 0, INT32_MAX);
  return l;
}

uint64_t OpenFilesNeeded(const TKovWebServerConfig& config) {
  constexpr uint64_t kDescriptorsPerSession = 2;
  constexpr uint64_t kReserve = 256;
  const uint64_t listeners = config.sslPort > 0 ? 2 : 1;
  const uint64_t perListener =
      static_cast<uint64_t>(std::max(0, config.limits.maxConnections)) +
      (config.limits.maxConnections > 0 ? platform::kMaxLingeringRefusals : 0);
  return listeners * perListener +
         kDescriptorsPerSession *
             static_cast<uint64_t>(std::max(0, config.sessionSettings.MaxSessions)) +
         kReserve;
}

bool ReadHttpKeepAlive(core::TCustomIniFile& ini) {
  return ReadConfigBool(ini, "GLOBAL", "HttpKeepAlive", TKovWebServerConfig().keepAlive);
}

int32_t ReadWebWorkerThreads(core::TCustomIniFile& ini) {
  return ReadConfigInteger(ini, "GLOBAL", "WebWorkerThreads", TKovWebServerConfig().workerThreads, 1,
                           1024);
}

std::string NormalisedUrlBase(const std::string& value) {
  std::string base = value;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) return base;
  if (base.front() != '/') base.insert(base.begin(), '/');
  auto refuse = [&value](const std::string& why) {
    throw EConfigValueError("[Global] URLBase=" + platform::LogSafeText(value) +
                            " is refused: " + why);
  };
  for (char c : base)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
          c == '~' || c == '/'))
      refuse("a URL base holds only letters, digits, \"-\", \".\", \"_\", \"~\" and \"/\"");
  for (size_t at = 1; at <= base.size();) {
    const size_t next = std::min(base.find('/', at), base.size());
    const std::string segment = base.substr(at, next - at);
    if (segment.empty() || segment == "." || segment == "..")
      refuse("a URL base has no empty, \".\" or \"..\" segment");
    at = next + 1;
  }
  return base;
}

std::string SessionTimeoutUrl(const std::string& urlBase) {
  return urlBase + "/Files/static/html/sesstme.html";
}

TKovWebServerConfig WebServerConfigFromSettings(TKovServerGlobals& g) {
  TKovWebServerConfig c;
  c.appPath = g.FAppPath;
  while (c.appPath.size() > 1 && c.appPath.back() == '/') c.appPath.pop_back();
  c.filesRoot = c.appPath + "/Files";
  c.cacheRoot = g.FCacheDir.empty() ? c.appPath + "/IWCache" : g.FCacheDir;
  while (c.cacheRoot.size() > 1 && c.cacheRoot.back() == '/') c.cacheRoot.pop_back();
  c.bindAddresses = SplitAddresses(g.FBoundIP);
  if (c.bindAddresses.empty()) c.bindAddresses = {"127.0.0.1"};
  c.port = g.FPort;
  c.certificateFile = c.appPath + "/cert.pem";
  c.keyFile = c.appPath + "/key.pem";
  c.rootFile = c.appPath + "/root.pem";
  c.keyPassword = g.FSSLKeyPassword;
  // HTTPS when a certificate and its key are configured beside the program.
  const bool haveCertificate =
      ::access(c.certificateFile.c_str(), R_OK) == 0 && ::access(c.keyFile.c_str(), R_OK) == 0;
  c.sslPort = g.FSSLPort > 0 && haveCertificate ? g.FSSLPort : 0;
  c.blockPlainHttp = c.sslPort > 0 && g.FNonSSLRequest == 1;
  if (g.FSSLVersion == 1 || g.FSSLVersion == 2)
    g.LogWarning("SSLVersion " + std::to_string(g.FSSLVersion) +
                 " (SSL 3.0 or TLS 1.0) is obsolete: HTTPS offers TLS 1.2 and 1.3 only");
  c.maxHeaderLines = g.FMaximumHeaderLineCount;
  c.maxLineLength = g.FMaxLineLength > 0 ? g.FMaxLineLength : 16384;
  c.readTimeoutMs = g.FReadTimeout > 0 ? g.FReadTimeout : 30000;
  c.bodyLimit = std::max<uint64_t>(static_cast<uint64_t>(std::max(0, g.FMaxDownloadSize)) + (1u << 20),
                                   8u << 20);
  c.sessionTimeOutMinutes = g.FSessionTimeOut > 0 ? g.FSessionTimeOut : 30;
  c.sessionSettings = ReadSessionListSettings(core::ConfigIni());
  for (int32_t i = 0; i < g.FSessionPaths.Count(); ++i)
    c.sessionPaths.push_back(g.FSessionPaths[i]);
  c.limits = ReadListenerLimits(core::ConfigIni());
  c.keepAlive = ReadHttpKeepAlive(core::ConfigIni());
  c.workerThreads = ReadWebWorkerThreads(core::ConfigIni());
  c.urlBase = NormalisedUrlBase(g.FURLBase);
  // The pages written with the base (the page templates, the BLOB pages)
  // read it from the settings: the same form there, so that "/kw/" or "kw"
  // link what the routing serves rather than "/kw//Files/..." or a
  // relative "kw/Files/...".
  g.FURLBase = c.urlBase;
  c.compression = g.FCompressionEnabled;
  try {
    c.trustedProxies = platform::TrustedProxies::Parse(g.FTrustedProxies);
  } catch (const Exception& e) {
    throw EConfigValueError(std::string("[Global] TrustedProxies: ") + e.what());
  }
  const TCleanserSettings cleansers = ReadCleanserSettings(g.GetGlobalFileName("WebHardening.Ini"), g.Problems());
  // The switch is read but has no effect: an operator who set it to turn the
  // checks off learns that they still run.
  if (cleansers.TurnOff)
    g.LogWarning("WebHardening.Ini [Cleansers] TurnOff has no effect: every reply is still cleansed");
  SetCleanserSettings(cleansers);
  SetProcessCacheFolder(c.cacheRoot);
  return c;
}

struct TKovWebServer::Impl {
  TKovWebServerConfig config;
  std::optional<platform::StaticFolder> files;  // config.filesRoot
  std::unique_ptr<TIWSessions> sessions;
  std::vector<std::pair<std::string, TKovContextResponder>> responders;
  TKovNewSessionHandler newSession;
  std::unique_ptr<platform::HttpServer> http, https;
  uint16_t cookiePort = 0;
  std::thread sweeper;
  std::mutex sweepLock;
  std::condition_variable sweepWake;
  bool stopSweeping = false;
  // Set by the first start refused over the session cap, cleared by the
  // next one under it: a run of refusals is logged once.
  std::atomic<bool> sessionsFull{false};
  // The gzipped static files (config.compressedCacheBytes).
  std::unique_ptr<TCompressedFileCache> compressed;
  // While set, every request but the static files is answered 503 with
  // unavailableText and Retry-After (Unavailable, Serve).
  // Requests now waiting for a session an earlier request holds. At most
  // half the workers wait so (SessionWaitersCap): the rest stay free for
  // other sessions, however many requests one browser sends at a held
  // session.
  std::atomic<int32_t> sessionWaiters{0};
  std::atomic<bool> unavailable{false};
  std::mutex unavailableLock;
  std::string unavailableText;
  int32_t retryAfterSeconds = 0;
};

TKovWebServer::TKovWebServer(TKovWebServerConfig config) : impl_(std::make_unique<Impl>()) {
  impl_->config = std::move(config);
  impl_->files.emplace(impl_->config.filesRoot);
  impl_->sessions = std::make_unique<TIWSessions>(impl_->config.sessionSettings);
  impl_->cookiePort = static_cast<uint16_t>(impl_->config.port);
  impl_->compressed = std::make_unique<TCompressedFileCache>(impl_->config.compressedCacheBytes);
}

void TKovWebServer::Unavailable(std::string text, int32_t retryAfterSeconds) {
  {
    std::lock_guard<std::mutex> guard(impl_->unavailableLock);
    impl_->unavailableText = std::move(text);
    impl_->retryAfterSeconds = retryAfterSeconds;
  }
  impl_->unavailable = true;
}

void TKovWebServer::Serve() { impl_->unavailable = false; }

TKovWebServer::~TKovWebServer() {
  Stop();
  impl_->sessions->Clear();
}

void TKovWebServer::RegisterResponder(std::string prefix, TKovResponder responder) {
  RegisterResponder(std::move(prefix), [responder = std::move(responder)](TKovRequestContext& c) {
    responder(*c.Request(), *c.Reply(), c.Session());
  });
}

void TKovWebServer::RegisterResponder(std::string prefix, TKovContextResponder responder) {
  impl_->responders.emplace_back(std::move(prefix), std::move(responder));
}

void TKovWebServer::SetNewSessionHandler(TKovNewSessionHandler handler) {
  impl_->newSession = std::move(handler);
}

namespace {

// The sessions' cache folders are named by their session ids: only this
// process's user may list them. The cache root is made private when this
// server creates it; a configured existing folder keeps its mode, and the
// "user" folder inside it is private in any case.
void MakeSessionsFolder(const std::string& cacheRoot) {
  namespace fs = std::filesystem;
  const fs::path root(cacheRoot);
  const fs::path users = root / "user";
  std::error_code ec;
  const bool rootExisted = fs::exists(root, ec);
  fs::create_directories(users, ec);
  if (!ec && !rootExisted)
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (!ec) fs::permissions(users, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec)
    throw Exception("Could not make the sessions' cache folder " + users.string() + ": " +
                    ec.message());
}

}  // namespace

void TKovWebServer::Start() {
  Impl& s = *impl_;
  const TKovWebServerConfig& c = s.config;
  MakeSessionsFolder(c.cacheRoot);
  platform::HttpServerOptions o;
  o.bindAddresses = c.bindAddresses;
  o.maxHeaderLines = c.maxHeaderLines;
  o.maxLineLength = static_cast<size_t>(c.maxLineLength);
  o.readTimeoutMs = c.readTimeoutMs;
  o.bodyLimit = c.bodyLimit;
  o.workerThreads = c.workerThreads;
  o.maxConnections = c.limits.maxConnections;
  o.maxConnectionsPerAddress = c.limits.maxConnectionsPerAddress;
  o.maxBodyBytesInFlight = c.limits.maxBodyBytesInFlight;
  o.bodyBytesPerSecondPerAddress = c.limits.bodyBytesPerSecondPerAddress;
  o.keepAlive = c.keepAlive;
  auto handler = [this](const platform::HttpRequestData& in, platform::HttpResponseData& out) {
    Handle(in, out);
    // A worker serves requests of every session: it must hold nothing after one.
    const std::string leftovers = core::CleanUpThread();
    if (!leftovers.empty()) LogErrorLine("A request left thread state behind: " + leftovers);
  };
  auto networkHandler = [this](const platform::HttpRequestData& in,
                               platform::HttpResponseData& out) {
    return HandleOnNetworkThread(in, out);
  };
  auto events = [](platform::HttpEventKind kind, const std::string& text) {
    LogListenerEvent(kind, text);
  };
  if (c.sslPort > 0) {
    platform::HttpServerOptions tls = o;
    tls.port = static_cast<uint16_t>(c.sslPort);
    tls.tls = true;
    tls.certificateFile = c.certificateFile;
    tls.keyFile = c.keyFile;
    tls.caFile = c.rootFile;
    tls.keyPassword = c.keyPassword;
    s.https = std::make_unique<platform::HttpServer>(tls, handler, events, networkHandler);
    s.https->Start();
  }
  if (!c.blockPlainHttp && c.port >= 0) {
    o.port = static_cast<uint16_t>(c.port);
    s.http = std::make_unique<platform::HttpServer>(o, handler, events, networkHandler);
    s.http->Start();
    s.cookiePort = s.http->Ports().front();
  }
  s.stopSweeping = false;
  s.sweeper = std::thread([this] {
    std::unique_lock<std::mutex> wait(impl_->sweepLock);
    while (!impl_->sweepWake.wait_for(wait, std::chrono::seconds(60),
                                      [this] { return impl_->stopSweeping; })) {
      wait.unlock();
      TInfoCleaner info = PushInfoString("SessionTimeoutThread");
      SweepSessions();
      wait.lock();
    }
  });
}

void TKovWebServer::Stop() {
  Impl& s = *impl_;
  if (s.sweeper.joinable()) {
    {
      std::lock_guard<std::mutex> guard(s.sweepLock);
      s.stopSweeping = true;
    }
    s.sweepWake.notify_all();
    s.sweeper.join();
  }
  if (s.http) s.http->Stop();
  if (s.https) s.https->Stop();
}

TIWSessions& TKovWebServer::Sessions() { return *impl_->sessions; }

uint16_t TKovWebServer::HttpPort() const {
  return impl_->http ? impl_->http->Ports().front() : 0;
}

uint16_t TKovWebServer::HttpsPort() const {
  return impl_->https ? impl_->https->Ports().front() : 0;
}

std::string TKovWebServer::SessionCookieName() const {
  return "IW_CustomTrackID_" + std::to_string(impl_->cookiePort);
}

TIWApplicationPtr TKovWebServer::NewSession() {
  const std::string id = NewSessionID();
  auto session = std::make_shared<TIWApplication>(id, impl_->config.sessionTimeOutMinutes,
                                                  impl_->config.cacheRoot + "/user/" + id);
  impl_->sessions->AddSessionAndLock(session);
  return session;
}

size_t TKovWebServer::SweepSessions() {
  std::vector<TIWApplicationPtr> expired;
  impl_->sessions->RemoveExpiredSessions(expired);
  const size_t count = expired.size();
  FreeSessions(expired);  // with their cache folders
  return count;
}

std::string CookieSessionId(TKovWebRequest& request, const std::string& cookieName) {
  for (int32_t i = 0; i < request.CookieFields().Count(); ++i)
    if (core::SameText(request.CookieFields().Names(i), cookieName) &&
        !request.CookieFields().ValueFromIndex(i).empty())
      return request.CookieFields().ValueFromIndex(i);
  return {};
}

std::string RequestSessionId(TKovWebRequest& request, const std::string& cookieName) {
  // The cookie always wins: a "sesID" in a link someone else made must not
  // move a browser that has a session of its own into another one. Only a
  // request without the cookie names its session by the field.
  if (std::string id = CookieSessionId(request, cookieName); !id.empty()) return id;
  std::string id = request.QueryFields().Values("sesID");
  if (id.empty()) id = request.ContentFields().Values("sesID");
  return id;
}

namespace {

// The policy of a page in a session's cache folder: no script, and only
// the portal's own images, styles and fonts (inline images and styles too).
constexpr char kCachePagePolicy[] =
    "Content-Security-Policy: sandbox; default-src 'none'; img-src 'self' data:; "
    "style-src 'self' 'unsafe-inline'; font-src 'self'; form-action 'none'; base-uri 'none'; "
    "frame-ancestors 'self'";

bool IsHtmlFile(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = core::UpperAscii(path.substr(dot));
  return ext == ".HTML" || ext == ".HTM";
}

// A file with its validators, or 304 when the request's conditions say the
// browser's copy is current; false when the path names no file. With
// compression on, a text file goes out gzipped or as it is, by the request:
// both forms and the 304 that revalidates either carry one weak tag and
// "Vary: Accept-Encoding", so that a cache never meets a 304 whose tag or
// variance differs from the reply it holds.
bool ServeStatic(const platform::StaticFolder& folder, std::string_view rest,
                 const platform::HttpRequestData& in, TKovWebReply& reply, bool cache,
                 bool compression) {
  const std::optional<std::string> file = folder.Resolve(rest);
  if (!file) return false;
  std::optional<TFileValidators> validators = FileValidators(*file);
  const bool twoForms = compression && CompressibleFile(*file);
  if (validators && twoForms) validators->etag = "W/" + validators->etag;
  if (validators && NotModified(in, *validators)) {
    reply.SetCode(304);
    // The reply it stands for varies so (CompressReply adds it to that one).
    if (twoForms) reply.Headers().Add("Vary: Accept-Encoding");
  } else {
    reply.SendFile(*file);
    reply.SetContentType(platform::ContentTypeForFile(*file));
  }
  reply.SetAllowCaching(cache);
  if (cache) reply.Headers().Add("Cache-Control: max-age=3600");
  if (validators) {
    reply.Headers().Add("ETag: " + validators->etag);
    reply.Headers().Add("Last-Modified: " + platform::HttpDate(validators->modified));
  }
  return true;
}

// Where the path lies under the URL base: the length of the base in the
// path, when the path is the base itself or goes on with "/" (compared
// without regard to case, as the prefixes after it are).
std::optional<size_t> UnderUrlBase(std::string_view path, std::string_view base) {
  if (!StartsNoCase(path, base)) return std::nullopt;
  if (path.size() > base.size() && path[base.size()] != '/') return std::nullopt;
  return base.size();
}

// The request as the routing sees it: its path and target without the URL
// base (the base alone is the root).
platform::HttpRequestData WithoutUrlBase(const platform::HttpRequestData& in, size_t cut) {
  platform::HttpRequestData routed = in;
  routed.path = in.path.size() > cut ? in.path.substr(cut) : "/";
  routed.target = in.query.empty() && in.target.find('?') == std::string::npos
                      ? routed.path
                      : routed.path + "?" + in.query;
  return routed;
}

// The static prefix a path starts with: "/FilesNC/" (never cached) or
// "/Files/" and its cache-folder alias (cached); a length of 0 for none.
struct StaticPrefix {
  size_t length = 0;
  bool cache = false;
};

StaticPrefix StaticPrefixOf(std::string_view path) {
  if (StartsNoCase(path, "/FilesNC/")) return {9, false};
  if (StartsNoCase(path, "/Files/")) return {7, true};
  if (StartsNoCase(path, kCacheFiles)) return {kCacheFiles.size(), true};
  return {};
}

}  // namespace

bool TKovWebServer::HandleOnNetworkThread(const platform::HttpRequestData& in,
                                          platform::HttpResponseData& out) {
  const std::string& base = impl_->config.urlBase;
  if (base.empty()) return HandleRoutedOnNetworkThread(in, out);
  // Without a body, so the copy is small.
  if (!in.body.empty()) return false;
  const std::optional<size_t> cut = UnderUrlBase(in.path, base);
  return cut && HandleRoutedOnNetworkThread(WithoutUrlBase(in, *cut), out);
}

bool TKovWebServer::HandleRoutedOnNetworkThread(const platform::HttpRequestData& in,
                                                platform::HttpResponseData& out) {
  // Only what Handle would answer with the same file: a request without a
  // body (so without uploads), naming a static file by its path as sent.
  // Anything else, a missing file included, goes to a worker, and so does a
  // query Handle would refuse as malformed.
  if (!in.body.empty() || (in.method != "GET" && in.method != "HEAD")) return false;
  const StaticPrefix prefix = StaticPrefixOf(in.path);
  if (prefix.length == 0) return false;
  if (!in.query.empty()) {
    core::TStringList fields;
    try {
      core::ExtractHeaderFields(in.query, fields);
    } catch (const std::exception&) {
      return false;
    }
  }
  // Compressing a file is work for a worker, not for a thread that reads
  // and writes every connection.
  if (impl_->config.compression && CompressibleFile(in.path) &&
      AcceptsGzip(in.Header("Accept-Encoding")))
    return false;
  TKovWebReply reply;
  if (!ServeStatic(*impl_->files, std::string_view(in.path).substr(prefix.length), in, reply,
                   prefix.cache, impl_->config.compression))
    return false;
  reply.Commit(out);
  if (impl_->config.compression)
    CompressReply(in, out, impl_->config.compressionLevel, impl_->compressed.get());
  return true;
}

void TKovWebServer::Handle(const platform::HttpRequestData& in, platform::HttpResponseData& out) {
  const std::string& base = impl_->config.urlBase;
  if (base.empty()) return HandleRouted(in, out);
  const std::optional<size_t> cut = UnderUrlBase(in.path, base);
  // Outside the base nothing is served. (A copy of the request, body and
  // all, only when a base is configured.)
  if (!cut) return Answer(out, 404, "Not Found");
  HandleRouted(WithoutUrlBase(in, *cut), out);
}

void TKovWebServer::HandleRouted(const platform::HttpRequestData& in,
                                 platform::HttpResponseData& out) {
  Impl& s = *impl_;
  // Until the application server answers, only the static files (which need
  // no server) are served; every other request is told to come back.
  if (s.unavailable && StaticPrefixOf(in.path).length == 0) {
    std::lock_guard<std::mutex> guard(s.unavailableLock);
    Answer(out, 503, s.unavailableText);
    out.SetHeader("Retry-After", std::to_string(s.retryAfterSeconds));
    return;
  }
  // Declared first, so ended last: every registered piece of per-thread
  // state (docs/thread-locals.md) starts clean for this request and is put
  // back as it was however the request ends.
  database::RequestScope scope(nullptr);
  // The request's text goes into log lines (cleanser errors, lock reports).
  const std::string loggedPath = platform::LogSafeText(in.path);
  // The request's own state, handed to the responder; the bridge shows it
  // to code reached without it through the thread-locals, until it goes.
  TKovRequestContext context(loggedPath);
  TKovRequestBridge bridge(context);
  TInfoCleaner entry = PushInfoString("[ ENTRYPOINT: " + loggedPath + " ]");
  std::optional<TKovWebRequest> request;
  try {
    request.emplace(in, s.config.limits.maxFormFields);
  } catch (const std::exception&) {
    return Answer(out, 400, "Bad Request");
  }
  request->SetRemoteAddr(s.config.trustedProxies.ClientAddress(in.remoteAddress, ForwardedFor(in)));
  const std::string& path = request->PathInfo();
  std::string sessionId;
  // The body is decoded here only when it is multipart (its files are
  // checked before anything runs) or when the session id can only be in it.
  try {
    for (const platform::WebRequestFile& file : request->Files())
      if (!AllowedFile(file.file_name)) return Answer(out, 403, "we don't like that file");
    if (PathNeedsSession(path)) sessionId = RequestSessionId(*request, SessionCookieName());
  } catch (const std::exception& e) {
    const int status = HttpStatusForError(e);
    return Answer(out, status, platform::HttpStatusText(status));
  }
  TKovUploadScope uploads(request->Files());

  TIWApplicationPtr session;
  // The request names a session that has ended: gone, or idle past its
  // time-out and not yet swept (it is ended now).
  bool sessionEnded = false;
  if (!sessionId.empty()) {
    bool busy = false;
    session = s.sessions->LookupAndTryLock(sessionId, busy);
    if (busy) {
      // Held by an earlier request: wait for it only while fewer than half
      // the workers wait for a session, else tell this one to come back now.
      const int32_t cap = std::max(1, s.config.workerThreads / 2);
      if (s.sessionWaiters.fetch_add(1) >= cap) {
        s.sessionWaiters.fetch_sub(1);
        if (TKovServerGlobals* globals = ServerGlobals())
          globals->LogWarning("A request for " + loggedPath + " found its session busy while " +
                              std::to_string(cap) +
                              " requests already wait for theirs: answered 503");
        Answer(out, 503, kSessionBusyText);
        out.SetHeader("Retry-After", "5");
        return;
      }
      struct WaiterRelease {
        std::atomic<int32_t>& count;
        ~WaiterRelease() { count.fetch_sub(1); }
      } waiter{s.sessionWaiters};
      session = s.sessions->LookupAndLock(sessionId, s.config.sessionLockTimeoutMs, &busy);
    }
    if (busy) {
      // An earlier request of the session is still being answered: the
      // session lives on, and this request is told to come back.
      if (TKovServerGlobals* globals = ServerGlobals())
        globals->LogWarning("A request for " + loggedPath +
                            " found its session busy with an earlier request for longer than " +
                            std::to_string((s.config.sessionLockTimeoutMs
                                                ? s.config.sessionLockTimeoutMs
                                                : TIWSessions::DefaultLaLTimeOut) /
                                           1000) +
                            " s: answered 503");
      Answer(out, 503, kSessionBusyText);
      out.SetHeader("Retry-After", "5");
      return;
    }
    if (session && session->TimedOut(TIWApplication::Clock::now())) {
      const TIWApplicationPtr ended = std::move(session);
      ended->Terminate();
      ended->Unlock();
      s.sessions->Terminate(ended->AppID());
    }
    sessionEnded = !session;
  }
  TKovWebReply reply;
  // A configured session path starts a session only for a request without
  // one; with one it is served like any other path.
  std::string previousSession;
  const bool startsSession =
      path == "/$/start" ||
      (!session && std::any_of(s.config.sessionPaths.begin(), s.config.sessionPaths.end(),
                               [&](const std::string& p) { return core::SameText(p, path); }));
  if (startsSession) {
    const int32_t cap = s.config.sessionSettings.MaxSessions;
    if (cap > 0 && s.sessions->Count() >= static_cast<size_t>(cap)) {
      if (!s.sessionsFull.exchange(true))
        if (TKovServerGlobals* globals = ServerGlobals())
          globals->LogWarning("Refusing new sessions with 503: " + std::to_string(cap) +
                              " are open");
      return Answer(out, 503, "Too many sessions; try again later");
    }
    s.sessionsFull = false;
    // A browser that starts again with its session cookie leaves that
    // session behind (the new one's cookie replaces it) once the new one
    // is logged on; a log-on that fails (a wrong password, a cross-site
    // link without credentials) leaves it be.
    previousSession = CookieSessionId(*request, SessionCookieName());
    session = NewSession();
    platform::HttpSetCookie cookie;
    cookie.name = SessionCookieName();
    cookie.value = session->AppID();
    cookie.path = "/";
    cookie.httpOnly = true;
    cookie.secure = request->Secure();
    cookie.sameSite = "Lax";
    reply.Cookies().push_back(cookie);
  }
  if (session) session->SetLastAccess(TIWApplication::Clock::now());
  // Ends or unlocks the request's session however the request ends.
  struct SessionRelease {
    TIWSessions& list;
    TIWApplicationPtr& held;
    ~SessionRelease() {
      if (!held) return;
      const bool ended = held->Terminated();
      held->Unlock();
      if (ended) list.Terminate(held->AppID());
    }
  } release{*s.sessions, session};
  context.Bind(*request, reply, session);
  bridge.Publish();
  // Static files are matched and named by the path as sent, as on the
  // network thread: a prefix matched on the decoded path but cut from the
  // path as sent would name another file ("/%46iles/a" as "s/a").
  const StaticPrefix staticPrefix = StaticPrefixOf(in.path);

  try {
    if (startsSession) {
      // Only the cookie names the session to end, which only that browser
      // holds; it ends rather than hold its memory and its user's place
      // until it times out.
      const auto endPrevious = [&] {
        if (!previousSession.empty()) s.sessions->Terminate(previousSession);
        previousSession.clear();
      };
      if (s.newSession) {
        s.newSession(*request, reply, session, endPrevious);
      } else {
        endPrevious();
        reply.SetContentType(kHtmlContentType);
        reply.WriteString("<html><body><p>Session started.</p></body></html>");
      }
    } else if (path == "/" || path == "/$") {
      reply.SendRedirect(s.config.urlBase + "/$/start");
    } else if (staticPrefix.length != 0 &&
               ServeStatic(*s.files, std::string_view(in.path).substr(staticPrefix.length), in,
                           reply, staticPrefix.cache, s.config.compression)) {
    } else if (StartsNoCase(in.path, "/$/Cache/user/")) {
      // A session's temporary files, for that session only.
      const std::string rest = in.path.substr(std::string_view("/$/Cache/user/").size());
      const size_t slash = rest.find('/');
      if (!session || slash == std::string::npos ||
          core::UpperAscii(rest.substr(0, slash)) != core::UpperAscii(session->AppID()) ||
          !ServeStatic(platform::StaticFolder(session->CacheFolder()), rest.substr(slash + 1), in,
                       reply, false, s.config.compression)) {
        reply.SetCode(404);
        reply.WriteString("Not Found");
      } else {
        // Generated pages may hold uploaded HTML: they run no script, in an
        // origin of their own away from the session's cookies and pages,
        // and load nothing from outside the portal, so no address of
        // theirs (a session id in a link among them) reaches another site.
        // Every other file there (an upload kept as the user sent it among
        // them) is never read as a page or a script.
        reply.Headers().Add(IsHtmlFile(rest) ? kCachePagePolicy
                                             : "Content-Security-Policy: sandbox");
        reply.Headers().Add("X-Content-Type-Options: nosniff");
        reply.Headers().Add("Referrer-Policy: no-referrer");
      }
    } else {
      bool answered = false;
      for (auto& [prefix, responder] : s.responders) {
        if (!StartsNoCase(path, prefix)) continue;
        responder(context);
        answered = true;
        break;
      }
      if (!answered && sessionEnded) {
        reply.ResetReplyType();
        reply.SendRedirect(SessionTimeoutUrl(s.config.urlBase));
      } else if (!answered) {
        reply.ResetReplyType();
        reply.SetCode(404);
        reply.WriteString("Not Found");
      }
    }
    reply.Commit(out);
    if (s.config.compression) CompressReply(in, out, s.config.compressionLevel, s.compressed.get());
  } catch (const EStreamCleanserException& e) {
    LogErrorLine(e.Message());
    Answer(out, 500, "Internal Server Error");
  } catch (const std::exception& e) {
    const int status = HttpStatusForError(e);
    // The path is the decoded one and the message may quote the request.
    const std::string text = platform::LogSafeText("Error answering " + path + ": " + e.what());
    if (status >= 500)
      LogErrorLine(text);
    else if (TKovServerGlobals* globals = ServerGlobals())
      globals->LogInfo(text);  // the client's request, not the server, was at fault
    // The status's own text: an error's message may name what the client
    // should not see.
    Answer(out, status, platform::HttpStatusText(status));
  }
}

}  // namespace kov::server
