/*
 * Holds the header lookup, name comparison and trimming that the HTTP code shares, and the reason
 * texts of statuses. Header names are compared through one case-blind test, so lookup and
 * replacement agree on what counts as the same header.
 */
#include "platform/http/http_message.h"

#include <algorithm>

namespace kov::platform {

namespace {
// Folds ASCII letters only, whatever the locale, and leaves other bytes as they are.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool HttpNamesEqual(std::string_view a, std::string_view b) {
  // The size test must come first: std::equal reads as many characters of b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// The result points into the caller's text and must not outlive it.
std::string_view HttpTrim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string HttpRequestData::Header(std::string_view name) const {
  // Walks backwards so that the last of repeated headers wins; the reply's lookup below takes the
  // first.
  for (auto it = headers.rbegin(); it != headers.rend(); ++it)
    if (HttpNamesEqual(it->name, name)) return it->value;
  return {};
}

void HttpResponseData::SetHeader(std::string_view name, std::string value) {
  // Erasing before appending leaves one line, placed last whatever its earlier position.
  std::erase_if(headers, [&](const HttpHeader& h) { return HttpNamesEqual(h.name, name); });
  headers.push_back({std::string(name), std::move(value)});
}

std::string HttpResponseData::Header(std::string_view name) const {
  for (const HttpHeader& h : headers)
    if (HttpNamesEqual(h.name, name)) return h.value;
  return {};
}

// Serves as the reason phrase when a handler sets none, and as the body of the server's own
// refusals.
std::string HttpStatusText(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 493: return "Session Not Found";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

}  // namespace kov::platform
