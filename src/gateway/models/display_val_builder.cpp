/*
 * Turns one search line into the caption and value text shown for it. DisplayVal calls the virtual
 * Value, so the skill builder changes only how value and caption are looked up while the operator
 * prefix stays shared. Resource lines take their caption from the RES table information, skill
 * lines from the skills catalogue. The builders hold references, not copies, to the line and the
 * catalogue.
 */
#include "gateway/models/display_val_builder.h"

#include "core/xml/xml_readers.h"
#include "database/attributes/attribute_view.h"
#include "gateway/data_gateway.h"
#include "gateway/selection/kvp_sel_utils.h"
#include "gateway/text_numbers.h"
#include "schema/fields/field_info.h"
#include "schema/tables/table_info.h"

namespace kov::gateway {

namespace {

// The line's class field of its attribute; an empty field when none.
database::RAttrField AttributeField(const TSearchSkillData& ALine,
                                    const database::TAttributeCollection& AAttrs) {
  // Goes from attribute id to attribute, to its class, to the first field of that class with the
  // line's field id.
  const database::RAttr attr = AAttrs.GetAttr(ALine.FSklAttrID);
  for (const database::RAttrField& field : AAttrs.GetAttrClass(attr.AttrClass).fields)
    if (field.ID == ALine.FSklFieldID) return field;
  return {};
}

}  // namespace

std::string TDisplayValBuilder::Value() {
  if (fLine.FOperator != OPER_IN_V) return fLine.FValue;
  std::string out;
  // A null list gives an empty text. The separator goes before each name but the first, so A and B
  // give "A, B".
  if (std::unique_ptr<core::TStringList> names = core::GetHistXmlAsList(fLine.FValue))
    for (int32_t i = 0; i < names->Count(); ++i) out += (i > 0 ? ", " : "") + (*names)[i];
  return out;
}

// Falls back to the raw field name in three cases: no table information, no such field, or an
// empty description.
std::string TDisplayValBuilder::Field() {
  if (schema::TTableInfo* table = fDb.GetTableInfo("RES"))
    if (schema::TFieldInfo* field = table->GetFieldOrFunctionField(fLine.FFieldName)) {
      const std::string descr = field->GetFieldDescription();
      if (!descr.empty()) return descr;
    }
  return fLine.FFieldName;
}

std::string TDisplayValBuilder::DisplayVal() {
  // With an empty value the operator's trailing blank remains.
  return (ShowOperator ? GetOperAsStr(fLine.FOperator) + " " : std::string()) + Value();
}

// The line is kept a second time under its skill type, because the base class sees it only as
// TSearchResData.
TSkillDisplayValBuilder::TSkillDisplayValBuilder(const TSearchSkillData& ALine, IGetDBData& ADb)
    : TDisplayValBuilder(ALine, ADb), fSkillLine(ALine), fAttrs(ADb.GetSklAttrs()) {}

std::string TSkillDisplayValBuilder::Value() {
  const database::RAttrField field = AttributeField(fSkillLine, fAttrs);
  if (field.LevelsGroup <= 0) return fSkillLine.FValue;
  const database::RLevelGroup group = fAttrs.GetLevelGroup(field.LevelsGroup);
  // Parsed only for fields with a levels group, so free text never reaches the number conversion.
  const int32_t n = TextToInt32(fSkillLine.FValue);
  if (n < 1 || n > static_cast<int32_t>(group.Levels.size())) return {};
  // Levels count from 1 and the vector from 0: value 2 shows Levels[1].
  return group.Levels[static_cast<size_t>(n - 1)].Description;
}

std::string TSkillDisplayValBuilder::Field() {
  return fAttrs.GetAttr(fSkillLine.FSklAttrID).Description + " - " +
         AttributeField(fSkillLine, fAttrs).Name;
}

std::unique_ptr<TDisplayValBuilder> GetDisplayValBuilder(const TSearchResData& ALine,
                                                         IGetDBData& ADb) {
  return std::make_unique<TDisplayValBuilder>(ALine, ADb);
}

// Overloads are chosen by the static type, so a skill line passed as a TSearchResData reference
// gets the plain builder.
std::unique_ptr<TDisplayValBuilder> GetDisplayValBuilder(const TSearchSkillData& ALine,
                                                         IGetDBData& ADb) {
  return std::make_unique<TSkillDisplayValBuilder>(ALine, ADb);
}

}  // namespace kov::gateway
