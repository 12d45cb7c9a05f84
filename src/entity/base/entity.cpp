/*
 * Gives entities their common behaviour: security checks run as logic, and values read along a
 * path of names. PushReason runs CheckReason, which looks up the logic through the class chain,
 * executes it and throws on refusal; only then is the reason pushed. While it runs, the logic
 * calls back into getFieldValue and customfnHandler. getFieldValue walks published properties from
 * entity to entity and hands a name it does not find to the attributes. Most storage and attribute
 * operations throw EAbstractError here, so a derived class has to override those it offers.
 */
#include "entity/base/entity.h"

#include "core/json/json.h"
#include "core/logic/logic_debugger.h"
#include "core/logic/logic_interpreter.h"
#include "core/text/string_list.h"
#include "database/changes/data_event.h"
#include "database/session.h"
#include "database/thread_state.h"
#include "entity/base/published_values.h"

namespace kov::entity {

bool IsLivedScenario(int32_t AEntityStatusID) {
  return AEntityStatusID == ES_LivedScenario || AEntityStatusID == ES_LivedScenarioGhost ||
         AEntityStatusID == ES_LivedScenarioRequest;
}

ReasonResult VarToReasonResult(const core::Variant& AVar) {
  // A logic's value can be of any kind; one that cannot be compared with a
  // number or a Boolean is simply neither.
  const auto equals = [&AVar](const core::Variant& other) {
    try {
      return core::VarEqual(AVar, other);
    } catch (const Exception&) {
      return false;
    }
  };
  // The 2 is tested first, so a value equal to both 2 and true accepts all. A value equal to
  // neither gives rrFalse, which CheckReason turns into an exception.
  if (equals(core::Variant(int32_t{2}))) return rrTrueAcceptAll;
  if (equals(core::Variant(true))) return rrTrue;
  return rrFalse;
}

const TEntityClass& TEntity::StaticClass() {
  // Built once, on the first call. GetTypeLogic compares against its address to know where the
  // class chain ends.
  static const TEntityClass cls =
      TEntityClass::Abstract<TEntity>("TEntity", nullptr, [](core::TPropertyTableBuilder<TEntity>&) {});
  return cls;
}

TEntity::TEntity() = default;
TEntity::~TEntity() = default;

void TEntity::CreateEmptyEntity(const IKovaniEntityRef& AParentEntity) {
  FParentEntity = AParentEntity;
}

// ---------------------------------------------------------------- logic

core::Variant TEntity::customfnHandler(const std::string&, const std::vector<core::Variant>&) {
  // A custom function that no derived class handles yields an empty value, not an error.
  return core::Variant();
}

// Walks from the object's actual class towards TEntity and stops at the first non-empty logic, so
// a derived class's logic replaces its parent's. For the type "Delete" on TChild, derived from
// TBase, it asks for "TChild.Delete" and then "TBase.Delete"; TEntity itself is not asked. Without
// a session or a logic set the result is empty, the same as when no logic exists.
std::string TEntity::GetTypeLogic(const std::string& AType, std::string& FullyExpandedReason) {
  FullyExpandedReason.clear();
  database::TQ3Database* session = database::CurrentSession();
  std::string result;
  if (session == nullptr) return result;
  std::shared_ptr<database::ILogicStringsSet> logic = session->GetLogicSet();
  if (!logic) return result;
  for (CEntity c = &ClassType(); c != nullptr && c != &TEntity::StaticClass() && result.empty();
       c = c->ClassParent())
    result = logic->GetLogic(c->ClassName() + "." + AType, "");
  return result;
}

std::string TEntity::GetReasonSLPCheck(const std::string& ReasonString,
                                       std::string& FullyExpandedReason) {
  std::string result = GetTypeLogic(ReasonString, FullyExpandedReason);
  // The whole class chain is searched for the specific reason before "Action" is tried, so a
  // parent's specific logic wins over the derived class's "Action" logic.
  if (result.empty()) result = GetTypeLogic("Action", FullyExpandedReason);
  return result;
}

ReasonResult TEntity::CheckReason(const std::string& ReasonString,
                                  const std::string& DefaultError) {
  // Returns rrTrue and not rrTrueAcceptAll, so a reason pushed after this shortcut does not itself
  // carry the accept-all flag.
  if (core::ReasonStackByPassSLPSecurityQueries()) return rrTrue;
  std::string expanded;
  const std::string logic = GetReasonSLPCheck(ReasonString, expanded);
  std::unique_ptr<core::ILogicInterpreter> slp = core::CreateLogicInterpreter();
  // Finding no logic is not an answer in itself: the empty source is executed like any other and
  // its result decides.
  slp->SetSource(logic);
  // Both callbacks capture this; the interpreter is local to the call, so the entity has to live
  // only until CheckReason ends.
  slp->SetRunCustomFnFn([this](const std::string& name, const std::vector<core::Variant>& prms) {
    return customfnHandler(name, prms);
  });
  slp->SetGetFieldValueFn([this](const core::TStringList& path) { return getFieldValue(path); });
  std::shared_ptr<core::TSLPBaseDebug> debugger = core::PrepareLogicDebug(expanded, logic, *slp);
  try {
    slp->Execute();
  } catch (...) {
    // Debugging has to end on the failing path as well. The debugger can be null, and the
    // exception goes on to the caller unchanged.
    if (debugger) debugger->EndDebug();
    throw;
  }
  if (debugger) debugger->EndDebug();
  const ReasonResult result = VarToReasonResult(slp->GetVarResult());
  if (result == rrFalse) {
    // The logic's own message comes first, then the caller's default, then a built text such as
    // "Security Restriction doing Delete on a TGrade".
    std::string message = slp->GetReturnMsg();
    if (message.empty()) message = DefaultError;
    if (message.empty())
      message = "Security Restriction doing " + ReasonString + " on a " + ClassName();
    throw EEntitySecurityViolation(message);
  }
  return result;
}

std::shared_ptr<core::ICleaner> TEntity::PushReason(const std::string& ReasonString,
                                                    const std::string& DefaultError) {
  // The stack gets the name with its class, while the check gets the bare reason, because
  // GetTypeLogic puts the class names in front itself.
  return CheckAndPushReason(ClassName() + "." + ReasonString, ReasonString, DefaultError);
}

std::shared_ptr<core::ICleaner> TEntity::CheckAndPushReason(const std::string& APushedName,
                                                            const std::string& ReasonString,
                                                            const std::string& DefaultError) {
  // The check comes before the push: a refusal throws and leaves the stack as it was, and
  // CheckReason consults the stack without the new reason on it.
  const ReasonResult result = CheckReason(ReasonString, DefaultError);
  return core::PushToReasonStack(APushedName, result == rrTrueAcceptAll);
}

// ---------------------------------------------------------------- field access

core::Variant TEntity::getFieldListAttributeValue(const core::TStringList& AFieldList) {
  if (AFieldList.Count() == 0) throw EEntityError("Assertion failure: an empty field path");
  std::string name = AFieldList[0];
  // Joins the path again into a dotted name: GRD and GRD_DESCR become "GRD.GRD_DESCR".
  for (int32_t i = 1; i < AFieldList.Count(); ++i) name += "." + AFieldList[i];
  return getAttributeValue(name);
}

std::shared_ptr<core::ISLPInteraction> TEntity::getFilteredVersion(const core::TFilterParams*) {
  // The filter is ignored here. The entity must already be owned by a shared_ptr, or
  // shared_from_this throws.
  return shared_from_this();
}

namespace {

// The path after its first element, each element with its filter values.
core::TStringList RestOfPath(const core::TStringList& path) {
  core::TStringList rest;
  // The attached objects move along with the names; without them the filters of later elements
  // would be lost.
  for (int32_t i = 1; i < path.Count(); ++i) rest.AddObject(path[i], path.GetObject(i));
  return rest;
}

}  // namespace

core::Variant TEntity::getFieldValue(const core::TStringList& AFieldList) {
  if (AFieldList.Count() == 0) throw EEntityError("Assertion failure: an empty field path");
  const std::string& name = AFieldList[0];
  const core::TPropertyInfo* info = PublishedProperties().Find(name);
  // The full path is passed on, first name included, since a dotted name can be an attribute of
  // its own.
  if (info == nullptr) return getFieldListAttributeValue(AFieldList);
  if (info->Kind == core::TPropertyKind::Object) {
    // A missing getter, a null object and an object that is not a TEntity all end in the same
    // error.
    auto* linked = info->GetObject ? dynamic_cast<TEntity*>(info->GetObject(*this)) : nullptr;
    if (linked == nullptr) throw EEntityError("SLP Error Entities can only link to other entities");
    // When the path ends here, the entity itself is the value. RestOfPath would be empty, and
    // getFieldValue refuses an empty path.
    if (AFieldList.Count() == 1) return core::VarSLPInteractionCreate(linked->shared_from_this());
    return linked->getFieldValue(RestOfPath(AFieldList));
  }
  // An interface property may lead to something other than a TEntity, as long as it supports
  // ISLPInteraction.
  if (info->GetInterface) {
    std::shared_ptr<core::ISLPInteraction> linked =
        std::dynamic_pointer_cast<core::ISLPInteraction>(info->GetInterface(*this));
    if (!linked) throw EEntityError("SLP Error Entities can only link to SLP aware interfaces");
    // Filter values hang on the path element they belong to. They are applied before the walk goes
    // on, so the remaining names are read from the filtered version.
    auto filter = AFieldList.ObjectAs<core::TFilterParams>(0);
    if (filter && !filter->Params.empty()) linked = linked->getFilteredVersion(filter.get());
    if (AFieldList.Count() == 1) return core::VarSLPInteractionCreate(std::move(linked));
    // Tested a second time because getFilteredVersion may have replaced the pointer with null.
    if (!linked) throw EEntityError("SLP Error Entities can only link to SLP aware interfaces");
    return linked->getFieldValue(RestOfPath(AFieldList));
  }
  // A plain property ends the walk; names after it are not looked at.
  return GetExtendedPropValue(name);
}

bool TEntity::HasProperty(const std::string& APropName) const {
  return PublishedProperties().Find(APropName) != nullptr;
}

core::Variant TEntity::GetExtendedPropValue(const std::string& propName) const {
  const core::TPropertyInfo* info = PublishedProperties().Find(propName);
  // An unknown name gives null here, whereas getFieldValue tries the attributes for it.
  if (info == nullptr) return core::Variant::Null();
  return ReadPublishedValue(*info, *this);
}

// ---------------------------------------------------------------- data events

void TEntity::recordDataEvent(std::unique_ptr<database::TKODataEvent> ADataEvent) {
  // The list is created with the first event, so FDataEvents stays null on an entity that has
  // recorded none. The event's ownership passes to the list.
  if (!FDataEvents) FDataEvents = std::make_unique<database::TKODataEventList>();
  FDataEvents->addDataEvent(std::move(ADataEvent));
}

// ---------------------------------------------------------------- abstract here

std::string TEntity::getModelIdentifier() { throw EAbstractError(); }
void TEntity::setDirty(bool) { throw EAbstractError(); }
bool TEntity::isDirty() { throw EAbstractError(); }
void TEntity::setRepositoryDirty(bool) { throw EAbstractError(); }
bool TEntity::isRepositoryDirty() { throw EAbstractError(); }
void TEntity::committed() { throw EAbstractError(); }
void TEntity::rolledBack() { throw EAbstractError(); }
std::string TEntity::getText() { throw EAbstractError(); }
std::string TEntity::getXml() { throw EAbstractError(); }
bool TEntity::Equals(const IKovaniEntityRef&) { throw EAbstractError(); }
void TEntity::storeToRepository(bool) { throw EAbstractError(); }
void TEntity::storeToRepository(core::TStringList&) { throw EAbstractError(); }
bool TEntity::refreshFromRepository() { throw EAbstractError(); }
void TEntity::deleteFromRepository(bool) { throw EAbstractError(); }
void TEntity::deleteFromRepository(core::TStringList&) { throw EAbstractError(); }
TEntity* TEntity::getImplementingObject() { throw EAbstractError(); }
void TEntity::copyDataFrom(const IKovaniEntityRef&, bool) { throw EAbstractError(); }
core::Variant TEntity::getAttributeValue(const std::string&) { throw EAbstractError(); }
bool TEntity::isAttributeValueSet(const std::string&) { throw EAbstractError(); }
bool TEntity::AttributeExists(const std::string&) { throw EAbstractError(); }
void TEntity::setAttributeValue(const std::string&, const core::Variant&, bool) {
  throw EAbstractError();
}
void TEntity::beginUpdate() { throw EAbstractError(); }
void TEntity::endUpdate() { throw EAbstractError(); }
IKovaniEntityRef TEntity::clone(bool) { throw EAbstractError(); }
std::shared_ptr<IEntityAttributesProperties> TEntity::getAttributesProperties() {
  throw EAbstractError();
}
void TEntity::setParentEntity(const IKovaniEntityRef&) { throw EAbstractError(); }
IKovaniEntityRef TEntity::getParentEntity() { throw EAbstractError(); }
void TEntity::registerModelListener(const std::shared_ptr<IKOEntityChangeListener>&) {
  throw EAbstractError();
}
void TEntity::unregisterModelListener(const std::shared_ptr<IKOEntityChangeListener>&) {
  throw EAbstractError();
}
bool TEntity::IsRegisteredModelListener(const std::shared_ptr<IKOEntityChangeListener>&) {
  throw EAbstractError();
}
void TEntity::setJson(const std::string&) { throw EAbstractError(); }
std::string TEntity::getJson() { throw EAbstractError(); }
nlohmann::ordered_json TEntity::getJsonAsSuperObject() { throw EAbstractError(); }
void TEntity::SetNonModelAttribute(const std::string&, const core::Variant&) {
  throw EAbstractError();
}
core::Variant TEntity::GetNonModelAttribute(const std::string&) { throw EAbstractError(); }
bool TEntity::HasNonmodelAttribute(const std::string&) { throw EAbstractError(); }
// Unlike their neighbours, these two do not throw: a class that does not override them permits
// storing and deleting, and the string argument stays untouched.
bool TEntity::HasSecurityToStore(std::string&) { return true; }
bool TEntity::HasSecurityToDelete(std::string&) { return true; }
core::Variant TEntity::GetNonModelEntityAttribute(const std::string&) { throw EAbstractError(); }
bool TEntity::HasNonModelEntityAttribute(const std::string&) { throw EAbstractError(); }
void TEntity::SetNonModelEntityAttribute(const std::string&, const core::Variant&) {
  throw EAbstractError();
}

}  // namespace kov::entity
