// The listener against an independent client (Python's socket, ssl and
// http.client): header limits answered with 431 and a close, the body limit,
// persistent connections, HTTPS with a throwaway certificate.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/exception.h"
#include "platform/http/http_server.h"
#include "support/http_probe.h"
#include "support/run_command.h"
#include "support/temp_folder.h"

namespace kov::platform {
namespace {

using nlohmann::json;
using test_support::HttpProbe;
using test_support::ProbeHeader;
using test_support::TempFolder;

// Runs a listener on the loopback address whose handler echoes what it was given, so that an
// answer shows how the server read the request. The handler runs while the test's thread waits in
// the probe, hence the atomic counter, which tells whether a refused request got as far as the
// handler.
class HttpServerTest : public ::testing::Test {
 protected:
  // Address and port are overridden whatever the test passes. Port 0 lets the system pick a free
  // one, which is known only after Start and then goes into each probe through Spec.
  void StartServer(HttpServerOptions options) {
    options.bindAddresses = {"127.0.0.1"};
    options.port = 0;
    server_ = std::make_unique<HttpServer>(options, [this](const HttpRequestData& in,
                                                           HttpResponseData& out) {
      ++handled_;
      out.SetHeader("Content-Type", "text/plain");
      out.body = in.method + " " + in.target + " " + std::to_string(in.body.size()) +
                 (in.secure ? " tls" : "") + " " + in.Header("X-Probe");
    });
    server_->Start();
    port_ = server_->Ports().at(0);
  }
  json Spec() const { return json{{"port", port_}}; }

  std::unique_ptr<HttpServer> server_;
  std::atomic<int> handled_{0};
  uint16_t port_ = 0;
};

// Counts header lines without the request line and the closing blank line: Host and Connection are
// the first two, so 20 adds X-H2 to X-H19. A count below 2 still gives those two.
std::string RequestWithHeaderLines(int lines, size_t lineLength = 10) {
  // Connection: close lets the client read the answer up to the close.
  std::string request = "GET /x HTTP/1.1\r\nHost: a\r\nConnection: close\r\n";
  for (int i = 2; i < lines; ++i)
    request += "X-H" + std::to_string(i) + ": " + std::string(lineLength, 'v') + "\r\n";
  return request + "\r\n";
}

TEST_F(HttpServerTest, TooManyHeaderLinesGet431AndAClose) {
  HttpServerOptions options;
  options.maxHeaderLines = 20;
  StartServer(options);
  json spec = Spec();
  spec["raw"] = RequestWithHeaderLines(20);
  // Exactly the limit passes, one line more is refused.
  json answer = HttpProbe(spec);
  EXPECT_EQ(answer["status"], 200) << answer.dump();
  spec["raw"] = RequestWithHeaderLines(21);
  answer = HttpProbe(spec);
  EXPECT_EQ(answer["status"], 431) << answer.dump();
  EXPECT_EQ(answer["reason"], "Request Header Fields Too Large");
  EXPECT_TRUE(answer["closed"].get<bool>());
  EXPECT_EQ(handled_, 1);  // the refused request never reached the handler
}

TEST_F(HttpServerTest, OverLongLinesGet431) {
  HttpServerOptions options;
  options.maxLineLength = 100;
  StartServer(options);
  json spec = Spec();
  // The limit covers the whole line without its line break: 8 bytes of name and separator plus 92
  // of value make exactly 100, and the next request has one more.
  const std::string header = "X-Long: ";
  spec["raw"] = "GET /x HTTP/1.1\r\nHost: a\r\nConnection: close\r\n" + header +
                std::string(100 - header.size(), 'v') + "\r\n\r\n";
  EXPECT_EQ(HttpProbe(spec)["status"], 200);
  spec["raw"] = "GET /x HTTP/1.1\r\nHost: a\r\n" + header + std::string(101 - header.size(), 'v') +
                "\r\n\r\n";
  EXPECT_EQ(HttpProbe(spec)["status"], 431);
  // The request line falls under the same limit and gets the same 431.
  spec["raw"] = "GET /" + std::string(200, 'p') + " HTTP/1.1\r\nHost: a\r\n\r\n";
  EXPECT_EQ(HttpProbe(spec)["status"], 431);
  // A line that never ends is refused as soon as it is too long.
  spec["raw"] = "GET /x HTTP/1.1\r\nX-Endless: " + std::string(5000, 'v');
  json answer = HttpProbe(spec);
  EXPECT_EQ(answer["status"], 431);
  EXPECT_TRUE(answer["closed"].get<bool>());
}

TEST_F(HttpServerTest, AHeaderOverItsTotalSizeGets431) {
  HttpServerOptions options;
  options.maxHeaderBytes = 4096;
  StartServer(options);
  json spec = Spec();
  spec["raw"] = RequestWithHeaderLines(30, 100);  // about 3.5 KB
  EXPECT_EQ(HttpProbe(spec)["status"], 200);
  // Every line and the line count within their limits, the whole too large.
  spec["raw"] = RequestWithHeaderLines(60, 100);
  json answer = HttpProbe(spec);
  EXPECT_EQ(answer["status"], 431) << answer.dump();
  EXPECT_TRUE(answer["closed"].get<bool>());
  EXPECT_EQ(handled_, 1);
}

TEST_F(HttpServerTest, AHeaderTricklingInIsCutOffAtItsDeadline) {
  HttpServerOptions options;
  options.readTimeoutMs = 300;
  StartServer(options);
  json spec = Spec();
  // Each byte comes well within the time-out, the whole header never does.
  spec["raw"] = RequestWithHeaderLines(8, 4);
  spec["drip_ms"] = 40;
  json answer = HttpProbe(spec);
  EXPECT_TRUE(answer["closed"].get<bool>()) << answer.dump();
  // Fewer bytes sent than the request holds shows that the close came while the client was still
  // writing.
  EXPECT_LT(answer["sent"].get<size_t>(), spec["raw"].get<std::string>().size());
  EXPECT_EQ(handled_, 0);
}

TEST_F(HttpServerTest, BodiesOverTheLimitGet413AndMalformedRequests400) {
  HttpServerOptions options;
  options.bodyLimit = 1000;
  StartServer(options);
  json spec = Spec();
  spec["method"] = "POST";
  spec["path"] = "/up";
  spec["body"] = std::string(1000, 'b');
  json answer = HttpProbe(spec);
  EXPECT_EQ(answer["status"], 200);
  // The trailing space stands before the X-Probe value, which is empty as the header was not sent.
  EXPECT_EQ(answer["body"], "POST /up 1000 ");
  spec["body"] = std::string(1001, 'b');
  EXPECT_EQ(HttpProbe(spec)["status"], 413);
  json raw = Spec();
  // 7D0 is 2000 in hexadecimal, twice the limit. No Content-Length gives the size away beforehand,
  // so the limit has to hold for the chunks as they are read.
  raw["raw"] = "POST /c HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n" +
               std::string("7D0\r\n") + std::string(2000, 'c') + "\r\n0\r\n\r\n";
  EXPECT_EQ(HttpProbe(raw)["status"], 413);
  raw["raw"] = "BAD REQUEST LINE\r\n\r\n";
  EXPECT_EQ(HttpProbe(raw)["status"], 400);
  // Two different lengths leave it unclear where the body ends and the next request begins, so the
  // request is refused instead of one of them being chosen.
  raw["raw"] = "GET /x HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello";
  EXPECT_EQ(HttpProbe(raw)["status"], 400);
  // Host is required from HTTP/1.1 on, not before.
  raw["raw"] = "GET /x HTTP/1.1\r\nConnection: close\r\n\r\n";
  EXPECT_EQ(HttpProbe(raw)["status"], 400);
  raw["raw"] = "GET /x HTTP/1.0\r\n\r\n";
  EXPECT_EQ(HttpProbe(raw)["status"], 200);
}

TEST_F(HttpServerTest, KeepsConnectionsOpenAndHonoursClose) {
  StartServer(HttpServerOptions{});
  json spec = Spec();
  spec["path"] = "/k";
  // Three requests on one connection: none of the answers may close it, as HTTP/1.1 keeps it open
  // unless told otherwise.
  spec["repeat"] = 3;
  json answer = HttpProbe(spec);
  ASSERT_EQ(answer["answers"].size(), 3u) << answer.dump();
  for (const json& a : answer["answers"]) EXPECT_FALSE(a["closed"].get<bool>());
  spec["headers"] = {{"Connection", "close"}};
  spec["repeat"] = 1;
  EXPECT_TRUE(HttpProbe(spec)["closed"].get<bool>());
  // Pipelined requests are answered in order.
  json raw = Spec();
  // The second request asks for the close, which ends the probe's reading. Finding its echo shows
  // that bytes already received behind the first request are kept and served.
  raw["raw"] = "GET /1 HTTP/1.1\r\nHost: a\r\n\r\nGET /2 HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
  const std::string both = HttpProbe(raw)["body"];
  EXPECT_NE(both.find("GET /2"), std::string::npos) << both;
}

TEST_F(HttpServerTest, HandlerErrorsBecome500AndHeaderInjectionIsDropped) {
  HttpServerOptions options;
  // The fixture's handler neither throws nor sets odd headers, so this test builds its server with
  // a handler of its own; handled_ plays no part.
  server_ = std::make_unique<HttpServer>(options, [](const HttpRequestData& in, HttpResponseData& out) {
    if (in.path == "/throw") throw std::runtime_error("boom");
    // Sent as it is, this value would end its line and add a Set-Cookie header. The whole header
    // is left out, not just the part after the break, and the rest of the answer still goes out.
    out.AddHeader("X-Evil", "a\r\nSet-Cookie: stolen=1");
    out.AddHeader("X-Good", "fine");
    out.body = "ok";
  });
  options.port = 0;
  server_->Start();
  port_ = server_->Ports().at(0);
  json spec = Spec();
  spec["path"] = "/throw";
  // The exception stays within its request: the same server answers the next one normally.
  EXPECT_EQ(HttpProbe(spec)["status"], 500);
  spec["path"] = "/ok";
  json answer = HttpProbe(spec);
  EXPECT_EQ(answer["status"], 200);
  EXPECT_EQ(ProbeHeader(answer, "X-Good"), "fine");
  EXPECT_EQ(ProbeHeader(answer, "X-Evil"), "");
  EXPECT_EQ(ProbeHeader(answer, "Set-Cookie"), "");
}

TEST_F(HttpServerTest, ServesHttpsWithTls12OrLater) {
  TempFolder folder("tls");
  const std::string cert = folder / "cert.pem", key = folder / "key.pem";
  test_support::RunCommand(
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
      "-addext subjectAltName=IP:127.0.0.1 -keyout " + key + " -out " + cert + " 2>/dev/null");
  HttpServerOptions options;
  options.tls = true;
  options.certificateFile = cert;
  options.keyFile = key;
  StartServer(options);
  json spec = Spec();
  spec["tls"] = cert;
  spec["path"] = "/secure";
  spec["headers"] = {{"X-Probe", "p"}};
  json answer = HttpProbe(spec);
  EXPECT_EQ(answer["status"], 200) << answer.dump();
  EXPECT_EQ(answer["body"], "GET /secure 0 tls p");
  const std::string version = answer["tls_version"];
  EXPECT_TRUE(version == "TLSv1.2" || version == "TLSv1.3") << version;
  // A client held to TLS 1.1 fails in the handshake, before any HTTP is exchanged, so the probe
  // reports status 0 and an SSL error.
  spec["tls_max"] = "1.1";
  answer = HttpProbe(spec);
  EXPECT_EQ(answer["status"], 0);
  EXPECT_NE(answer.value("error", "").find("SSL"), std::string::npos) << answer.dump();
}

TEST(HttpServerSetUp, MissingCertificateOrBusyPortFailsTheStart) {
  HttpServerOptions options;
  options.tls = true;
  options.certificateFile = "/nonexistent/cert.pem";
  options.keyFile = "/nonexistent/key.pem";
  // Constructing with missing files does not throw; the failure comes out of Start.
  HttpServer tls(options, [](const HttpRequestData&, HttpResponseData&) {});
  EXPECT_THROW(tls.Start(), Exception);
  HttpServer first(HttpServerOptions{}, [](const HttpRequestData&, HttpResponseData&) {});
  first.Start();
  HttpServerOptions same;
  // The first server must still be running when the second starts, since its open port is what
  // makes that start fail.
  same.port = first.Ports().at(0);
  HttpServer second(same, [](const HttpRequestData&, HttpResponseData&) {});
  EXPECT_THROW(second.Start(), Exception);
}

}  // namespace
}  // namespace kov::platform
