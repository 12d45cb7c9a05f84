#pragma once

// The checks made before a notebook or a notebook node is saved or deleted
// by a repository command: who may change which notebook and node, read
// from the session's functional access ("notebooks", "notebooksAdmin")
// and from the stored version of the row as well as the request's.

#include <string>

#include "entity/command/validation_registry.h"

namespace kov::entity {

// Runs under the validation registry's lock on the command's thread.
class TNotebookFieldsCheck : public TBaseValidator {
 public:
  TNotebookFieldsCheck() : TBaseValidator("TNotebookFieldsCheck") {}
  CModelValidationOutcome validate(const IKovaniEntityRef& model, const IKOCommandRef& ACommand,
                                   CModelPhase phase,
                                   const IModelBatchValidationEnablerRef& ABatchEnabler) override;
};

// Runs under the validation registry's lock on the command's thread.
class TNotebookNodeCheck : public TBaseValidator {
 public:
  TNotebookNodeCheck() : TBaseValidator("TNotebookNodeCheck") {}
  CModelValidationOutcome validate(const IKovaniEntityRef& model, const IKOCommandRef& ACommand,
                                   CModelPhase phase,
                                   const IModelBatchValidationEnablerRef& ABatchEnabler) override;
};

// The registrar of both validators, by which they are taken out again.
inline constexpr const char* kNotebookValidatorsRegistrar = "NotebookValidators";

// Start-up: both validators before the save and the delete commands.
void RegisterNotebookValidators();
void UnregisterNotebookValidators();

}  // namespace kov::entity
