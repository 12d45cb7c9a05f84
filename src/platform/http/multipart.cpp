/*
 * Splits a multipart/form-data body into form fields and uploaded files in one forward pass.
 * MultipartBoundary gets the boundary out of the content type, and its empty result for an
 * unusable type is refused by ParseMultipartFormData. Each round of the parser starts with the
 * position just behind a delimiter, cuts one part's header and content out as views into the body,
 * and copies the content only when it stores the part. HeaderParameters serves both the content
 * type and a part's disposition. A format error leaves by exception, so a half-filled form is
 * never returned.
 */
#include "platform/http/multipart.h"

#include "platform/http/http_message.h"
#include "platform/utf16.h"
#include "platform/web_broker_exception.h"

namespace kov::platform {

namespace {

[[noreturn]] void Malformed(const std::string& why) {
  throw EWebBrokerException("Malformed multipart form data: " + why);
}

std::string Utf8Text(std::string_view bytes) { return ToValidUtf8(bytes); }

// The parameters of a header value ("form-data; name=\"a\"; filename=b"):
// name (lower case) and value, quotes removed and backslash escapes undone.
std::vector<std::pair<std::string, std::string>> HeaderParameters(std::string_view value) {
  std::vector<std::pair<std::string, std::string>> params;
  size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    const size_t eq = value.find('=', i);
    const size_t semi = value.find(';', i);
    // A piece with no "=" before the next ";" is skipped, not an error: in "form-data; x; name=a"
    // the "x" is passed over. With no ";" left either, i becomes npos and the loop ends.
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      i = semi;
      continue;
    }
    std::string name(HttpTrim(value.substr(i, eq - i)));
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    size_t p = eq + 1;
    while (p < value.size() && (value[p] == ' ' || value[p] == '\t')) ++p;
    std::string text;
    if (p < value.size() && value[p] == '"') {
      ++p;
      while (p < value.size() && value[p] != '"') {
        if (value[p] == '\\' && p + 1 < value.size()) ++p;
        text += value[p++];
      }
      if (p < value.size()) ++p;  // the closing quote
      // The search for the next ";" starts behind the closing quote, so a semicolon inside quotes
      // stays in the value: name="a;b" gives a;b.
      i = value.find(';', p);
    } else {
      const size_t end = value.find(';', p);
      text = std::string(HttpTrim(value.substr(p, end == std::string_view::npos ? end : end - p)));
      i = end;
    }
    params.emplace_back(std::move(name), std::move(text));
  }
  return params;
}

std::string ClientFileName(std::string_view raw) {
  const size_t slash = raw.find_last_of("/\\");
  if (slash != std::string_view::npos) raw = raw.substr(slash + 1);
  std::string name;
  // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 character would be
  // negative there, compare below 32 and be dropped as control characters.
  for (char c : Utf8Text(raw))
    if (static_cast<unsigned char>(c) >= 32 && c != 127) name += c;
  return name;
}

}  // namespace

std::string MultipartBoundary(std::string_view contentType) {
  const size_t semi = contentType.find(';');
  if (!HttpNamesEqual(HttpTrim(contentType.substr(0, semi)), "multipart/form-data")) return {};
  // An empty or over-long boundary is passed over, so a later usable one in the same header still
  // counts.
  for (auto& [name, value] : HeaderParameters(contentType))
    if (name == "boundary" && !value.empty() && value.size() <= 200) return value;
  return {};
}

MultipartForm ParseMultipartFormData(std::string_view boundary, std::string_view body,
                                     const MultipartLimits& limits) {
  if (boundary.empty()) Malformed("no boundary");
  const std::string delimiter = "--" + std::string(boundary);
  // The line end before a delimiter belongs to the delimiter, not to the content: with boundary X,
  // "abc\r\n--X" holds the content "abc". Only a delimiter at the very start of the body has no
  // line end before it.
  const std::string nextDelimiter = "\r\n" + delimiter;
  MultipartForm form;
  // The preamble runs up to the first delimiter, which starts the body or a
  // line of its own.
  size_t pos;
  if (body.substr(0, delimiter.size()) == delimiter) {
    pos = delimiter.size();
  } else {
    pos = body.find(nextDelimiter);
    if (pos == std::string_view::npos) Malformed("no boundary line");
    pos += nextDelimiter.size();
  }
  size_t parts = 0;
  for (;;) {
    // After a delimiter: "--" closes the body; else blanks and a line end.
    if (body.substr(pos, 2) == "--") return form;
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
    if (body.substr(pos, 2) != "\r\n") Malformed("a boundary line is not ended");
    pos += 2;
    // Counted before the part is looked at, so empty file inputs that are dropped below count too.
    if (++parts > limits.maxParts) Malformed("more than " + std::to_string(limits.maxParts) + " parts");
    const size_t headerEnd = body.find("\r\n\r\n", pos);
    // A part may start with its blank line at once. Without this check the search above would run
    // on to a later blank line and take content for header lines.
    const bool noHeaders = body.substr(pos, 2) == "\r\n";
    const size_t headersStop = noHeaders ? pos : headerEnd;
    if (!noHeaders && headerEnd == std::string_view::npos) Malformed("a part's header is not ended");
    if (headersStop - pos > limits.maxPartHeaderBytes) Malformed("a part's header is too long");
    std::string_view headers = body.substr(pos, headersStop - pos);
    // Steps over the blank line alone, or over the last header line's end and the blank line
    // together.
    pos = noHeaders ? pos + 2 : headerEnd + 4;
    const size_t contentEnd = body.find(nextDelimiter, pos);
    if (contentEnd == std::string_view::npos) Malformed("the closing boundary is missing");
    std::string_view content = body.substr(pos, contentEnd - pos);
    pos = contentEnd + nextDelimiter.size();

    std::string disposition, contentType;
    while (!headers.empty()) {
      const size_t eol = headers.find("\r\n");
      std::string_view line = headers.substr(0, eol);
      headers = eol == std::string_view::npos ? std::string_view() : headers.substr(eol + 2);
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) Malformed("a part's header line has no colon");
      std::string_view name = HttpTrim(line.substr(0, colon));
      if (HttpNamesEqual(name, "Content-Disposition"))
        disposition = std::string(HttpTrim(line.substr(colon + 1)));
      else if (HttpNamesEqual(name, "Content-Type"))
        contentType = std::string(HttpTrim(line.substr(colon + 1)));
    }
    // A part without the header leaves the disposition empty and is refused here as well.
    if (!HttpNamesEqual(HttpTrim(std::string_view(disposition).substr(0, disposition.find(';'))),
                        "form-data"))
      Malformed("a part is not form-data");
    std::string fieldName;
    bool isFile = false;
    std::string fileName;
    for (auto& [name, value] : HeaderParameters(disposition)) {
      if (name == "name") {
        fieldName = Utf8Text(value);
      } else if (name == "filename") {
        isFile = true;
        fileName = ClientFileName(value);
      }
    }
    // A file input left empty comes as a nameless, empty file: no upload.
    if (isFile && fileName.empty() && content.empty()) continue;
    if (isFile) {
      form.files.push_back(
          {std::move(fieldName), std::move(fileName), std::move(contentType), std::string(content)});
    } else {
      // Only field text is made valid UTF-8; a file's bytes are stored unchanged above.
      form.fields.emplace_back(std::move(fieldName), Utf8Text(content));
    }
  }
}

}  // namespace kov::platform
