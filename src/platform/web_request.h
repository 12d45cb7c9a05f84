#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the web request layer hands to a content parser: the request it reads
// the body from, and the files a multipart body carries.
namespace kov::platform {

// What a content parser reads of a web request.
class WebRequestContent {
 public:
  virtual ~WebRequestContent() = default;
  virtual std::string_view Method() const = 0;
  virtual std::string_view ContentType() const = 0;
  // The declared length of the body.
  virtual int64_t ContentLength() const = 0;
  virtual std::string_view RawContent() const = 0;
};

struct WebRequestFile {
  std::string field_name;
  std::string file_name;
  std::string content_type;
  std::string content;
};

using WebRequestFiles = std::vector<WebRequestFile>;

}  // namespace kov::platform
