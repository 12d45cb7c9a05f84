/*
 * Checks the parameters or body of a web request against what an entry point declares, and
 * converts parameter text to typed values. For declared parameters, RequestValid splits every
 * field into name and value, and ValidateType finds the schema and lets ParamMatchesType judge the
 * value. GetParamValue is a separate path: it reads one declared parameter and converts it through
 * ParamStringValtoVal without running that check. Both paths read integers and dates with the same
 * helpers, so that checked and converted text agree. The functions at the end build the validators
 * that entry points use.
 */
#include "dispatch/params/param_validators.h"

#include <cerrno>
#include <cstdlib>

#include "core/ini/ini_file.h"
#include "core/text/ascii_case.h"
#include "core/text/string_list.h"
#include "dispatch/http/request_fields.h"
#include "core/time/date_time.h"
#include "core/xml/xml_dates.h"
#include "dispatch/validation/json_validation.h"
#include "dispatch/validation/xml_validation.h"
#include "dispatch/validators/slp_validators.h"
#include "platform/text/log_text.h"

namespace kov::dispatch {

namespace {

// These words pass the check of an integer, intbool or bool in ParamMatchesType, and
// ParamStringValtoVal then turns them into -1, false and false.
bool IsUnset(const std::string& v) {
  return v.empty() || core::SameText(v, "undefined") || core::SameText(v, "null") ||
         core::SameText(v, "NaN");
}

// A 32-bit signed integer: decimal with an optional sign, or "$" and
// hexadecimal digits.
bool ReadInteger(const std::string& text, int32_t& value) {
  if (text.empty()) return false;
  if (text[0] == '$') {
    // At least one and at most eight digits after the "$", so the number fits 32 bits whatever the
    // width of unsigned long.
    if (text.size() == 1 || text.size() > 9) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text.c_str() + 1, &end, 16);
    // strtoul would itself accept a sign or a leading space, so the first character is tested
    // here; *end catches trailing text, as in "$1G".
    if (*end != '\0' || errno != 0 || text[1] == '-' || text[1] == '+' || text[1] == ' ')
      return false;
    // The digits are taken as a bit pattern, not a magnitude: "$FFFFFFFF" gives -1 and "$7FFFFFFF"
    // gives 2147483647.
    value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
  }
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size()) return false;
  // Only digits may follow the sign, which keeps out the spaces and trailing text that strtoll
  // would let pass.
  for (size_t j = i; j < text.size(); ++j)
    if (text[j] < '0' || text[j] > '9') return false;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  // errno reports what overflows long long; the comparison refuses the rest, so "2147483648" fails
  // while "-2147483648" passes.
  if (errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

// Zero stands for no date, so a text that converts to 0.0 is refused like one that fails to
// convert. The caller resets `date` itself after a refusal.
bool ReadDate(const std::string& text, core::TDateTime& date) {
  if (text.empty()) return false;
  try {
    date = core::GetDateFromXmlString(text);
  } catch (const std::exception&) {
    return false;
  }
  return date != 0.0;
}


// A request value as a refusal quotes it: cut, with control characters
// shown escaped, so that a log line stays one bounded line.
std::string Quoted(const std::string& value) {
  return platform::LogSafeExcerpt(value, kQuotedValueBytes);
}

}  // namespace

// A default given by the caller is kept as it is. ParseParamDeclarations passes none, so the
// parameters of the page action table get their type's default here.
RParameter PRM(const std::string& ParamName, TPrmPlace ParamPlace, TPrmType ParamType,
               TPrmRequired ParamRequired, const std::string& ParamDefault,
               const std::string& ParamSchema) {
  RParameter p{ParamName, ParamPlace, ParamType, ParamRequired, ParamDefault, ParamSchema};
  if (p.ParamDefault.empty()) {
    if (ParamType == ptInteger) p.ParamDefault = "-1";
    else if (ParamType == ptFloat || ParamType == ptintbool) p.ParamDefault = "0";
    else if (ParamType == ptbool) p.ParamDefault = "false";
  }
  return p;
}

bool ParamMatchesType(const std::string& value, TPrmType type, const std::string& schema,
                      std::string& error) {
  error.clear();
  switch (type) {
    case ptString:
    case ptfile:
    case ptOther:
      return true;
    // Unlike the number and bool types, a date has no unset form: an empty value or "null" sent
    // for it is refused, even when the parameter is optional.
    case ptDate: {
      core::TDateTime date = 0;
      return ReadDate(value, date);
    }
    case ptInteger: {
      int32_t v = 0;
      return IsUnset(value) || ReadInteger(value, v);
    }
    case ptFloat: {
      double v = 0;
      return core::LocaleTextToFloat(value, v);
    }
    case ptintbool:
      return IsUnset(value) || value == "0" || value == "1";
    case ptbool:
      return IsUnset(value) || value == "true" || value == "false";
    // An empty text passes as XML without a look at the schema, while JSON hands even an empty
    // text to its check.
    case ptxml:
      return value.empty() || IsValidXML(value, error, schema);
    case ptJson:
      return isValidJSON(value, error, schema);
  }
  return false;
}

core::Variant ParamStringValtoVal(const std::string& AParamValue, TPrmType APrmType) {
  switch (APrmType) {
    case ptString:
      return AParamValue;
    case ptDate: {
      core::TDateTime date = 0;
      if (!ReadDate(AParamValue, date)) date = 0;
      return core::Variant::Date(date);
    }
    case ptInteger: {
      int32_t v = 0;
      // Text that is no integer does not raise: "", "null" and "12a" all read as -1, so a caller
      // cannot tell them from a sent "-1".
      return ReadInteger(AParamValue, v) ? v : int32_t{-1};
    }
    case ptFloat: {
      double v = 0;
      if (!core::LocaleTextToFloat(AParamValue, v))
        throw EParamError("'" + Quoted(AParamValue) + "' is not a valid floating point value");
      return v;
    }
    case ptintbool:
      return AParamValue == "1";
    case ptbool:
      return core::SameText(AParamValue, "true");
    case ptxml: {
      std::string error;
      if (!IsValidXML(AParamValue, error, ""))
        throw EParamError("Assertion failure (the value is no XML document: " + error + ")");
      return AParamValue;
    }
    case ptJson: {
      std::string error;
      if (!isValidJSON(AParamValue, error, ""))
        throw EParamError("The value is no JSON object or array: " + error);
      return AParamValue;
    }
    case ptfile:
    // The text itself is not carried over: these two types read as true whatever was sent.
    case ptOther:
      return true;
  }
  return core::Variant::Null();
}

// Settles the schema first, then the value. Refusals are appended to AError, so the caller clears
// it beforehand, as the RequestValid methods do.
bool ValidateType(const std::string& EntryPointIdent, const std::string& AParamName,
                  const std::string& ASchemaName, const std::string& AValue, TPrmType ADataType,
                  std::string& AError, const std::string& APrintType, bool AParamRedundant) {
  // A schema named in the declaration wins; otherwise the name is derived from the entry point,
  // the parameter and the type.
  const std::string schemaName = ASchemaName.empty()
                                     ? GetEntryPointParamSchemaName(EntryPointIdent, AParamName, ADataType)
                                     : ASchemaName;
  const std::string schema = GetEntryPointParamSchema(schemaName);
  const THardeningGlobals& g = HardeningGlobals();
  const bool mandatory =
      (ADataType == ptxml && g.XMLSchemaMandatory) || (ADataType == ptJson && g.JSONSchemaMandatory);
  // A redundant parameter may lack its schema even when the settings demand one, but its value
  // must still match the type below.
  if (mandatory && schema.empty() && !AParamRedundant) {
    AError += "no schema: " + schemaName + " defined for entry point: " + EntryPointIdent + ", " +
              APrintType + " paramter: " + AParamName;
    return false;
  }
  std::string message;
  if (!ParamMatchesType(AValue, ADataType, schema, message)) {
    AError += " not matching parameter value: " + Quoted(AValue) + " for entry point: " +
              EntryPointIdent + ", " + APrintType + " paramter: " + AParamName + " " + message;
    return false;
  }
  // Reached only by accepted values, so a refused document is never written out.
  if ((ADataType == ptxml && g.WriteOutXMLParams) || (ADataType == ptJson && g.WriteOutJSONParams))
    WriteOutParam(schemaName, AValue);
  return true;
}

bool TBaseParamValidator::WhiteListedParam(const std::string& ParamName, const std::string&) {
  return ParamName.empty() || core::SameText(ParamName, "sesID") ||
         core::SameText(ParamName, "req_date") || core::SameText(ParamName, "kov_http_method");
}

bool TParamsValidator::CheckFields(core::TStringList& fields, const std::string& printType,
                                   std::vector<bool>& found, std::string& error,
                                   const std::string& EntryPointIdent) {
  for (int32_t i = 0; i < fields.Count(); ++i) {
    const std::string line = fields[i];
    // Splits at the first "=", so "a=b=c" is name "a" and value "b=c". A field without "=" gets an
    // empty name, which the white list lets pass.
    const size_t eq = line.find('=');
    const std::string name = eq == std::string::npos ? std::string() : line.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    bool declared = false;
    // The first declaration of a name takes the field. Names must be unique: a second, mandatory
    // declaration would never be marked found, and every request would be refused.
    for (size_t p = 0; p < fParamsArray.size(); ++p) {
      const RParameter& prm = fParamsArray[p];
      if (!core::SameText(prm.ParamName, name)) continue;
      declared = true;
      found[p] = true;
      if (!ValidateType(EntryPointIdent, name, prm.ParamSchema, value, prm.ParamType, error,
                        printType, prm.ParamRequired == prRedundant))
        return false;
      break;
    }
    // The white list is asked only about undeclared names, so declaring "body" or "prompt" puts
    // the declared type and schema in force instead.
    if (!declared && !WhiteListedParam(name, value)) {
      error = "Unable to find entry point: " + EntryPointIdent + ", " + printType +
              " paramter: " + Quoted(name);
      return false;
    }
  }
  return true;
}

bool TParamsValidator::RequestValid(IKovHttpRequest& ARequest, std::string& error,
                                    const std::string& EntryPointIdent) {
  error.clear();
  // One flag per declaration, shared by both field lists, so a mandatory parameter counts as
  // present wherever it was sent.
  std::vector<bool> found(fParamsArray.size(), false);
  if (!CheckFields(ARequest.GetQueryFields(), "QUERY", found, error, EntryPointIdent)) return false;
  if (!CheckFields(ARequest.GetContentFields(), "CONTENT", found, error, EntryPointIdent))
    return false;
  std::string missing;
  // The loop runs to the end, so with several mandatory parameters missing the message names the
  // last one declared.
  for (size_t p = 0; p < fParamsArray.size(); ++p)
    if (fParamsArray[p].ParamRequired == prMandatory && !found[p]) missing = fParamsArray[p].ParamName;
  if (!missing.empty()) {
    error = " required Parameter " + missing + " not present";
    return false;
  }
  return true;
}

// The reference points into fParamsArray, so it must not be kept across an AddParam, which may
// move the elements.
const RParameter& TParamsValidator::GetParam(const std::string& AParamname) const {
  for (const RParameter& p : fParamsArray)
    if (core::SameText(p.ParamName, AParamname)) return p;
  throw EParamError("Parameter: " + AParamname + " not declared in parameter validator");
}

core::Variant TParamsValidator::GetParamValue(const std::string& AParamname,
                                              IKovHttpRequest& ARequest) {
  const RParameter& p = GetParam(AParamname);
  std::string text;
  if (p.ParamPlace == ppContent) {
    text = FieldValue(ARequest.GetContentFields(), p.ParamName);
  } else {
    text = FieldValue(ARequest.GetQueryFields(), p.ParamName);
    // Places other than query and content try the query first and fall back to the content when
    // that text is empty.
    if (text.empty() && p.ParamPlace != ppQuery)
      text = FieldValue(ARequest.GetContentFields(), p.ParamName);
  }
  return ParamStringValtoVal(text, p.ParamType);
}

// The JSON message is dropped here: a "prompt" or "body" that fails its check is reported by
// CheckFields as a parameter it cannot find.
bool TRestParamsValidator::WhiteListedParam(const std::string& ParamName,
                                            const std::string& paramvalue) {
  if (TBaseParamValidator::WhiteListedParam(ParamName, paramvalue)) return true;
  std::string error;
  if (core::SameText(ParamName, "prompt"))
    return isValidJSON(paramvalue, error, GetEntryPointParamSchema("prompt.json"));
  if (core::SameText(ParamName, "body")) return isValidJSON(paramvalue, error, "");
  return false;
}

// Collects every refused field instead of stopping at the first, giving for instance "a(query),
// b(content)" after the fixed text.
bool TNoParamsValidator::RequestValid(IKovHttpRequest& ARequest, std::string& error,
                                      const std::string&) {
  error.clear();
  std::string refused;
  auto scan = [&](core::TStringList& fields, const char* where) {
    for (int32_t i = 0; i < fields.Count(); ++i) {
      const std::string line = fields[i];
      const size_t eq = line.find('=');
      const std::string name = eq == std::string::npos ? std::string() : line.substr(0, eq);
      const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
      if (WhiteListedParam(name, value)) continue;
      refused += (refused.empty() ? "" : ", ") + Quoted(name) + "(" + where + ")";
    }
  };
  scan(ARequest.GetQueryFields(), "query");
  scan(ARequest.GetContentFields(), "content");
  if (refused.empty()) return true;
  error = "parameters passed when none are allowed: " + refused;
  return false;
}

// The whole body is checked as a single value with an empty parameter name. It is passed as not
// redundant, so a schema the settings demand must exist.
bool TRequestBodyValidator::RequestValid(IKovHttpRequest& ARequest, std::string& error,
                                         const std::string& EntryPointIdent) {
  error.clear();
  return ValidateType(EntryPointIdent, "", FSchemaName, ARequest.GetContent(), FDataType, error,
                      "REQUEST BODY", false);
}

IWebRequestValidatorRef GetParamsValidator(const std::vector<RParameter>& AParams) {
  return std::make_shared<TSoftcodeSLPBasedWebRequestValidator>(
      std::make_shared<TParamsValidator>(AParams));
}
IWebRequestValidatorRef GetRestParamsValidator(const std::vector<RParameter>& AParams) {
  return std::make_shared<TSoftcodeSLPBasedWebRequestValidator>(
      std::make_shared<TRestParamsValidator>(AParams));
}
IWebRequestValidatorRef GetNoParamsValidator() {
  return std::make_shared<TSoftcodeSLPBasedWebRequestValidator>(
      std::make_shared<TNoParamsValidator>());
}
// Unlike the three builders above, this one returns its validator without the soft-coded logic
// wrapper.
IWebRequestValidatorRef GetRequestBodyValidator(TPrmType ADataType, TPrmRequired AParamRequired,
                                                const std::string& ASchemaName,
                                                const std::string& AParamDefault) {
  return std::make_shared<TRequestBodyValidator>(AParamRequired, ADataType, ASchemaName,
                                                 AParamDefault);
}

}  // namespace kov::dispatch
