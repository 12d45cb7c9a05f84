/*
 * Answers questions about attributes for one session on top of a catalogue core that can be
 * shared. Plain look-ups go straight to the core and need no session; visibility and skill logic
 * are asked of the session on each call and raise without one. A nested view hands the same core
 * data to the SQL generator in the generator's own types.
 */
#include "database/attributes/attribute_view.h"

#include <utility>

#include "core/text/string_utils.h"
#include "database/attributes/skill_logic.h"
#include "database/security/attribute_properties.h"
#include "database/session.h"
#include "sql/generator/attribute_names.h"

namespace kov::database {

namespace {

// A view's name is appended to form the logic's name: "Visible" is looked up as "Skills.Visible".
constexpr const char* kSkillLogicPrefix = "Skills.";

}  // namespace

// Without a given core the collection makes its own. fSql is built from *fCore, so fCore must stay
// declared before fSql in the class.
TAttributeCollection::TAttributeCollection(TQ3Database* Db,
                                           std::shared_ptr<TAttributeCollectionCore> Core)
    : fDb(Db),
      fCore(Core ? std::move(Core) : std::make_shared<TAttributeCollectionCore>()),
      fSql(*fCore) {}

TQ3Database& TAttributeCollection::RequireDb() const {
  if (fDb == nullptr) throw EAttributeCatalogueError("The attribute catalogue has no session");
  return *fDb;
}

RAttrFieldType TAttributeCollection::GetAttrFieldType(const std::string& FTN) const {
  return fCore->GetAttrFieldType(FTN);
}
RAttrFieldType TAttributeCollection::GetAttrFieldType(int32_t ID) const {
  return fCore->GetAttrFieldType(ID);
}
RAttrClass TAttributeCollection::GetAttrClass(int32_t ID) const { return fCore->GetAttrClass(ID); }
RAttrClass TAttributeCollection::GetAttrClass(const std::string& Name) const {
  return fCore->GetAttrClass(Name);
}
RAttr TAttributeCollection::GetAttr(const std::string& Name) const { return fCore->GetAttr(Name); }
RAttributeSet TAttributeCollection::GetAttrSet(int32_t ID) const { return fCore->GetAttrSet(ID); }
RAttributeSet TAttributeCollection::GetAttrSet(const std::string& Name) const {
  return fCore->GetAttrSet(Name);
}
RLevelGroup TAttributeCollection::GetLevelGroup(int32_t ID) const {
  return fCore->GetLevelGroup(ID);
}
RLevelGroup TAttributeCollection::GetLevelGroup(const std::string& Name) const {
  return fCore->GetLevelGroup(Name);
}

RAttr TAttributeCollection::GetAttr(int32_t ID, bool IncludeVisibility) const {
  RAttr attr = fCore->GetAttr(ID);
  // Set on the local copy, so the session's answer does not reach the core. Without
  // IncludeVisibility the flag stays as the core has it.
  if (IncludeVisibility) attr.Visible = IsVisible(attr);
  return attr;
}

RAttr TAttributeCollection::GetAttrInd(int32_t Ind, bool IncludeVisibility) const {
  RAttr attr = fCore->GetAttrInd(Ind);
  // The logic runs again for each attribute asked for, which counts when a caller loops over the
  // whole catalogue.
  if (IncludeVisibility) attr.Visible = IsVisible(attr);
  return attr;
}

bool TAttributeCollection::IsVisible(const RAttr& Attr) const {
  // Answered before the session is needed, so a negative ID is invisible even in a collection
  // without one.
  if (Attr.ID < 0) return false;
  TQ3Database& db = RequireDb();
  const std::string rule = getEnabledSLP("Visible");
  // Stays false if the callback below is not run, so the attribute is then hidden.
  bool visible = false;
  WithRecordDataset(db, "RES", db.GetResID(), [&](schema::TQ3DataSet* ds) {
    // The rule sees the attribute together with the session's own RES record, and runs inside the
    // callback, where the dataset is at hand.
    TAttrPropertyWrapper wrapper(Attr, "All", ds);
    visible = RunSkillLogic(rule, wrapper);
  });
  return visible;
}

std::string TAttributeCollection::getEnabledSLP(const std::string& AView) const {
  std::string logic;
  // A view without stored logic allows everything. Logic that is found is returned as it stands,
  // even when blank.
  if (!RequireDb().GetLogic(kSkillLogicPrefix + AView, logic)) return "True";
  return logic;
}

bool TAttributeCollection::hasEnabledSLP(const std::string& AView) const {
  std::string logic;
  if (!RequireDb().GetLogic(kSkillLogicPrefix + AView, logic)) return false;
  // Differs from getEnabledSLP for missing logic, which counts as "True" there but as not present
  // here. Logic of spaces alone also counts as not present.
  return !core::Trim(logic).empty();
}

bool TAttributeCollection::GetsetAttrField(const std::string& CombinedName, std::string& AttrSet,
                                           sql::RAttr& Attr, sql::RAttrField& AttrFld,
                                           std::string& subType) const {
  return sql::GetsetAttrField(fSql, CombinedName, AttrSet, Attr, AttrFld, subType);
}

// ---------------------------------------------------------------- the SQL generator's view

sql::RAttr TAttributeCollection::SqlView::GetAttr(int32_t id) const {
  // Reads the core directly, so no visibility rule runs while SQL is generated.
  const RAttr attr = core_.GetAttr(id);
  return {attr.ID, attr.AttrClass, attr.Description};
}

sql::RAttr TAttributeCollection::SqlView::GetAttr(const std::string& name) const {
  const RAttr attr = core_.GetAttr(name);
  return {attr.ID, attr.AttrClass, attr.Description};
}

sql::RAttrClass TAttributeCollection::SqlView::GetAttrClass(int32_t id) const {
  const RAttrClass attrClass = core_.GetAttrClass(id);
  // The fields start empty and are copied in the core's order.
  sql::RAttrClass result{attrClass.ID, attrClass.Name, {}};
  for (const RAttrField& field : attrClass.fields)
    result.fields.push_back({field.ID, field.Name, field.LevelsGroup, field.FieldType});
  return result;
}

sql::RAttrFieldType TAttributeCollection::SqlView::GetAttrFieldType(int32_t id) const {
  const RAttrFieldType type = core_.GetAttrFieldType(id);
  return {type.ID, type.Table, type.TypeName, type.FieldType};
}

}  // namespace kov::database
