#pragma once

// What the dataset needs from the layers above it to check edits: a logic
// evaluator for the security texts of a table, and the handler that asks the
// user whether a warning may be accepted. The security logic language
// registers the evaluator at start-up; without one, posting a row whose
// table carries logic raises.

#include <functional>
#include <memory>
#include <string>

#include "core/logic/logic_interpreter.h"

namespace kov::schema {

// One logic text run against a row. Not thread-safe: one thread at a time.
class IDatasetLogicEvaluator {
 public:
  virtual ~IDatasetLogicEvaluator() = default;
  // Runs Source and answers its Boolean result; ErrorMessage receives the
  // run's full error message, empty when there is none. What the run raises
  // passes to the caller.
  virtual bool Evaluate(const std::string& Source, std::string& ErrorMessage) = 0;
};

// Makes an evaluator whose field references are answered by GetFieldValue.
using TDatasetLogicEvaluatorFactory = std::function<std::unique_ptr<IDatasetLogicEvaluator>(
    core::TGetFieldValueFunction GetFieldValue)>;

// Start-up only: registers the evaluator (an empty factory removes it).
void SetDatasetLogicEvaluatorFactory(TDatasetLogicEvaluatorFactory factory);
// Raises "No logic evaluator is registered for dataset security" when none is.
std::unique_ptr<IDatasetLogicEvaluator> CreateDatasetLogicEvaluator(
    core::TGetFieldValueFunction GetFieldValue);

// Asks whether a warning raised while posting may be accepted.
// Requires: used by the thread that posts.
class IDatasetWarningHandler {
 public:
  virtual ~IDatasetWarningHandler() = default;
  // True: the user accepts and the post goes on; False refuses the post.
  virtual bool HandleWarning(const std::string& Message) = 0;
};

// The process-wide handler used by datasets that have none of their own;
// none by default. Start-up only.
void SetGlobalDatasetWarningHandler(std::shared_ptr<IDatasetWarningHandler> handler);
std::shared_ptr<IDatasetWarningHandler> GlobalDatasetWarningHandler();

}  // namespace kov::schema
