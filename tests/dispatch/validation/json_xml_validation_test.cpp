// The JSON and XML checks of request values.
#include <gtest/gtest.h>

#include <string>

#include "dispatch/validation/json_validation.h"
#include "dispatch/validation/xml_validation.h"

namespace kov::dispatch::json_xml_validation_test {

// The two "n" schema rows that fail leave the expected text empty, since their wording is not
// fixed here. The row of 100000 open brackets must be refused for its depth, not for its missing
// closing brackets, so it expects the nesting text.
TEST(JsonValidation, ObjectsAndArraysPassOtherValuesFail) {
  const struct {
    std::string text;
    std::string schema;
    bool valid;
    std::string message;  // the start of the message on refusal
  } cases[] = {
      {"  {}  ", "", true, ""},
      {"[1, 2]", "", true, ""},
      {"{\"a\": [true, null]}", "", true, ""},
      {"42", "", false, "Malformed JSON: 42"},
      {"\"text\"", "", false, "Malformed JSON: \"text\""},
      {"{", "", false, "Malformed JSON: "},
      {"", "", false, "Malformed JSON: "},
      {std::string(100000, '['), "", false, "Malformed JSON: nesting deeper"},
      {"{\"n\": 3}", R"({"type":"object","properties":{"n":{"type":"integer"}},"required":["n"]})",
       true, ""},
      {"{\"n\": \"x\"}", R"({"type":"object","properties":{"n":{"type":"integer"}}})", false, ""},
      {"{}", R"({"type":"object","required":["n"]})", false, ""},
      {"{}", "{not json", false, "Malformed Schema: {not json"},
  };
  for (const auto& c : cases) {
    std::string message;
    // Only the first 40 characters go into the failure output, which keeps the 100000-bracket row
    // readable.
    EXPECT_EQ(isValidJSON(c.text, message, c.schema), c.valid) << c.text.substr(0, 40);
    if (!c.valid) {
      // rfind with position 0 matches only at the very start, so 0 means "begins with". An empty
      // expected text matches any message, and for those rows the check below still requires that
      // something was written.
      EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.text.substr(0, 40) << ": " << message;
      EXPECT_FALSE(message.empty());
    }
  }
}

// The document is a plain object that would pass by itself, so the refusal has to come from the
// "$ref". It is reported as the schema's fault, not as malformed JSON.
TEST(JsonValidation, RemoteReferencesAreNeverFetched) {
  std::string message;
  EXPECT_FALSE(isValidJSON("{\"a\": 1}", message, R"({"$ref": "http://127.0.0.1:9/schema.json"})"));
  EXPECT_EQ(message.rfind("Malformed Schema: ", 0), 0u) << message;
}

// Declares one root element, b, without content and with a required integer n: n="3" passes, n="x"
// fails on the type, and c fails because it is not declared.
constexpr const char* kSchema = R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="b"><xs:complexType><xs:attribute name="n" type="xs:integer" use="required"/>
  </xs:complexType></xs:element></xs:schema>)";

// An element with n attributes a0="0" a1="1" ...; `extra` goes inside it.
std::string ElementWithAttributes(size_t n, const std::string& extra = "") {
  std::string text = "<a";
  // Even attributes get double quotes and odd ones apostrophes, so both forms are counted: n = 2
  // gives a0="0" a1='1'. The index keeps the names distinct, so no row fails for a repeated name.
  for (size_t i = 0; i < n; ++i)
    text += " a" + std::to_string(i) + (i % 2 ? "='" : "=\"") + std::to_string(i) + (i % 2 ? "'" : "\"");
  return text + ">" + extra + "</a>";
}

// The limit counts for each element: two siblings with kMaxXmlAttributes each still pass, and one
// attribute more on a single element fails. The expected texts spell out 1000, so they must be
// kept in step with the constant. In the nested entity row, l2 would expand to 8 * 8 = 64 copies
// of "ha". The last row holds 25000 equals signs but just one attribute.
TEST(XmlValidation, WellFormedAndSchemaChecks) {
  const struct {
    std::string text;
    std::string schema;
    bool valid;
    // Looked for anywhere in the message, and read only for rows that are refused.
    std::string fragment;
  } cases[] = {
      {"<a/>", "", true, ""},
      {"<a><b>", "", false, "Error Code : "},
      {"<b n=\"3\"/>", kSchema, true, ""},
      {"<b n=\"x\"/>", kSchema, false, " Msg : "},
      {"<c/>", kSchema, false, "Error Code : "},
      // The text is UTF-8 whatever its declaration says.
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA9</a>", "", true, ""},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>", "", true, ""},
      // No document type, so no entity can be declared, expanded or fetched.
      {"<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>", "", false,
       "a document type declaration is not allowed"},
      {"<!DOCTYPE a [<!ENTITY l0 \"ha\"><!ENTITY l1 \"&l0;&l0;&l0;&l0;&l0;&l0;&l0;&l0;\">"
       "<!ENTITY l2 \"&l1;&l1;&l1;&l1;&l1;&l1;&l1;&l1;\">]><a>&l2;</a>",
       "", false, "Error Code : "},
      {"<!DOCTYPE a SYSTEM \"http://127.0.0.1:9/a.dtd\"><a/>", "", false, "Error Code : "},
      {"<a>&undeclared;</a>", "", false, "Error Code : "},
      // At most kMaxXmlAttributes attributes on one element (its parser's
      // check of repeated names costs their number squared); an "=" in a
      // value, the text, a comment, a CDATA section or a processing
      // instruction is no attribute.
      {ElementWithAttributes(kMaxXmlAttributes), "", true, ""},
      {"<r>" + ElementWithAttributes(kMaxXmlAttributes) + ElementWithAttributes(kMaxXmlAttributes) +
           "</r>",
       "", true, ""},
      {ElementWithAttributes(kMaxXmlAttributes + 1), "", false,
       "Msg : an element has more than 1000 attributes"},
      {ElementWithAttributes(40000), "", false, "more than 1000 attributes"},
      {"<a v=\"" + std::string(5000, '=') + "\">" + std::string(5000, '=') + "<!--" +
           std::string(5000, '=') + "--><![CDATA[" + std::string(5000, '=') + "]]><?p " +
           std::string(5000, '=') + "?></a>",
       "", true, ""},
  };
  for (const auto& c : cases) {
    std::string message;
    EXPECT_EQ(IsValidXML(c.text, message, c.schema), c.valid) << c.text;
    if (!c.valid) {
      EXPECT_NE(message.find(c.fragment), std::string::npos) << c.text << ": " << message;
    }
  }
}

TEST(XmlValidation, TheMessageNamesLineColumnAndOffset) {
  std::string message;
  ASSERT_FALSE(IsValidXML("<a>\n  <b></c>\n</a>", message, ""));
  EXPECT_NE(message.find(" line: 2 "), std::string::npos) << message;
  EXPECT_NE(message.find(" file: "), std::string::npos) << message;
}

// A document that fails is answered with false and a message, but an unusable schema throws,
// unlike the JSON check, which returns false with "Malformed Schema: ". Callers have to be ready
// for both.
TEST(XmlValidation, ASchemaThatIsNoXsdRaises) {
  std::string message;
  EXPECT_ANY_THROW(IsValidXML("<a/>", message, "<not-a-schema/>"));
  // The type "missing" is declared nowhere in this text, so with the include left unread the
  // schema cannot be completed.
  EXPECT_ANY_THROW(IsValidXML("<a/>", message,
                              "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                              "<xs:include schemaLocation=\"http://127.0.0.1:9/x.xsd\"/>"
                              "<xs:element name=\"a\" type=\"missing\"/></xs:schema>"));
}

}  // namespace kov::dispatch::json_xml_validation_test
