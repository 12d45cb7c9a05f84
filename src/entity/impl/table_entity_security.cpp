// TTableEntity: the security logic that guards writing and deleting a row,
// evaluated on the entity's current values or on its stored row.

#include "containers/handlers.h"
#include "core/logic/logic_interpreter.h"
#include "core/logic/reason_stack.h"
#include "core/text/string_list.h"
#include "entity/impl/table_entity.h"
#include "entity/registry/entity_factories.h"

namespace kov::entity {

// Runs the security text as a script and gives its Boolean result, with the script's return
// message in ErrorMsg. Both callbacks capture this entity, and BaseonOriginalVals only decides
// where field reads go: to the stored row through getOriginalFieldValue, or to the current values.
bool TTableEntity::satisfiesSecurity(const std::string& secString, std::string& ErrorMsg,
                                     bool BaseonOriginalVals) {
  ErrorMsg.clear();
  // While the reason stack says to pass, nothing is evaluated and ErrorMsg stays empty.
  if (core::ReasonStackByPassSLPSecurityQueries()) return true;
  std::string source;
  // The implementor is chosen from the text, and source, filled by the same call, is what the
  // script runs instead of secString.
  std::shared_ptr<core::IScriptImplementor> script =
      core::GetScriptImplementorForText(secString, source);
  script->SetSource(source);
  script->SetRunCustomFnFn([this](const std::string& name, const std::vector<core::Variant>& prms) {
    return customfnHandler(name, prms);
  });
  if (BaseonOriginalVals)
    script->SetGetFieldValueFn(
        [this](const core::TStringList& path) { return getOriginalFieldValue(path); });
  else
    script->SetGetFieldValueFn([this](const core::TStringList& path) { return getFieldValue(path); });
  script->Execute();
  ErrorMsg = script->GetReturnMsg();
  return script->GetBoolResult();
}

// Looks the verb's logic up with GetTypeLogic and evaluates it; the second text that the lookup
// fills is not needed here.
bool TTableEntity::SatisfiesVerb(const std::string& AVerb, std::string& ErrorMsg,
                                 bool BaseonOriginalVals) {
  std::string expanded;
  return satisfiesSecurity(GetTypeLogic(AVerb, expanded), ErrorMsg, BaseonOriginalVals);
}

bool TTableEntity::SatisfiesVerb(const std::string& AVerb, bool BaseonOriginalVals) {
  std::string message;
  return SatisfiesVerb(AVerb, message, BaseonOriginalVals);
}

// A row with an id above 0 must pass twice: Updatable on its stored values, then Update on the
// current ones. So an edit cannot unlock a row that its stored values lock. The first refusal
// stops the check and leaves its message in ErrorMsg. An id of 0 or below counts as a new row and
// is asked only Append; without table info nothing is checked.
bool TTableEntity::HasSecurityToStore(std::string& ErrorMsg) {
  ErrorMsg.clear();
  if (getTableInfo() == nullptr) return true;
  if (getId() > 0)
    return SatisfiesVerb("Updatable", ErrorMsg, true) && SatisfiesVerb("Update", ErrorMsg, false);
  return SatisfiesVerb("Append", ErrorMsg, false);
}

// Judged on the stored row, so unsaved edits do not change the answer.
bool TTableEntity::HasSecurityToDelete(std::string& ErrorMsg) {
  return SatisfiesVerb("Delete", ErrorMsg, true);
}

// The verb questions drop the logic's return message.
bool TTableEntity::GetSatisfiesUpdate() { return SatisfiesVerb("Update", false); }
bool TTableEntity::GetSatisfiesUpdatable() { return SatisfiesVerb("Updatable", true); }
bool TTableEntity::GetSatisfiesAppend() { return SatisfiesVerb("Append", false); }
bool TTableEntity::GetSatisfiesDelete() { return SatisfiesVerb("Delete", false); }

namespace {

std::string LogicOf(TTableEntity& entity, const std::string& verb) {
  std::string expanded;
  return entity.GetTypeLogic(verb, expanded);
}

}  // namespace

std::string TTableEntity::GetUpdateLogic() { return LogicOf(*this, "Update"); }
std::string TTableEntity::GetUpdatableLogic() { return LogicOf(*this, "Updatable"); }
std::string TTableEntity::GetAppendLogic() { return LogicOf(*this, "Append"); }
std::string TTableEntity::GetDeleteLogic() { return LogicOf(*this, "Delete"); }

// Gives the entity as stored. With no unsaved change that is this entity itself; otherwise a
// second entity is loaded once and kept in FOriginal, so a script reading many fields does not
// load the row for each one.
std::shared_ptr<IKovaniTableEntity> TTableEntity::GetOriginal() {
  if (!isRepositoryDirty())
    return std::dynamic_pointer_cast<IKovaniTableEntity>(Self());
  // A version read before the id changed is another row's: the checks on
  // it would judge a row the store does not write.
  if (FOriginal && FOriginal->getId() != getId()) FOriginal.reset();
  if (!FOriginal) {
    std::shared_ptr<TEntity> fresh = ClassType().CreateEmptyEntity(nullptr);
    auto* original = dynamic_cast<TTableEntity*>(fresh.get());
    if (original == nullptr) throw EEntityError("The entity's class makes no table entity");
    original->setTable(FEntityTable, false);
    const int32_t id = getId();
    original->setId(id);
    // A new row has nothing stored to load, so its original stays an empty entity with the table
    // and id set.
    if (id > 0) original->fillEntity(id);
    // Marked unchanged, so that GetOriginal called on the copy returns the copy and does not load
    // another.
    original->setRepositoryDirty(false);
    FOriginal = std::dynamic_pointer_cast<IKovaniTableEntity>(fresh);
  }
  return FOriginal;
}

core::Variant TTableEntity::getOriginalFieldValue(const core::TStringList& fieldList) {
  return GetOriginal()->getFieldValue(fieldList);
}

// Answers the functions a security script may call, matching names without regard to case; an
// unknown name gives an empty Variant. setValue writes to this entity even when the script reads
// its fields from the stored row.
core::Variant TTableEntity::customfnHandler(const std::string& customfnName,
                                            const std::vector<core::Variant>& PrmsArray) {
  if (containers::CompareUtf16OrdinalNoCase(customfnName, "tableEntity") == 0)
    return core::VarSLPInteractionCreate(getEntityForFnParams(PrmsArray));
  if (containers::CompareUtf16OrdinalNoCase(customfnName, "setValue") == 0) {
    if (PrmsArray.size() < 2) throw EEntityError("setValue takes an attribute name and a value");
    setAttributeValue(core::VarToStr(PrmsArray[0]), PrmsArray[1], false);
  }
  return core::Variant();
}

}  // namespace kov::entity
