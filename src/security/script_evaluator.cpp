/*
 * Connects script texts to the interpreter that runs them. RegisterSecurityLogic makes TSLP
 * available to the core registries and gives datasets an evaluator for their security texts.
 * TScriptEvaluator chooses an implementor in SetSource, hands it the callbacks and the source in
 * Execute, and forwards result queries to it. Before SetSource has supplied an implementor,
 * Execute and the result queries throw.
 */
#include "security/script_evaluator.h"

#include <mutex>

#include "core/text/string_list.h"
#include "core/text/string_utils.h"
#include "schema/dataset/dataset_logic.h"
#include "security/slp.h"

namespace kov::security {

namespace {

// Runs a table's security texts for the dataset's post checks, the row's
// fields answered by the dataset.
class TDatasetLogicEvaluator : public schema::IDatasetLogicEvaluator {
 public:
  explicit TDatasetLogicEvaluator(core::TGetFieldValueFunction GetFieldValue) {
    // Set once for all texts: Execute passes it to whichever implementor SetSource has chosen.
    fEvaluator.SetGetFieldValueFn(std::move(GetFieldValue));
  }
  bool Evaluate(const std::string& Source, std::string& ErrorMessage) override {
    fEvaluator.SetSource(Source);
    fEvaluator.Execute();
    ErrorMessage = fEvaluator.GetFullErrorMessage();
    return fEvaluator.getBoolResult();
  }

 private:
  TScriptEvaluator fEvaluator;
};

}  // namespace

std::shared_ptr<core::IScriptImplementor> CreateSLPImplementor(const std::string&) {
  return std::make_shared<TSLP>();
}

void RegisterSecurityLogic() {
  static std::once_flag once;
  // Concurrent callers wait here until the core registrations are complete. The dataset factory
  // below is set again on each call.
  std::call_once(once, [] {
    core::RegisterScriptImplementor("SLP", &CreateSLPImplementor);
    core::RegisterLogicInterpreterFactory([] { return std::make_unique<TSLP>(); });
  });
  schema::SetDatasetLogicEvaluatorFactory([](core::TGetFieldValueFunction GetFieldValue) {
    return std::make_unique<TDatasetLogicEvaluator>(std::move(GetFieldValue));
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
  // Called only for its check, so that a missing source raises before the pointer is used.
  Impl();
  // Passed on at each run, because SetSource may have put a different implementor in place since
  // the last one.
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
  // "A.B" becomes the path A, B for the field callback. Without a callback the answer is Null, not
  // an error.
  core::TStringList path;
  path.SetDelimiter(u'.');
  path.SetDelimitedText(AString);
  if (!fGetFieldValueFn) return core::Variant::Null();
  return fGetFieldValueFn(path);
}

}  // namespace kov::security
