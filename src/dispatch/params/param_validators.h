#pragma once

#include <string>
#include <vector>

#include "core/variant/variant.h"
#include "dispatch/hardening/hardening_settings.h"
#include "dispatch/validators/request_validators.h"

// The parameter declarations of an entry point and the validators that hold
// a request to them: every parameter declared or always allowed, each value
// of its declared type (and schema), every mandatory one present.
namespace kov::dispatch {

enum TPrmPlace { ppQuery, ppContent, ppEither, ppverb };
enum TPrmRequired { prOptional, prMandatory, prRedundant };

struct RParameter {
  std::string ParamName;
  TPrmPlace ParamPlace = ppQuery;
  TPrmType ParamType = ptString;
  TPrmRequired ParamRequired = prOptional;
  std::string ParamDefault;
  std::string ParamSchema;
};

// An empty default takes the type's: "-1" integer, "0" float and intbool,
// "false" bool, empty otherwise.
RParameter PRM(const std::string& ParamName, TPrmPlace ParamPlace, TPrmType ParamType,
               TPrmRequired ParamRequired = prOptional, const std::string& ParamDefault = "",
               const std::string& ParamSchema = "");

// Raised for a parameter read that is not declared, or a value that does not
// convert to its type.
class EParamError : public Exception {
 public:
  KOV_ERROR_NAME("EParamError")
  using Exception::Exception;
};

// The longest part of a request value that a refusal message quotes.
inline constexpr size_t kQuotedValueBytes = 200;

// Whether the value reads as the type (and satisfies the schema text for XML
// and JSON); `error` gets the XML or JSON check's message.
bool ParamMatchesType(const std::string& value, TPrmType type, const std::string& schema,
                      std::string& error);
// The typed value of a parameter's text (integer -1, float raising
// EParamError, intbool "1", bool "true" any case, date, text otherwise).
core::Variant ParamStringValtoVal(const std::string& AParamValue, TPrmType APrmType);
// The check of one value of an entry point, appending its refusal to AError.
bool ValidateType(const std::string& EntryPointIdent, const std::string& AParamName,
                  const std::string& ASchemaName, const std::string& AValue, TPrmType ADataType,
                  std::string& AError, const std::string& APrintType, bool AParamRedundant);

class TBaseParamValidator : public TNoCheckWebRequestValidator {
 public:
  // "sesID", "req_date", "kov_http_method" (any case) and the empty name.
  virtual bool WhiteListedParam(const std::string& ParamName, const std::string& paramvalue);
  virtual core::Variant GetParamValue(const std::string& AParamname, IKovHttpRequest& ARequest) = 0;
};

class TParamsValidator : public TBaseParamValidator {
 public:
  explicit TParamsValidator(std::vector<RParameter> AParams) : fParamsArray(std::move(AParams)) {}
  bool RequestValid(IKovHttpRequest& ARequest, std::string& error,
                    const std::string& EntryPointIdent) override;
  core::Variant GetParamValue(const std::string& AParamname, IKovHttpRequest& ARequest) override;
  void AddParam(const RParameter& Aprm) { fParamsArray.push_back(Aprm); }
  // Raises EParamError "Parameter: <name> not declared in parameter validator".
  const RParameter& GetParam(const std::string& AParamname) const;
  const std::vector<RParameter>& Params() const { return fParamsArray; }

 private:
  bool CheckFields(core::TStringList& fields, const std::string& printType,
                   std::vector<bool>& found, std::string& error,
                   const std::string& EntryPointIdent);
  std::vector<RParameter> fParamsArray;
};

// A REST controller's parameters: also "prompt" (JSON, schema "prompt.json")
// and "body" (JSON) without a declaration.
class TRestParamsValidator : public TParamsValidator {
 public:
  using TParamsValidator::TParamsValidator;
  bool WhiteListedParam(const std::string& ParamName, const std::string& paramvalue) override;
};

class TNoParamsValidator : public TBaseParamValidator {
 public:
  bool RequestValid(IKovHttpRequest& ARequest, std::string& error,
                    const std::string& EntryPointIdent) override;
  core::Variant GetParamValue(const std::string&, IKovHttpRequest&) override {
    return core::Variant::Null();
  }
};

class TRequestBodyValidator : public TNoCheckWebRequestValidator {
 public:
  TRequestBodyValidator(TPrmRequired ARequired, TPrmType AType, std::string ASchema,
                        std::string ADefault)
      : FParamRequired(ARequired), FDataType(AType), FSchemaName(std::move(ASchema)),
        FParamDefault(std::move(ADefault)) {}
  bool RequestValid(IKovHttpRequest& ARequest, std::string& error,
                    const std::string& EntryPointIdent) override;

 private:
  // Whether a body is required and its default are kept as the entry point
  // declared them; the check reads only the body's type and schema, so an
  // absent optional body is judged by its type like any other.
  [[maybe_unused]] TPrmRequired FParamRequired;
  TPrmType FDataType;
  std::string FSchemaName;
  [[maybe_unused]] std::string FParamDefault;
};

// The parameter validators wrapped in the soft-coded logic validator (the
// entry point's ".slp" schema file, when there is one, adds run logic).
IWebRequestValidatorRef GetParamsValidator(const std::vector<RParameter>& AParams);
IWebRequestValidatorRef GetRestParamsValidator(const std::vector<RParameter>& AParams);
IWebRequestValidatorRef GetNoParamsValidator();
IWebRequestValidatorRef GetRequestBodyValidator(TPrmType ADataType, TPrmRequired AParamRequired,
                                                const std::string& ASchemaName,
                                                const std::string& AParamDefault);

}  // namespace kov::dispatch
