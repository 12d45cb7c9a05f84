#pragma once

// Model validators: pluggable checks registered once, process-wide, for a
// model identifier (any letter case), a phase, a set of command types and a
// priority. A command's run calls the registry at each phase; every matching
// validator runs, highest priority first, and reports through the command's
// feedback. A validator that raises adds a CVO_internal_error message to
// the feedback, and the command then stops and undoes its run.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "entity/command/command.h"

namespace kov::entity {

// Work shared by several validators of one run: prepared by each, run once
// after all have prepared, cleared once at the end.
class IModelBatchValidationEnabler {
 public:
  virtual ~IModelBatchValidationEnabler() = default;
  virtual void clearBatch() = 0;
  virtual void runBatch(const IKovaniEntityRef& AModel) = 0;
};
using IModelBatchValidationEnablerRef = std::shared_ptr<IModelBatchValidationEnabler>;

class IModelValidator {
 public:
  virtual ~IModelValidator() = default;
  // Whether the validator may be registered (by the first form).
  virtual bool isAbleToValidate() = 0;
  virtual std::string getValidatorIdentifier() = 0;
  virtual void prepareBatchValidation(const IKovaniEntityRef& AModel, const IKOCommandRef& ACommand,
                                      CModelPhase APhase,
                                      const IModelBatchValidationEnablerRef& ABatchValObject) = 0;
  virtual CModelValidationOutcome validate(
      const IKovaniEntityRef& model, const IKOCommandRef& ACommand, CModelPhase phase,
      const IModelBatchValidationEnablerRef& ABatchValidationEnabler) = 0;
  // The name for unregistering by name.
  virtual std::string CName() = 0;
};
using IModelValidatorRef = std::shared_ptr<IModelValidator>;

// A validator base: able to validate, named after its class.
// Requires: what its subclass says; the registry calls it under its lock.
class TBaseValidator : public IModelValidator {
 public:
  explicit TBaseValidator(std::string AClassName) : className_(std::move(AClassName)) {}
  bool isAbleToValidate() override { return FIsAbleToValidate; }
  std::string getValidatorIdentifier() override { return className_; }
  void prepareBatchValidation(const IKovaniEntityRef&, const IKOCommandRef&, CModelPhase,
                              const IModelBatchValidationEnablerRef&) override {}
  std::string CName() override { return className_; }

 protected:
  bool FIsAbleToValidate = true;

 private:
  std::string className_;
};

// One registration of one validator for one model identifier.
// Not thread-safe: one thread at a time. A value.
struct RValidatorConditions {
  IModelValidatorRef F_Validator;
  int32_t F_Priority[kModelPhaseCount] = {0, 0, 0, 0};
  SCommandTypes F_CommandTypes[kModelPhaseCount];
  IModelBatchValidationEnablerRef F_BatchEnabler;
  std::string fRegistrarGUID;
};

// The registrations for one model identifier.
// Not thread-safe: the registry's lock guards it.
class TValidatorList {
 public:
  void addValidator(const IModelValidatorRef& validator, CModelPhase phase, SCommandTypes types,
                    int32_t priority, const IModelBatchValidationEnablerRef& batchEnabler);
  void addValidator(const IModelValidatorRef& validator, CModelPhase phase, SCommandTypes types,
                    int32_t priority, const std::string& registrarGUID);
  void removeValidator(const IModelValidatorRef& validator, CModelPhase phase, SCommandTypes types);
  void removeValidator(const std::string& validatorClassName, CModelPhase phase,
                       SCommandTypes types);
  void RemoveAllValidatorFromGUID(const std::string& registrarGUID);
  // -1 when absent; validators are compared by identity.
  int32_t getValidatorIndex(const IModelValidatorRef& validator) const;
  // A copy; "Index out of bounds" outside the entries.
  RValidatorConditions getValidatorConditions(int32_t index) const;
  int32_t Count() const { return static_cast<int32_t>(FValidators.size()); }
  // Ascending by the phase's priority, keeping the order of equal ones.
  void SortPhase(CModelPhase phase);
  const std::vector<RValidatorConditions>& Entries() const { return FValidators; }

 private:
  RValidatorConditions& EntryFor(const IModelValidatorRef& validator, bool& added);
  // Removes the types from the entry's phase; an entry whose every phase is
  // empty then goes.
  void RemoveTypes(size_t index, CModelPhase phase, SCommandTypes types);

  std::vector<RValidatorConditions> FValidators;
};

class IValidationRegistry {
 public:
  virtual ~IValidationRegistry() = default;
  virtual bool HasRegisteredValidators(const IKovaniEntityRef& Model) = 0;
  virtual void registerValidator(const IModelValidatorRef& validator, CModelPhase phase,
                                 const std::string& model_type, SCommandTypes ACmdTypes,
                                 int32_t Priority,
                                 const IModelBatchValidationEnablerRef& ABatchEnabler) = 0;
  virtual void unregisterValidator(const IModelValidatorRef& validator, CModelPhase phase,
                                   const std::string& model_type, SCommandTypes ACmdTypes) = 0;
  virtual void unregisterValidator(const std::string& ValidatorClassName, CModelPhase phase,
                                   const std::string& model_type, SCommandTypes ACmdTypes) = 0;
  virtual void UnregisterAllValidatorsFromGUID(const std::string& ARegistratGUID) = 0;
  // Registers even a validator that is not able to validate.
  virtual void registerValidator(const IModelValidatorRef& validator, CModelPhase phase,
                                 const std::string& model_type, SCommandTypes ACmdTypes,
                                 int32_t Priority, const std::string& ARegistrarGUID) = 0;
  // Runs the phase's matching validators for the model and command; false
  // when one of them raised (it has then added a CVO_internal_error
  // message to the command's feedback) or the run itself failed.
  virtual bool runValidations(CModelPhase phase, const IKovaniEntityRef& model,
                              const IKOCommandRef& action) = 0;
};

// Thread-safe: every operation, a run included, holds one re-entrant lock,
// so validations of all sessions run one at a time and a validator may call
// the registry again from its own thread.
class TValidationRegistry : public IValidationRegistry {
 public:
  bool HasRegisteredValidators(const IKovaniEntityRef& Model) override;
  void registerValidator(const IModelValidatorRef& validator, CModelPhase phase,
                         const std::string& model_type, SCommandTypes ACmdTypes, int32_t Priority,
                         const IModelBatchValidationEnablerRef& ABatchEnabler) override;
  void unregisterValidator(const IModelValidatorRef& validator, CModelPhase phase,
                           const std::string& model_type, SCommandTypes ACmdTypes) override;
  void unregisterValidator(const std::string& ValidatorClassName, CModelPhase phase,
                           const std::string& model_type, SCommandTypes ACmdTypes) override;
  void UnregisterAllValidatorsFromGUID(const std::string& ARegistratGUID) override;
  void registerValidator(const IModelValidatorRef& validator, CModelPhase phase,
                         const std::string& model_type, SCommandTypes ACmdTypes, int32_t Priority,
                         const std::string& ARegistrarGUID) override;
  bool runValidations(CModelPhase phase, const IKovaniEntityRef& model,
                      const IKOCommandRef& action) override;

 private:
  // The model identifier's list, or null.
  TValidatorList* Find(const std::string& modelType);
  TValidatorList& FindOrAdd(const std::string& modelType);
  // Removes by the validator object or by its class name.
  template <class Key>
  void Unregister(const Key& validator, CModelPhase phase, const std::string& model_type,
                  SCommandTypes ACmdTypes);

  std::recursive_mutex FLock;
  std::vector<std::pair<std::string, std::unique_ptr<TValidatorList>>> FValidators;
};

// The process's registry, made on first use.
std::shared_ptr<IValidationRegistry> GetValidationRegistry();

}  // namespace kov::entity
