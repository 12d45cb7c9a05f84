#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/web_request.h"

// The multipart/form-data body of a request (RFC 7578): form fields as UTF-8
// text and uploaded files with their bytes.
namespace kov::platform {

struct MultipartForm {
  // Fields in body order; names and values are UTF-8 (bytes that are not
  // UTF-8 become U+FFFD).
  std::vector<std::pair<std::string, std::string>> fields;
  WebRequestFiles files;
};

struct MultipartLimits {
  size_t maxParts = 1000;
  size_t maxPartHeaderBytes = 8192;
};

// The boundary of a "multipart/form-data" content type (quotes removed), or
// the empty text when the type is another or names no usable boundary.
std::string MultipartBoundary(std::string_view contentType);

// Parses a multipart body. A part with a "filename" parameter is a file: its
// name keeps only the text after the last "/" or "\" (a client's folder names
// are no business of the server's) without control characters; a part
// without one is a field. Raises EWebBrokerException("Malformed multipart
// form data: ...") for a body that does not follow the format, a missing
// closing boundary, more parts than the limit or an over-long part header.
MultipartForm ParseMultipartFormData(std::string_view boundary, std::string_view body,
                                     const MultipartLimits& limits = {});

}  // namespace kov::platform
