#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/text/string_list.h"
#include "platform/web_request.h"

// The web request layer's content parsers: the object that turns a request
// body into posted fields and files, and the list of parsers a request picks
// its parser from.
namespace kov::core {

// The default parser: keeps the request it was made for and reads neither
// fields nor files. Parsers for particular bodies derive from it. The fields
// are a string list with one "name=value" entry per posted field, in the
// order of the body, so the web layer reads a field with Values(name).
class TContentParser {
 public:
  explicit TContentParser(const platform::WebRequestContent& request) : FWebRequest(request) {}
  virtual ~TContentParser() = default;
  TContentParser(const TContentParser&) = delete;
  TContentParser& operator=(const TContentParser&) = delete;

  virtual const TStringList& GetContentFields() { return FNoFields; }
  virtual const platform::WebRequestFiles& GetFiles() { return FNoFiles; }
  static bool CanParse(const platform::WebRequestContent&) { return true; }

 protected:
  const platform::WebRequestContent& FWebRequest;

 private:
  TStringList FNoFields;
  platform::WebRequestFiles FNoFiles;
};

// The registered parsers. A request gets the parser of the last registered
// entry whose CanParse accepts it, or the default parser when none does.
class ContentParserRegistry {
 public:
  using CanParseFn = std::function<bool(const platform::WebRequestContent&)>;
  using Factory =
      std::function<std::unique_ptr<TContentParser>(const platform::WebRequestContent&)>;

  void Register(CanParseFn can_parse, Factory create);

  template <class Parser>
  void Register() {
    Register(&Parser::CanParse,
             [](const platform::WebRequestContent& r) { return std::make_unique<Parser>(r); });
  }

  std::unique_ptr<TContentParser> ParserFor(const platform::WebRequestContent& request) const;

 private:
  struct Entry {
    CanParseFn can_parse;
    Factory create;
  };
  std::vector<Entry> entries_;
};

}  // namespace kov::core
