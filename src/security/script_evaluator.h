#pragma once

// Evaluation of a logic text in the language its prefix names: a text that
// begins with "<LANG:name>" runs in the language registered as name, any
// other text in the security logic language ("SLP").

#include <memory>
#include <string>

#include "core/logic/logic_interpreter.h"
#include "core/variant/variant.h"
#include "security/slp.h"

namespace kov::security {

// The security logic interpreter as a script implementor: TSLP implements
// the implementor interface itself and is shared by reference.
using TISLP = TSLP;
std::shared_ptr<core::IScriptImplementor> CreateSLPImplementor(const std::string& Lang);

// Registers "SLP" with the script implementors and the interpreter factory
// that lower layers create interpreters through, and the evaluator datasets
// check their tables' security texts with. Start-up; calling it again
// registers the same again.
void RegisterSecurityLogic();

class TScriptEvaluator {
 public:
  TScriptEvaluator() = default;
  virtual ~TScriptEvaluator() = default;

  // Picks the implementor by the language prefix and keeps the text; every
  // call makes a fresh implementor. Raises for an unknown language.
  void SetSource(const std::string& AString);
  // Hands the callbacks and the text to the implementor and runs it.
  void Execute();

  bool getBoolResult() const;
  core::Variant getVarResult() const;
  std::string GetReturnMsg() const;
  std::string GetFullErrorMessage() const;
  std::string ListOutput() const;

  core::TGetFieldValueFunction GetFieldValueFn() const { return fGetFieldValueFn; }
  void SetGetFieldValueFn(core::TGetFieldValueFunction fn) { fGetFieldValueFn = std::move(fn); }
  core::TCustomFnHandler RunCustomFnFn() const { return fRunCustomFnFn; }
  void SetRunCustomFnFn(core::TCustomFnHandler fn) { fRunCustomFnFn = std::move(fn); }

  // The field-value callback's value for the text split into path elements
  // at "." (blanks separate too; double-quoted parts stay whole).
  virtual core::Variant GetFieldValuefromstring(const std::string& AString);

  // The text without its language prefix.
  const std::string& Source() const { return fSource; }

 private:
  const core::IScriptImplementor& Impl() const;

  std::string fSource;
  core::TCustomFnHandler fRunCustomFnFn;
  core::TGetFieldValueFunction fGetFieldValueFn;
  std::shared_ptr<core::IScriptImplementor> Implementor;
};

}  // namespace kov::security
