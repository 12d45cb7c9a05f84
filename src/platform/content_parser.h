#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The web request layer's content parsers: the object that turns a request
// body into posted fields and files, and the list of parsers a request picks
// its parser from.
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

// Posted fields, one entry per field in the order of the body, each the whole
// field text ("name=value").
using ContentFields = std::vector<std::string>;
using WebRequestFiles = std::vector<WebRequestFile>;

// The default parser: keeps the request it was made for and reads neither
// fields nor files. Parsers for particular bodies derive from it.
class TContentParser {
 public:
  explicit TContentParser(const WebRequestContent& request) : FWebRequest(request) {}
  virtual ~TContentParser() = default;
  TContentParser(const TContentParser&) = delete;
  TContentParser& operator=(const TContentParser&) = delete;

  virtual const ContentFields& GetContentFields() { return FNoFields; }
  virtual const WebRequestFiles& GetFiles() { return FNoFiles; }
  static bool CanParse(const WebRequestContent&) { return true; }

 protected:
  const WebRequestContent& FWebRequest;

 private:
  ContentFields FNoFields;
  WebRequestFiles FNoFiles;
};

// The registered parsers. A request gets the parser of the last registered
// entry whose CanParse accepts it, or the default parser when none does.
class ContentParserRegistry {
 public:
  using CanParseFn = std::function<bool(const WebRequestContent&)>;
  using Factory = std::function<std::unique_ptr<TContentParser>(const WebRequestContent&)>;

  void Register(CanParseFn can_parse, Factory create);

  template <class Parser>
  void Register() {
    Register(&Parser::CanParse,
             [](const WebRequestContent& r) { return std::make_unique<Parser>(r); });
  }

  std::unique_ptr<TContentParser> ParserFor(const WebRequestContent& request) const;

 private:
  struct Entry {
    CanParseFn can_parse;
    Factory create;
  };
  std::vector<Entry> entries_;
};

}  // namespace kov::platform
