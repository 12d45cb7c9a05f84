/*
 * Checks how form bodies become fields: first the escape decoder alone, then the parser that
 * splits a body and decodes its parts, then the registry that picks a parser for a request. The
 * parser tests wrap a body in a fake POST request, build the parser on it and ask for the content
 * fields. Decoding errors come out of that last step, not the constructor.
 */
#include "core/text/form_parser.h"

#include <gtest/gtest.h>

#include "platform/convert_error.h"
#include "platform/web_broker_exception.h"
#include "support/type_of.h"

namespace kov::core {
namespace {

// The fields as plain strings, to compare with the expected entries.
using Entries = std::vector<std::string>;

// Serves a request from strings it owns; the views it hands out point into them and are valid only
// while it lives.
class FakeRequest : public platform::WebRequestContent {
 public:
  explicit FakeRequest(std::string body,
                       std::string content_type = "application/x-www-form-urlencoded",
                       std::string method = "POST")
      : body_(std::move(body)), type_(std::move(content_type)), method_(std::move(method)) {}
  std::string_view Method() const override { return method_; }
  std::string_view ContentType() const override { return type_; }
  int64_t ContentLength() const override { return static_cast<int64_t>(body_.size()); }
  std::string_view RawContent() const override { return body_; }

 private:
  std::string body_, type_, method_;
};

Entries Parse(const std::string& body) {
  FakeRequest request(body);
  TUTF8ContentParser parser(request);
  return parser.GetContentFields().ToStringArray();
}

TEST(UTF8HTTPDecode, Escapes) {
  // Inputs are std::string so that a row can hold a zero byte: six bytes of "ab\0%zz" go in, and
  // decoding ends before the bad escape. An escaped %00, by contrast, is output and the text goes
  // on.
  const std::pair<std::string, std::string> cases[] = {
      {"a+b", "a b"},
      {"100%%", "100%"},
      {"%41%42", "AB"},
      {"%u00FC", "\xC3\xBC"},
      {"%u00fc", "\xC3\xBC"},
      {"%C3%BC", "\xC3\xBC"},
      {"%c3%bc", "\xC3\xBC"},
      {"%u20AC", "\u20AC"},
      {"%uD83D%uDE00", "\U0001F600"},  // a surrogate pair is joined
      {"%uD83D", "\uFFFD"},            // a lone half is U+FFFD
      {"%uDE00%uD83D", "\uFFFD\uFFFD"},
      {"%uD83Dx", "\uFFFDx"},
      {"%uD83D%uD83D%uDE00", "\uFFFD\U0001F600"},
      {"%FF\xC3\xA9", "\xFF\xC3\xA9"},    // bytes are passed on as they are
      {std::string("ab\0%zz", 6), "ab"},  // the text ends at a zero byte
      {"%00x", std::string("\0x", 2)},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(UTF8HTTPDecode(in), out) << in;
}

TEST(UTF8HTTPDecode, ErrorTexts) {
  // cut_off selects the expected type: EWebBrokerException when the text ends inside an escape,
  // EConvertError when a character in it is wrong. Positions count from 1 and name the percent
  // sign, so "abcdef%4" gives 7.
  struct Case {
    const char* input;
    bool cut_off;
    const char* message;
  };
  const Case cases[] = {
      {"abcdef%4", true, "Error decoding URL style (%XX) encoded string at position 7"},
      {"%u20", true, "Error decoding URL style (%XX) encoded string at position 1"},
      {"x%", true, "Error decoding URL style (%XX) encoded string at position 2"},
      {"x%u", true, "Error decoding URL style (%XX) encoded string at position 2"},
      {"%zz", false, "Invalid URL encoded character (%zz) at position 1"},
      {"ab%4g", false, "Invalid URL encoded character (%4g) at position 3"},
      {"%U0041", false, "Invalid URL encoded character (%U0) at position 1"},
      {"%u12G4", false, "Invalid URL encoded character (%u12G4) at position 1"},
      {"%uD83D%uZZZZ", false, "Invalid URL encoded character (%uZZZZ) at position 7"},
      {"% 1", false, "Invalid URL encoded character (% 1) at position 1"},
  };
  for (const Case& c : cases) {
    try {
      UTF8HTTPDecode(c.input);
      ADD_FAILURE() << c.input;
    } catch (const EWebBrokerException& e) {
      EXPECT_TRUE(c.cut_off) << c.input;
      EXPECT_EQ(e.Message(), c.message);
    } catch (const EConvertError& e) {
      EXPECT_FALSE(c.cut_off) << c.input;
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(TUTF8ContentParser, SplitsAndDecodesFields) {
  // A quote that opens a field shields the separators inside and is dropped; its closing quote
  // ends the field, so the & after it yields an empty entry. Quotes later in a field stay, yet
  // still shield. A leading or doubled & gives an empty entry, a trailing one does not, and CR LF
  // counts as one break.
  const std::pair<std::string, Entries> cases[] = {
      {"name=J%C3%BCrgen&city=Z%C3%BCrich+Nord", {"name=J\u00FCrgen", "city=Z\u00FCrich Nord"}},
      {"", {}},
      {std::string("\0a=1", 4), {}},
      {"a=1&&b=2", {"a=1", "", "b=2"}},
      {"a=1&", {"a=1"}},
      {"&a=1", {"", "a=1"}},
      {"\"x&y\"&z=1", {"x&y", "", "z=1"}},
      {"a=\"x&y\"&b=1", {"a=\"x&y\"", "b=1"}},
      {"a=1\nb=2", {"a=1", "b=2"}},
      {"a=1\r\nb=2\r\n", {"a=1", "b=2"}},
      {"\"open&end", {"open&end"}},
      {"a=%FF", {"a=\uFFFD"}},  // bytes that are not UTF-8
  };
  for (const auto& [body, fields] : cases) EXPECT_EQ(Parse(body), fields) << body;
}

TEST(TUTF8ContentParser, ValuesSplitAtTheFirstEqualsSign) {
  // The %3D decodes to a second equals sign, which stays in the value.
  FakeRequest request("a=b%3Dc&Name=x");
  TUTF8ContentParser parser(request);
  const TStringList& fields = parser.GetContentFields();
  EXPECT_EQ(fields.ToStringArray(), (Entries{"a=b=c", "Name=x"}));
  EXPECT_EQ(fields.Values("a"), "b=c");
  EXPECT_EQ(fields.Values("NAME"), "x");
  EXPECT_EQ(fields.Values("b"), "");
}

TEST(TUTF8ContentParser, BuildsTheListOnce) {
  FakeRequest request("a=1");
  TUTF8ContentParser parser(request);
  const TStringList& first = parser.GetContentFields();
  EXPECT_EQ(&parser.GetContentFields(), &first);
  EXPECT_TRUE(parser.GetFiles().empty());
}

TEST(TUTF8ContentParser, LaterCallsRaiseTheDecodingErrorAgain) {
  FakeRequest request("a=1&b=%zz&c=3");
  TUTF8ContentParser parser(request);
  // Position 3 counts within the field "b=%zz"; in the whole body the percent sign would be at 7.
  // The second pass shows that a failed call leaves no partial list to be returned.
  for (int call = 0; call < 2; ++call) {
    try {
      parser.GetContentFields();
      ADD_FAILURE() << "call " << call;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "Invalid URL encoded character (%zz) at position 3");
    }
  }
}

TEST(ContentParserRegistry, LastRegisteredParserThatAcceptsWins) {
  struct Multipart : TContentParser {
    using TContentParser::TContentParser;
    // The prefix is 19 characters long, so a boundary parameter after it does not matter.
    static bool CanParse(const platform::WebRequestContent& r) {
      return r.Method() == "POST" && r.ContentType().substr(0, 19) == "multipart/form-data";
    }
  };
  ContentParserRegistry registry;
  EXPECT_EQ(test_support::TypeOfPointee(registry.ParserFor(FakeRequest("a=1"))), typeid(TContentParser));
  RegisterUTF8ContentParser(registry);
  // Registered last, Multipart is asked first; it refuses "a=1" for its type and the GET request
  // for its method, and both fall to the UTF-8 parser.
  registry.Register<Multipart>();
  auto form = registry.ParserFor(FakeRequest("a=1"));
  EXPECT_EQ(test_support::TypeOfPointee(form), typeid(TUTF8ContentParser));
  auto multipart = registry.ParserFor(FakeRequest("--b", "multipart/form-data; boundary=b"));
  EXPECT_EQ(test_support::TypeOfPointee(multipart), typeid(Multipart));
  auto get = registry.ParserFor(FakeRequest("", "multipart/form-data", "GET"));
  EXPECT_EQ(test_support::TypeOfPointee(get), typeid(TUTF8ContentParser));
}

}  // namespace
}  // namespace kov::core
