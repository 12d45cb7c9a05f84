/*
 * Keeps validators per model type and runs those that fit a phase and command type. Registration
 * finds or creates the list for a model type and merges the validator into one entry with command
 * types and a priority per phase. A run sorts that list, copies it, lets the validators prepare
 * their batches, runs the batches and then calls the validators. The registry operations go
 * through one recursive lock and turn standard exceptions into a logged warning and a fallback
 * result. TValidatorList has no lock of its own here and relies on the registry's.
 */
#include "entity/command/validation_registry.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "core/text/ascii_case.h"
#include "entity/contract/entity_errors.h"
#include "entity/entity_log.h"

namespace kov::entity {
namespace {

// Longest time in milliseconds a step may take without a debug line. The comparisons are strict,
// so 50 is not reported and 51 is.
constexpr int64_t kSlowMs = 50;

// Uses the steady clock, so setting the system time does not distort a measurement. The cast cuts
// off fractions: 50.9 ms counts as 50 and is not yet reported as slow.
int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// The first test keeps command types above 15 away from the set lookup, so no entry applies to
// them. The set belongs to the phase, so one validator may serve different commands in different
// phases.
bool Applies(const RValidatorConditions& entry, CModelPhase phase, int commandType) {
  return commandType <= 15 && entry.F_CommandTypes[phase].Contains(commandType);
}

// Runs one registry operation under its lock, turning an error into the
// warning that names the operation.
template <class F>
auto Guarded(std::recursive_mutex& lock, const char* operation, F&& body, decltype(body()) failed) {
  // The lock is recursive because body may call back into the registry on the same thread, as a
  // validator does when it registers another one during a run.
  std::lock_guard<std::recursive_mutex> guard(lock);
  try {
    return body();
  } catch (const std::exception& e) {
    // Only exceptions derived from std::exception are turned into the failed value. Others pass
    // through to the caller, with the lock released on the way.
    EntityLogWarning(std::string("TValidationRegistry.") + operation + " gets an error: " +
                     e.what());
    return failed;
  }
}

// Clears every batch enabler of a run once, however the run ends.
class TBatchClearScope {
 public:
  // Holds a reference to the vector, not a copy, so enablers added after construction are cleared
  // too.
  explicit TBatchClearScope(const std::vector<IModelBatchValidationEnablerRef>& enablers)
      : enablers_(enablers) {}
  ~TBatchClearScope() {
    for (const auto& enabler : enablers_) {
      // Caught for each enabler, so one that fails does not keep the rest from being cleared. An
      // exception leaving a destructor would end the program.
      try {
        enabler->clearBatch();
      } catch (const std::exception& e) {
        EntityLogWarning(std::string("TValidationRegistry.runValidations gets an error: ") +
                         e.what());
      }
    }
  }
  TBatchClearScope(const TBatchClearScope&) = delete;
  TBatchClearScope& operator=(const TBatchClearScope&) = delete;

 private:
  const std::vector<IModelBatchValidationEnablerRef>& enablers_;
};

}  // namespace

// ---- TValidatorList

RValidatorConditions& TValidatorList::EntryFor(const IModelValidatorRef& validator, bool& added) {
  const int32_t index = getValidatorIndex(validator);
  added = index < 0;
  if (!added) return FValidators[static_cast<size_t>(index)];
  FValidators.push_back(RValidatorConditions{});
  FValidators.back().F_Validator = validator;
  return FValidators.back();
}

void TValidatorList::addValidator(const IModelValidatorRef& validator, CModelPhase phase,
                                  SCommandTypes types, int32_t priority,
                                  const IModelBatchValidationEnablerRef& batchEnabler) {
  bool added = false;
  RValidatorConditions& entry = EntryFor(validator, added);
  // The batch enabler is taken from the first registration. A later one for the same validator
  // changes types and priority but keeps the enabler.
  if (added) entry.F_BatchEnabler = batchEnabler;
  // Types add up while the priority is replaced. Registering for type 1 with priority 5 and then
  // for type 2 with priority 9 in the same phase leaves types 1 and 2, both at priority 9.
  entry.F_CommandTypes[phase] += types;
  entry.F_Priority[phase] = priority;
}

void TValidatorList::addValidator(const IModelValidatorRef& validator, CModelPhase phase,
                                  SCommandTypes types, int32_t priority,
                                  const std::string& registrarGUID) {
  bool added = false;
  RValidatorConditions& entry = EntryFor(validator, added);
  // An entry belongs to the registrar that first added it. When another registrar adds the same
  // validator later, the entry still goes away with the first one's GUID.
  if (added) entry.fRegistrarGUID = registrarGUID;
  entry.F_CommandTypes[phase] += types;
  entry.F_Priority[phase] = priority;
}

void TValidatorList::RemoveTypes(size_t index, CModelPhase phase, SCommandTypes types) {
  RValidatorConditions& entry = FValidators[index];
  entry.F_CommandTypes[phase] -= types;
  // The entry stays as long as one phase still has a command type. It is erased when the last set
  // has become empty, which shifts the positions of the entries after it.
  for (const SCommandTypes& set : entry.F_CommandTypes)
    if (!set.Empty()) return;
  FValidators.erase(FValidators.begin() + static_cast<std::ptrdiff_t>(index));
}

void TValidatorList::removeValidator(const IModelValidatorRef& validator, CModelPhase phase,
                                     SCommandTypes types) {
  const int32_t index = getValidatorIndex(validator);
  if (index < 0) {
    EntityLogDebug("TValidatorList.removeValidator: validator not found");
    return;
  }
  RemoveTypes(static_cast<size_t>(index), phase, types);
}

void TValidatorList::removeValidator(const std::string& validatorClassName, CModelPhase phase,
                                     SCommandTypes types) {
  for (size_t i = 0; i < FValidators.size(); ++i) {
    // Matches the class name without regard to letter case. The loop ends at the first match, also
    // because RemoveTypes may erase the entry and shift those behind it.
    if (core::SameText(FValidators[i].F_Validator->CName(), validatorClassName)) {
      RemoveTypes(i, phase, types);
      return;
    }
  }
  EntityLogDebug("TValidatorList.removeValidator: validator not found");
}

void TValidatorList::RemoveAllValidatorFromGUID(const std::string& registrarGUID) {
  // Fills each gap with the last entry instead of shifting the rest. Going from the end makes this
  // work, since the entry moved in comes from a position already checked. The order of the list
  // changes, which is fine for priorities because a run sorts it again.
  for (size_t i = FValidators.size(); i-- > 0;) {
    if (FValidators[i].fRegistrarGUID != registrarGUID) continue;
    FValidators[i] = std::move(FValidators.back());
    FValidators.pop_back();
  }
}

// Compares the references, so another instance of the same validator class counts as a different
// validator and gets its own entry.
int32_t TValidatorList::getValidatorIndex(const IModelValidatorRef& validator) const {
  for (size_t i = 0; i < FValidators.size(); ++i)
    if (FValidators[i].F_Validator == validator) return static_cast<int32_t>(i);
  return -1;
}

// Returns a copy, so changes to it do not reach the list. Valid indexes run from 0 to Count() - 1.
RValidatorConditions TValidatorList::getValidatorConditions(int32_t index) const {
  if (index < 0 || index >= Count()) {
    EntityLogError("TValidatorList.getValidatorConditions: index out of bounds - " +
                   std::to_string(index));
    throw ERangeError("Index out of bounds");
  }
  return FValidators[static_cast<size_t>(index)];
}

// Sorts ascending by the priority of this one phase. Equal priorities keep their present order,
// which may come from an earlier sort for another phase.
void TValidatorList::SortPhase(CModelPhase phase) {
  std::stable_sort(FValidators.begin(), FValidators.end(),
                   [phase](const RValidatorConditions& a, const RValidatorConditions& b) {
                     return a.F_Priority[phase] < b.F_Priority[phase];
                   });
}

// ---- TValidationRegistry

TValidatorList* TValidationRegistry::Find(const std::string& modelType) {
  for (auto& [name, list] : FValidators)
    if (core::SameText(name, modelType)) return list.get();
  return nullptr;
}

TValidatorList& TValidationRegistry::FindOrAdd(const std::string& modelType) {
  if (TValidatorList* list = Find(modelType)) return *list;
  FValidators.emplace_back(modelType, std::make_unique<TValidatorList>());
  return *FValidators.back().second;
}

bool TValidationRegistry::HasRegisteredValidators(const IKovaniEntityRef& Model) {
  return Guarded(
      FLock, "HasRegisteredValidators",
      [&] { return Model != nullptr && Find(Model->getModelIdentifier()) != nullptr; }, false);
}

void TValidationRegistry::registerValidator(const IModelValidatorRef& validator,
                                            CModelPhase phase, const std::string& model_type,
                                            SCommandTypes ACmdTypes, int32_t Priority,
                                            const IModelBatchValidationEnablerRef& ABatchEnabler) {
  // The bodies return a dummy 0 because Guarded needs a value to hand back, even where the
  // operation itself has no result.
  Guarded(
      FLock, "registerValidator",
      [&] {
        if (!validator) {
          EntityLogWarning("Asked to register a nil validator");
          return 0;
        }
        // A validator that says it can't validate is left out here, so runs do not have to ask
        // again.
        if (!validator->isAbleToValidate()) {
          EntityLogDebug("Not registering validator that failed able check");
          return 0;
        }
        FindOrAdd(model_type).addValidator(validator, phase, ACmdTypes, Priority, ABatchEnabler);
        return 0;
      },
      0);
}

void TValidationRegistry::registerValidator(const IModelValidatorRef& validator,
                                            CModelPhase phase, const std::string& model_type,
                                            SCommandTypes ACmdTypes, int32_t Priority,
                                            const std::string& ARegistrarGUID) {
  Guarded(
      FLock, "registerValidator",
      [&] {
        if (validator)
          FindOrAdd(model_type).addValidator(validator, phase, ACmdTypes, Priority,
                                             ARegistrarGUID);
        return 0;
      },
      0);
}

// Shared by the two public forms. The key's type, a validator reference or a class name, picks the
// matching removeValidator.
template <class Key>
void TValidationRegistry::Unregister(const Key& validator, CModelPhase phase,
                                     const std::string& model_type, SCommandTypes ACmdTypes) {
  Guarded(
      FLock, "unregisterValidator",
      [&] {
        if (TValidatorList* list = Find(model_type))
          list->removeValidator(validator, phase, ACmdTypes);
        else
          EntityLogDebug("TValidationRegistry.unregisterValidator: model not found - " +
                         model_type);
        return 0;
      },
      0);
}

void TValidationRegistry::unregisterValidator(const IModelValidatorRef& validator,
                                              CModelPhase phase, const std::string& model_type,
                                              SCommandTypes ACmdTypes) {
  Unregister(validator, phase, model_type, ACmdTypes);
}

void TValidationRegistry::unregisterValidator(const std::string& ValidatorClassName,
                                              CModelPhase phase, const std::string& model_type,
                                              SCommandTypes ACmdTypes) {
  Unregister(ValidatorClassName, phase, model_type, ACmdTypes);
}

void TValidationRegistry::UnregisterAllValidatorsFromGUID(const std::string& ARegistratGUID) {
  Guarded(
      FLock, "UnregisterAllValidatorsFromGUID",
      [&] {
        // Goes through the lists of all model types, as one registrar may have added validators to
        // several of them.
        for (auto& entry : FValidators) entry.second->RemoveAllValidatorFromGUID(ARegistratGUID);
        return 0;
      },
      0);
}

// The result says whether the applicable validators could run, not what they found. It is true
// when the model is null or has no list, and false when a validator threw or the run itself
// failed.
bool TValidationRegistry::runValidations(CModelPhase phase, const IKovaniEntityRef& model,
                                         const IKOCommandRef& action) {
  return Guarded(
      FLock, "runValidations",
      [&] {
        TValidatorList* list = model ? Find(model->getModelIdentifier()) : nullptr;
        if (list == nullptr) {
          EntityLogTrace("TValidationRegistry.runValidations: no validators for the model");
          return true;
        }
        // Sorted in place before copying. The loops below walk the copy from its end, so the
        // highest priority number comes first: priorities 10, 5 and 20 are sorted to 5, 10, 20 and
        // run as 20, 10, 5.
        list->SortPhase(phase);
        // A copy, so that a validator may register or unregister meanwhile.
        const std::vector<RValidatorConditions> entries = list->Entries();
        // Without a command the type is 0, so just the entries registered for type 0 in this phase
        // apply.
        const int commandType = action ? static_cast<int>(action->getCommandType()) : 0;
        // In the invariant command run phase nothing is prepared or batched, and the validators
        // are called directly.
        const bool batching = phase != CMP_InvariantCommandRun;
        std::vector<IModelBatchValidationEnablerRef> enablers;
        // Declared after the set it clears, so it runs while the set lives.
        const TBatchClearScope clearing(enablers);
        if (batching) {
          for (size_t i = entries.size(); i-- > 0;) {
            const RValidatorConditions& entry = entries[i];
            if (!Applies(entry, phase, commandType) || !entry.F_BatchEnabler) continue;
            try {
              const auto t = std::chrono::steady_clock::now();
              entry.F_Validator->prepareBatchValidation(model, action, phase,
                                                        entry.F_BatchEnabler);
              if (MsSince(t) > kSlowMs)
                EntityLogDebug("Prepare batch validation for " +
                               entry.F_Validator->getValidatorIdentifier() +
                               " took (ms) : " + std::to_string(MsSince(t)));
            } catch (const std::exception& e) {
              EntityLogWarning(
                  std::string("TValidationRegistry.runValidations: Error while running "
                              "validation: ") +
                  e.what());
            }
            // Several validators may share one enabler. Listing it once makes its batch run once,
            // after they have all prepared their part, and be cleared once.
            if (std::find(enablers.begin(), enablers.end(), entry.F_BatchEnabler) ==
                enablers.end())
              enablers.push_back(entry.F_BatchEnabler);
          }
          const auto t = std::chrono::steady_clock::now();
          // Not caught here, so an error in a batch ends the run through Guarded with the result
          // false. The enablers are still cleared on the way out.
          for (const auto& enabler : enablers) enabler->runBatch(model);
          if (MsSince(t) > kSlowMs)
            EntityLogDebug("Batching during validation took (ms) : " +
                           std::to_string(MsSince(t)));
        }
        bool allRan = true;
        // The loop goes on after a validator has thrown, so the remaining checks still run and can
        // report what they find.
        for (size_t i = entries.size(); i-- > 0;) {
          const RValidatorConditions& entry = entries[i];
          if (!Applies(entry, phase, commandType)) continue;
          try {
            const auto t = std::chrono::steady_clock::now();
            entry.F_Validator->validate(model, action, phase, entry.F_BatchEnabler);
            if (MsSince(t) > kSlowMs)
              EntityLogDebug("Validation for " + entry.F_Validator->getValidatorIdentifier() +
                             " took (ms) : " + std::to_string(MsSince(t)));
          } catch (const std::exception& e) {
            EntityLogWarning(
                std::string("TValidationRegistry.runValidations: Error while running "
                            "validation: ") +
                e.what());
            // A check that could not run must not let the change through
            // unchecked: the command stops on it. The user sees a generic
            // text; the error's own text, which may tell of internals, is
            // only logged.
            allRan = false;
            // The message needs a command to hold the feedback. Without one, the false result
            // alone tells the caller.
            if (action)
              action->getCommandFeedback()->addMessage(
                  CVO_internal_error, getValidatorOutcomeTitle(CVO_internal_error, false),
                  getTextOrDefault("IDS_VALIDATOR_FAILED"), false, -1, "");
          }
        }
        return allRan;
      },
      false);
}

std::shared_ptr<IValidationRegistry> GetValidationRegistry() {
  // Created on the first call. The language guarantees that this happens once, even when several
  // threads make that call together, and later calls share the same registry.
  static const std::shared_ptr<IValidationRegistry> registry =
      std::make_shared<TValidationRegistry>();
  return registry;
}

}  // namespace kov::entity
