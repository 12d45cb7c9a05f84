#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "core/text/content_parser.h"
#include "core/text/string_list.h"

// The portal's parser of URL-encoded request bodies, which reads every field
// as UTF-8, and the decoder it rests on.
namespace kov::core {

// Decodes URL-encoded bytes: "+" is a blank, "%%" a percent sign, "%XX" one
// byte, "%uXXXX" the UTF-8 bytes of that UTF-16 unit (a high and a low
// surrogate escape in a row are joined into one character; a lone half gives
// U+FFFD). Other bytes are copied. Stops at the first zero byte. The result is
// never longer than the input and may hold bytes that are not UTF-8.
// Raises EWebBrokerException for an escape cut off by the end and
// EConvertError for escape characters that are not hexadecimal.
// With `plus_is_blank` false a "+" is copied like any other byte.
std::string UTF8HTTPDecode(std::string_view AStr, bool plus_is_blank = true);

// Splits a URL-encoded body into fields at "&", carriage returns and line
// feeds (double quotes protect a stretch), decodes each field and adds it as
// UTF-8 text to `fields`. A decoding error leaves the fields added before it.
// With `maxFields` above 0, a content of more fields raises EFormFieldLimit
// before any is decoded (each field, even an empty one, costs a list entry).
void ExtractHeaderFields(std::string_view content, TStringList& fields, size_t maxFields = 0);

class TUTF8ContentParser : public TContentParser {
 public:
  using TContentParser::TContentParser;

  // Builds the field list on the first call. When decoding failed, this and
  // every later call raise the decoding error.
  const TStringList& GetContentFields() override;
  static bool CanParse(const platform::WebRequestContent&) { return true; }

 private:
  std::unique_ptr<TStringList> FContentFields;
  std::exception_ptr FDecodeError;
};

// Start-up: puts the parser into the request layer's list.
void RegisterUTF8ContentParser(ContentParserRegistry& registry);

}  // namespace kov::core
