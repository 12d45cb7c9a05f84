#include "security/script_evaluator.h"

#include <mutex>

#include "core/text/string_list.h"
#include "core/text/string_utils.h"
#include "security/slp.h"

namespace kov::security {

std::shared_ptr<core::IScriptImplementor> CreateSLPImplementor(const std::string&) {
  return std::make_shared<TSLP>();
}

void RegisterSecurityLogic() {
  static std::once_flag once;
  std::call_once(once, [] {
    core::RegisterScriptImplementor("SLP", &CreateSLPImplementor);
    core::RegisterLogicInterpreterFactory([] { return std::make_unique<TSLP>(); });
  });
}

void TScriptEvaluator::SetSource(const std::string& AString) {
  Implementor = core::GetScriptImplementorForText(AString, fSource);
}

const core::IScriptImplementor& TScriptEvaluator::Impl() const {
  if (!Implementor) throw Exception("TScriptEvaluator: no source set");
  return *Implementor;
}

void TScriptEvaluator::Execute() {
  Impl();
  Implementor->SetGetFieldValueFn(fGetFieldValueFn);
  Implementor->SetRunCustomFnFn(fRunCustomFnFn);
  Implementor->SetSource(fSource);
  Implementor->Execute();
}

bool TScriptEvaluator::getBoolResult() const { return Impl().GetBoolResult(); }
core::Variant TScriptEvaluator::getVarResult() const { return Impl().GetVarResult(); }
std::string TScriptEvaluator::GetReturnMsg() const { return Impl().GetReturnMsg(); }
std::string TScriptEvaluator::GetFullErrorMessage() const { return Impl().GetFullErrorMessage(); }
std::string TScriptEvaluator::ListOutput() const { return Impl().GetListOutput(); }

core::Variant TScriptEvaluator::GetFieldValuefromstring(const std::string& AString) {
  core::TStringList path;
  path.SetDelimiter(u'.');
  path.SetDelimitedText(AString);
  if (!fGetFieldValueFn) return core::Variant::Null();
  return fGetFieldValueFn(path);
}

}  // namespace kov::security
