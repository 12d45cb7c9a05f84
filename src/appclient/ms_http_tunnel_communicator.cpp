/*
 * Posts one tunnel request over HTTP or HTTPS and appends the answer's body to the caller's
 * string. DoInitialization has to run first, because PostData takes the address and the choice of
 * TLS from the URL parsed there. The libcurl handle is opened by the first PostData and then kept,
 * while its options are set afresh for each request. An oversized body, a failed transfer and a
 * status other than 200 all leave PostData as an Exception.
 */
#include "appclient/ms_http_tunnel_communicator.h"

#include <curl/curl.h>

#include <mutex>

#include "appclient/server_tls_context.h"
#include "platform/tls.h"
#include "protocol/tunnel_header.h"
#include "protocol/wire_settings.h"

namespace kov::appclient {

namespace {

// A throw inside call_once leaves the flag unset, so a failed start of the library is tried again
// by the next Client.
void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw Exception("The HTTP client library could not be initialised");
  });
}

// libcurl does not copy the header list, so the object must live until curl_easy_perform has
// returned; its destructor then frees the list on a throw as well.
struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void Add(const char* line) {
    // On failure the append returns null and leaves the old list intact. Assigning the result
    // straight to list would lose the lines already there.
    curl_slist* grown = curl_slist_append(list, line);
    if (grown == nullptr) throw Exception("Out of memory building the tunnel request");
    list = grown;
  }
};

// Where a response body goes: appended, up to the largest message a reply
// may be (and its tunnel header and error text), so that a web server that
// answers without end cannot fill memory.
struct Sink {
  std::string* out;
  // Compared with the whole size of out, so bytes that were in it before the transfer count too.
  size_t limit;
  bool overflow = false;
};

// libcurl calls this once for each piece of the body. A return other than the piece's size makes
// the transfer fail.
size_t Write(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->out->size() + n > sink->limit) {
    sink->overflow = true;
    return 0;  // ends the transfer
  }
  sink->out->append(data, n);
  return n;
}

}  // namespace

struct TMSHTTPTunnelCommunicator::Client {
  CURL* handle = nullptr;
  Client() {
    GlobalInitOnce();
    handle = curl_easy_init();
    if (handle == nullptr) throw Exception("The HTTP client could not be opened");
  }
  ~Client() { curl_easy_cleanup(handle); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
};

TMSHTTPTunnelCommunicator::TMSHTTPTunnelCommunicator() = default;

// Disconnects while client_ and fUrl still exist, since members are destroyed after this body.
TMSHTTPTunnelCommunicator::~TMSHTTPTunnelCommunicator() { DisconnectQuietly(); }

void TMSHTTPTunnelCommunicator::DoInitialization(std::string& url) {
  fUrl = ParseTunnelUrl(url);
  if (fUrl.secure && settings_.sslInsecure)
    WarnUncheckedCertificate("the tunnel's web server " + fUrl.host);
}

void TMSHTTPTunnelCommunicator::PostData(const std::string& request, std::string& response) {
  if (!client_) client_ = std::make_unique<Client>();
  CURL* h = client_->handle;
  // Drops the previous request's options, including pointers to that call's locals, but keeps the
  // open connection for reuse.
  curl_easy_reset(h);
  HeaderList headers;
  headers.Add("Content-Type: application/octet-stream");
  headers.Add("Accept: */*");
  // The body goes at once, without waiting for the server's go-ahead.
  headers.Add("Expect:");
  // The response's present size is added because Write measures the whole string: with 100 bytes
  // already there, the limit is 100 higher and the new body has the same room.
  Sink sink{&response,
            response.size() + static_cast<size_t>(protocol::ClientWireSettings().maxMessageSize) +
                static_cast<size_t>(protocol::TunnelHeaderSize) + 64 * 1024};
  char error[CURL_ERROR_SIZE] = {};
  const std::string url = fUrl.RequestUrl();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, "KovaniHTTPTunnel");
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying, so request must stay unchanged until the transfer
  // ends. The explicit size lets the binary body contain zero bytes.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Write);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connectTimeout));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.tunnelRequestTimeout));
  if (fUrl.secure) {
    if (!settings_.sslCAFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings_.sslCAFile.c_str());
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, settings_.sslInsecure ? 0L : 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, settings_.sslInsecure ? 0L : 2L);
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // The same TLS 1.2 suites as every other link (libcurl on OpenSSL).
    curl_easy_setopt(h, CURLOPT_SSL_CIPHER_LIST, platform::kTls12Ciphers);
  }
  const CURLcode rc = curl_easy_perform(h);
  // Tested before rc, because a refused piece also makes curl_easy_perform fail, and its general
  // write error would hide the real reason.
  if (sink.overflow)
    throw Exception("The tunnel's response is larger than the largest message allowed");
  if (rc != CURLE_OK)
    throw Exception(std::string("Request failed: ") +
                    (error[0] != '\0' ? error : curl_easy_strerror(rc)));
  // Redirects are not followed, so a 302 ends here as an error. The body of such an answer has by
  // then been appended to response.
  long status = 0;
  if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status != 200)
    throw Exception("HTTP Status Code = " + std::to_string(status));
}

}  // namespace kov::appclient
