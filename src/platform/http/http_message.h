#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the HTTP listener hands to its request handler and what the handler
// gives back. Plain values, free of the network library, so that the layers
// above never include it.
namespace kov::platform {

// One header line as received or to be sent.
struct HttpHeader {
  std::string name;
  std::string value;
};

// One request as read from the connection: the request line split up, the
// header lines in their order, the whole body and where it came from.
// Not thread-safe: one thread at a time.
struct HttpRequestData {
  std::string method;  // as sent, e.g. "GET"
  std::string target;  // the request-line target as sent, query included
  std::string path;    // the target up to "?", still percent-encoded
  std::string query;   // the text after the first "?", empty when none
  int version = 11;    // 10 or 11
  std::vector<HttpHeader> headers;
  std::string body;
  std::string remoteAddress;
  uint16_t serverPort = 0;
  bool secure = false;  // came in over TLS

  // The value of the last header of that name (compared without regard to
  // case); empty when there is none.
  std::string Header(std::string_view name) const;
};

// The reply the handler builds. A body is either the text in `body` or, when
// `filePath` is set, the named file (removed after sending when
// `deleteFileAfterSend`).
// Not thread-safe: one thread at a time.
struct HttpResponseData {
  int status = 200;
  std::string reason;  // empty: the standard text of the status
  std::vector<HttpHeader> headers;
  std::string body;
  std::string filePath;
  bool deleteFileAfterSend = false;
  bool closeConnection = false;

  // Replaces every header of that name (without regard to case) by one line.
  void SetHeader(std::string_view name, std::string value);
  void AddHeader(std::string name, std::string value) {
    headers.push_back({std::move(name), std::move(value)});
  }
  // The value of the first header of that name; empty when there is none.
  std::string Header(std::string_view name) const;
};

// The standard reason text of an HTTP status ("Not Found"); "Unknown" for a
// status HTTP does not name.
std::string HttpStatusText(int status);

// The text without blanks and tabs at either end.
std::string_view HttpTrim(std::string_view text);

// True when the two texts are equal without regard to ASCII letter case.
bool HttpNamesEqual(std::string_view a, std::string_view b);

}  // namespace kov::platform
