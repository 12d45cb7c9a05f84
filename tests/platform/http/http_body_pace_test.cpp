// Request bodies through the listener against an independent client
// (Python's http.client and raw sockets): bodies arrive byte for byte however
// they are framed, the body limit holds, and one address's bodies are read
// at its pace while another address is being served, not while it is alone.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/http_server.h"
#include "support/http_probe.h"

namespace kov::platform {
namespace http_body_pace_test {

using nlohmann::json;
using test_support::HttpProbe;

// The body's length and a checksum of its bytes (FNV-1a), so that a large
// body is checked without sending it back.
std::string Digest(const std::string& body) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : body) h = (h ^ c) * 1099511628211ull;
  return std::to_string(body.size()) + ":" + std::to_string(h);
}

std::unique_ptr<HttpServer> StartDigestServer(HttpServerOptions options) {
  options.bindAddresses = {"127.0.0.1"};
  options.port = 0;
  auto server = std::make_unique<HttpServer>(
      options, [](const HttpRequestData& in, HttpResponseData& out) { out.body = Digest(in.body); });
  server->Start();
  return server;
}

// A request from 127.0.0.2, another address group than the probe's: the
// listener then counts another client as being served.
void RequestFromAnotherAddress(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  const std::string request = "GET /other HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  char buffer[512];
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
  ::close(fd);
}


// Connects from 127.0.0.1 with Nagle off, so that each send leaves as it is.
int ConnectTo(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return fd;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `stream` in two pieces cut at `cut`, a pause between them so that
// the listener reads them apart, and returns all it answers up to its close.
std::string SendCutAt(uint16_t port, const std::string& stream, size_t cut) {
  const int fd = ConnectTo(port);
  if (fd < 0) return "connect failed";
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::send(fd, stream.data(), cut, MSG_NOSIGNAL);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ::send(fd, stream.data() + cut, stream.size() - cut, MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
  ::close(fd);
  return answer;
}

// The bodies of the final answers in `answers`, in order (interim 1xx
// answers, which have none, left out).
std::vector<std::string> AnswerBodies(const std::string& answers) {
  std::vector<std::string> bodies;
  size_t at = 0;
  while (at < answers.size()) {
    const size_t end = answers.find("\r\n\r\n", at);
    if (end == std::string::npos) break;
    const std::string head = answers.substr(at, end - at);
    at = end + 4;
    if (head.rfind("HTTP/1.1 1", 0) == 0) continue;
    const size_t field = head.find("Content-Length: ");
    if (field == std::string::npos) break;
    const size_t length = std::stoul(head.substr(field + 16));
    bodies.push_back(answers.substr(at, length));
    at += length;
  }
  return bodies;
}

TEST(HttpRequestBodies, ArriveByteForByteAndTheLimitHolds) {
  HttpServerOptions options;
  options.bodyLimit = 3u << 20;
  auto server = StartDigestServer(options);
  const uint16_t port = server->Ports().at(0);
  std::string big;
  for (size_t i = 0; big.size() < (3u << 20); ++i) big += std::to_string(i * 7919) + ",";
  big.resize(3u << 20);
  const std::string chunked =
      "POST /c HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
      "5\r\nhello\r\n1;ext=1\r\n \r\n100000\r\n" + big.substr(0, 1u << 20) + "\r\n0\r\n\r\n";
  const struct {
    const char* what;
    json spec;
    int status;
    std::string digest;
  } cases[] = {
      {"a body at the limit", {{"method", "POST"}, {"path", "/b"}, {"body", big}}, 200, Digest(big)},
      {"an empty body", {{"method", "POST"}, {"path", "/b"}, {"body", ""}}, 200, Digest("")},
      {"a length one byte past the limit",
       {{"raw", "POST /b HTTP/1.1\r\nHost: a\r\nContent-Length: " +
                    std::to_string((3u << 20) + 1) + "\r\n\r\n"}},
       413, ""},
      {"chunks of every size", {{"raw", chunked}}, 200,
       Digest("hello " + big.substr(0, 1u << 20))},
      {"chunks adding up to the limit exactly",
       {{"raw", "POST /c HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n"
                "Connection: close\r\n\r\n180000\r\n" + big.substr(0, 0x180000) +
                    "\r\n180000\r\n" + big.substr(0x180000) + "\r\n0\r\n\r\n"}},
       200, Digest(big)},
      {"chunks adding up past the limit",
       {{"raw", "POST /c HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n1C0000\r\n" +
                    big.substr(0, 0x1C0000) + "\r\n1C0000\r\n" + big.substr(0, 0x1C0000) +
                    "\r\n0\r\n\r\n"}},
       413, ""},
  };
  for (const auto& c : cases) {
    json spec = c.spec;
    spec["port"] = port;
    const json answer = HttpProbe(spec);
    EXPECT_EQ(answer["status"], c.status) << c.what;
    if (c.status == 200) {
      EXPECT_EQ(answer["body"], c.digest) << c.what;
    }
  }
}

// Requests with bodies framed every way, one after another on one
// connection, the stream cut at each of its bytes in turn: every body
// arrives whole and the request after it is read as the next request, with
// the pacing of bodies at work (another address was served just before).
TEST(HttpRequestBodies, FramingHoldsWhereverTheStreamIsCut) {
  HttpServerOptions options;
  options.bodyBytesPerSecondPerAddress = 1u << 20;
  auto server = StartDigestServer(options);
  const uint16_t port = server->Ports().at(0);
  RequestFromAnotherAddress(port);
  const std::string stream =
      "POST /l HTTP/1.1\r\nHost: a\r\nContent-Length: 11\r\n\r\nhello world"
      "POST /z HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n"
      "POST /c HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
      "3;name=value;q=\"a b\"\r\nabc\r\n2\r\nde\r\n0;last\r\nX-Trailer: t\r\n\r\n"
      "POST /e HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\nwxyz"
      "GET /g HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n";
  const std::vector<std::string> expected = {Digest("hello world"), Digest(""), Digest("abcde"),
                                             Digest("wxyz"), Digest("")};
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    const std::string answers = SendCutAt(port, stream, cut);
    EXPECT_EQ(AnswerBodies(answers), expected) << "cut at " << cut << ":\n" << answers;
    if (HasFailure()) break;
  }
}

// The pauses of pacing count against the body's deadline: a body that at
// its pace would take far longer than the deadline allows is cut off at
// about the deadline (one pause of at most a read's worth past it), and the
// slot it held is free again.
TEST(HttpRequestBodies, APacedBodyIsStillCutOffAtItsDeadline) {
  HttpServerOptions options;
  options.bodyTimeoutMs = 1000;
  options.bodyBytesPerSecondPerAddress = 64u << 10;  // a 2 MB body: 32 s
  auto server = StartDigestServer(options);
  const uint16_t port = server->Ports().at(0);
  RequestFromAnotherAddress(port);
  json spec = {{"port", port},
               {"raw", "POST /slow HTTP/1.1\r\nHost: a\r\nContent-Length: " +
                           std::to_string(2u << 20) + "\r\n\r\n" + std::string(2u << 20, 's')}};
  const auto start = std::chrono::steady_clock::now();
  const json answer = HttpProbe(spec);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(answer["closed"].get<bool>()) << answer.dump().substr(0, 300);
  EXPECT_NE(answer["status"], 200);
  EXPECT_LT(seconds, 5.0);
  for (int i = 0; i < 100 && server->ConnectionCount() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(server->ConnectionCount(), 0u);
}

// Bodies that each arrive in one read count against the pace as much as one
// large body does: an address sending many small bodies is held to its rate
// too.
TEST(HttpRequestBodies, BodiesReadInOneGoArePacedToo) {
  HttpServerOptions options;
  options.bodyBytesPerSecondPerAddress = 256u << 10;
  auto server = StartDigestServer(options);
  const uint16_t port = server->Ports().at(0);
  // 150 bodies of 4 KB one after another on one connection, each arriving
  // with its header: 600 KB, over two seconds at 256 KB a second (sent
  // unpaced several times as fast).
  const std::string body(4'000, 'q');
  const json spec = {
      {"port", port}, {"method", "POST"}, {"path", "/q"}, {"body", body}, {"repeat", 150}};
  auto seconds = [&] {
    const auto start = std::chrono::steady_clock::now();
    const json answer = HttpProbe(spec);
    EXPECT_EQ(answer["answers"].size(), 150u) << answer.dump().substr(0, 300);
    for (const json& one : answer["answers"]) EXPECT_EQ(one["body"], Digest(body));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  const double alone = seconds();
  RequestFromAnotherAddress(port);
  const double beside = seconds();
  EXPECT_GE(beside - alone, 1.2) << "alone " << alone << " s, beside another " << beside << " s";
}

TEST(HttpRequestBodies, OneAddressIsPacedOnlyWhileAnotherIsServed) {
  // 1 MB a second: a 4 MB body waits about four seconds more when paced
  // than when not (compared with the same body's time alone, so that a
  // slow start of the client on a loaded machine counts in both).
  HttpServerOptions options;
  options.bodyBytesPerSecondPerAddress = 1u << 20;
  auto server = StartDigestServer(options);
  const uint16_t port = server->Ports().at(0);
  const std::string body(4u << 20, 'p');
  const json spec = {{"port", port}, {"method", "POST"}, {"path", "/p"}, {"body", body}};
  auto seconds = [&] {
    const auto start = std::chrono::steady_clock::now();
    const json answer = HttpProbe(spec);
    EXPECT_EQ(answer["body"], Digest(body));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  const double alone = seconds();
  RequestFromAnotherAddress(port);
  const double beside = seconds();
  EXPECT_GE(beside - alone, 2.0) << "alone " << alone << " s, beside another " << beside << " s";
}

}  // namespace http_body_pace_test
}  // namespace kov::platform
