/*
 * Keeps two process-wide slots, the factory that makes logic evaluators and the fallback warning
 * handler. The setters replace a slot without a lock, so they must run before other threads read
 * it.
 */
#include "schema/dataset/dataset_logic.h"

#include "platform/exception.h"

namespace kov::schema {
namespace {

// Built at first use, so a registration made during another file's static initialisation finds the
// slot ready.
TDatasetLogicEvaluatorFactory& Factory() {
  static TDatasetLogicEvaluatorFactory factory;
  return factory;
}

std::shared_ptr<IDatasetWarningHandler>& GlobalHandler() {
  static std::shared_ptr<IDatasetWarningHandler> handler;
  return handler;
}

}  // namespace

void SetDatasetLogicEvaluatorFactory(TDatasetLogicEvaluatorFactory factory) {
  Factory() = std::move(factory);
}

std::unique_ptr<IDatasetLogicEvaluator> CreateDatasetLogicEvaluator(
    core::TGetFieldValueFunction GetFieldValue) {
  if (!Factory()) throw Exception("No logic evaluator is registered for dataset security");
  return Factory()(std::move(GetFieldValue));
}

void SetGlobalDatasetWarningHandler(std::shared_ptr<IDatasetWarningHandler> handler) {
  GlobalHandler() = std::move(handler);
}

std::shared_ptr<IDatasetWarningHandler> GlobalDatasetWarningHandler() { return GlobalHandler(); }

}  // namespace kov::schema
