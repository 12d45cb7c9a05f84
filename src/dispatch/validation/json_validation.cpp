/*
 * Checks that a text is a JSON object or array and, when a schema is given, that it satisfies the
 * schema. Value and schema take the same path: trimmed, measured for nesting, then parsed into a
 * document. Valijson then compares the two documents through adapters, and its errors are joined
 * into one message. Parse and schema exceptions are caught and become a false result with a text
 * in ErrorMsg.
 */
#include "dispatch/validation/json_validation.h"

#include <algorithm>

// Errors in a schema raise instead of ending the process.
#define VALIJSON_USE_EXCEPTIONS 1
#include <nlohmann/json.hpp>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

namespace kov::dispatch {

namespace {

// Cuts spaces and control characters from both ends; a text of nothing else becomes empty. Without
// the unsigned cast, UTF-8 bytes from 0x80 up could compare as negative and be cut too.
std::string Trimmed(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

// The deepest nesting of arrays and objects outside strings, so that a
// hostile text cannot exhaust the parser's stack.
int NestingDepth(const std::string& text) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the escaped character, so that the quote in \" doesn't end the string and expose its
      // brackets to the count.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // Raises depth before comparing, so the innermost level counts: [{"a":"["}] gives 2, as the
      // bracket inside the string is ignored.
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

bool Parse(const std::string& text, nlohmann::json& out, std::string& error) {
  // Measured before parsing, since the limit is there to keep deep texts from the parser. A depth
  // of 256 passes, 257 is refused.
  if (NestingDepth(text) > kMaxJsonDepth) {
    error = "Malformed JSON: nesting deeper than " + std::to_string(kMaxJsonDepth);
    return false;
  }
  try {
    out = nlohmann::json::parse(text);
    return true;
  } catch (const std::exception& e) {
    error = std::string("Malformed JSON: EJSONParseException - ") + e.what();
    return false;
  }
}

}  // namespace

bool isValidJSON(const std::string& AJSONString, std::string& ErrorMsg,
                 const std::string& AJSONSchema) {
  const std::string text = Trimmed(AJSONString);
  // Without a schema these two need no parsing. With one they go on, because a schema may demand
  // members or items.
  if (AJSONSchema.empty() && (text == "{}" || text == "[]")) return true;
  nlohmann::json value;
  std::string error;
  if (!Parse(text, value, error)) {
    ErrorMsg = error;
    return false;
  }
  // The parser also accepts bare values such as 5 or "x"; as request values they are refused, with
  // or without a schema.
  if (!value.is_object() && !value.is_array()) {
    ErrorMsg = "Malformed JSON: " + text;
    return false;
  }
  if (AJSONSchema.empty()) return true;
  nlohmann::json schemaDoc;
  if (!Parse(Trimmed(AJSONSchema), schemaDoc, error)) {
    // Replaces the parser's reason with the schema text, so a broken schema reads the same whether
    // JSON parsing or schema parsing failed.
    ErrorMsg = "Malformed Schema: " + AJSONSchema;
    return false;
  }
  valijson::Schema schema;
  try {
    valijson::SchemaParser parser;
    valijson::adapters::NlohmannJsonAdapter schemaAdapter(schemaDoc);
    // No fetch function: a remote "$ref" is refused, never fetched.
    parser.populateSchema(schemaAdapter, schema);
  } catch (const std::exception&) {
    ErrorMsg = "Malformed Schema: " + AJSONSchema;
    return false;
  }
  valijson::Validator validator;
  valijson::ValidationResults results;
  valijson::adapters::NlohmannJsonAdapter target(value);
  if (validator.validate(schema, target, &results)) {
    // Passes that return earlier leave ErrorMsg untouched; this one empties it.
    ErrorMsg.clear();
    return true;
  }
  std::string reasons;
  valijson::ValidationResults::Error e;
  // popError removes the error it hands out, which ends the loop. Context parts r and s with
  // description d give "rs: d", and further errors follow after "; ".
  while (results.popError(e)) {
    std::string where;
    for (const std::string& part : e.context) where += part;
    if (!reasons.empty()) reasons += "; ";
    reasons += where + ": " + e.description;
  }
  ErrorMsg = reasons;
  return false;
}

}  // namespace kov::dispatch
