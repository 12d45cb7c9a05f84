/*
 * Describes the browser input control for a skill attribute's field as a "comp" node.
 * GetSklControlAsRNode reads the attribute, then its class, chooses fields of that class and lets
 * Describe append the control nodes for each chosen field. GetSklControlAsXml renders the same
 * node as text. The catalogue is only read, and no state is kept between calls.
 */
#include "webctl/descriptions/skill_control.h"

#include "core/field_type.h"
#include "database/attributes/attribute_records.h"
#include "database/attributes/attribute_view.h"
#include "database/security/attribute_properties.h"
#include "webctl/descriptions/description_nodes.h"

namespace kov::webctl {
namespace {

using description_nodes::Collection;
using description_nodes::Value;

gateway::RNode Item(const std::string& text, int32_t val) {
  return Collection("item", {Value("text", text, "String"), Value("val", val, "Integer")});
}

void Describe(const database::TAttributeCollection& catalogue, const database::RAttrField& field,
              gateway::RNode& comp) {
  // Rating levels win over the field's type: a boolean field with a level group gets the level
  // combo, not True/False. A group of 0 means the field has no levels. With three levels the items
  // post 1, 2 and 3.
  if (field.LevelsGroup != 0) {
    const database::RLevelGroup group = catalogue.GetLevelGroup(field.LevelsGroup);
    gateway::RNode items = Collection("items");
    // The level's position from 1, not its value: the client posts it back.
    for (size_t i = 0; i < group.Levels.size(); ++i)
      items.Children.push_back(Item(group.Levels[i].Description, static_cast<int32_t>(i + 1)));
    comp.Children.push_back(Value("type", std::string("ctCombo"), "String"));
    comp.Children.push_back(std::move(items));
    return;
  }
  // FieldType is a key into the catalogue; the core type that decides the control comes from the
  // record found there.
  const core::TFieldType type = catalogue.GetAttrFieldType(field.FieldType).FieldType;
  if (type == core::ftBoolean) {
    comp.Children.push_back(Value("type", std::string("ctCombo"), "String"));
    comp.Children.push_back(Collection("items", {Item("True", 1), Item("False", 0)}));
  } else if (type == core::ftDate || type == core::ftDateTime) {
    comp.Children.push_back(Value("type", std::string("ctDate"), "String"));
  } else {
    comp.Children.push_back(Value("type", std::string("ctEdit"), "String"));
    // The long types keep the plain edit control and only gain a marker node beside it.
    if (type == core::ftBlob || type == core::ftMemo || type == core::ftOraBlob)
      comp.Children.push_back(Value("isblob", true, "Boolean"));
  }
}

}  // namespace

gateway::RNode GetSklControlAsRNode(const database::TAttributeCollection& ACatalogue,
                                    int32_t AAttrID, int32_t AFieldID, bool AZQXMode) {
  gateway::RNode comp = Collection("comp");
  const database::RAttr attr = ACatalogue.GetAttr(AZQXMode ? AFieldID : AAttrID);
  const database::RAttrClass cls = ACatalogue.GetAttrClass(attr.AttrClass);
  if (!AZQXMode) {
    for (const database::RAttrField& field : cls.fields)
      if (field.ID == AFieldID) Describe(ACatalogue, field, comp);
    return comp;
  }
  // Several rated fields put their "type" and "items" nodes one after another into the same comp,
  // in the order of the class's fields.
  bool rated = false;
  for (const database::RAttrField& field : cls.fields)
    if (field.LevelsGroup != 0) {
      Describe(ACatalogue, field, comp);
      rated = true;
    }
  // The empty check protects front(). A class without fields therefore gives a comp with no
  // children, and a first field reached here has no levels, so its type decides the control.
  if (!rated && !cls.fields.empty()) Describe(ACatalogue, cls.fields.front(), comp);
  return comp;
}

std::string GetSklControlAsXml(const database::TAttributeCollection& ACatalogue, int32_t AAttrID,
                               int32_t AFieldID, bool AZQXMode) {
  return description_nodes::AsXml(GetSklControlAsRNode(ACatalogue, AAttrID, AFieldID, AZQXMode));
}

}  // namespace kov::webctl
